/*
 * Takes a world image through geometry conversion and then container compression, collecting
 * counts and remarks for the caller. convertWorldImage runs the two stages in that order on the
 * opened world's stream, and turns the progress of each into one public Progress type.
 * convertFileImage opens the file's bytes first and then follows the same path.
 */
#include "engine/file_conversion.h"

#include "container/container.h"

namespace bsp {

// The two remarks are independent, so a conversion can give none, one or both, the warning first.
// The wording follows the count: 1 gives "1 entry slot was", 3 gives "3 entry slots were".
std::vector<Remark> remarksOn(const WorldConversion& conversion) {
    std::vector<Remark> remarks;
    if (conversion.slotsSkipped > 0)
        remarks.push_back({"warning", std::to_string(conversion.slotsSkipped) +
                                          (conversion.slotsSkipped == 1 ? " entry slot was" : " entry slots were") +
                                          " skipped: the entry record or block marker lies past the end of the world"});
    if (conversion.blocksConverted == 0)
        remarks.push_back({"note", "no PS2 geometry block was found; the world is saved unchanged in the PC container"});
    return remarks;
}

FileConversion convertWorldImage(WorldImage opened, SectionMesh& mesh, ThreadPool* pool,
                                 const ProgressCallback& progress) {
    using Stage = bspconvert::Progress::Stage;
    FileConversion result;
    result.inputWasContainer = opened.container;
    MemoryStream& worldStream = opened.world;

    ConversionProgress slotProgress;
    // Left empty when nobody listens; the captured reference is good because `progress` outlives
    // the conversion.
    if (progress)
        slotProgress = [&progress](const SlotProgress& slot) {
            progress(bspconvert::Progress{Stage::Converting, slot.slot, slot.slotCount, slot.percent});
        };
    result.conversion = convertWorld(worldStream, mesh, slotProgress);
    // Taken here, between conversion and compression, so that it is the size of the converted
    // world and not a compressed one.
    result.worldBytes = worldStream.size();
    result.remarks = remarksOn(result.conversion);

    CompressionSettings settings{pool, {}};
    if (progress) {
        // Told before any compression starts, so a listener can change stage before the first
        // percentage arrives.
        progress(bspconvert::Progress{Stage::CompressionBegins, 0, 0, 0});
        settings.progress = [&progress](unsigned percent) {
            progress(bspconvert::Progress{Stage::Compressing, 0, 0, percent});
        };
    }
    MemoryStream scratch;
    writeContainer(worldStream, scratch, settings);
    result.container = std::move(worldStream);
    return result;
}

FileConversion convertFileImage(MemoryStream file, SectionMesh& mesh, ThreadPool* pool,
                                const ProgressCallback& progress) {
    return convertWorldImage(requireWorldImage(std::move(file)), mesh, pool, progress);
}

}  // namespace bsp
