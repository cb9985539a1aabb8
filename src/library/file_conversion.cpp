/*
 * Turns an opened world into the PC container in one of two ways. convertWorld is given the
 * container stream and may feed it while it converts; otherwise the world is converted in memory
 * first and written in one call afterwards. Both ways then share the same remarks, progress
 * reports and closing finish, so a caller sees one order of events.
 */
#include "library/file_conversion.h"

#include "container/container.h"
#include <stdexcept>

namespace bsp {

std::vector<Remark> remarksOn(const WorldConversion& conversion, std::size_t blocksReplaced) {
    std::vector<Remark> remarks;
    if (conversion.slotsSkipped > 0)
        remarks.push_back({"warning", std::to_string(conversion.slotsSkipped) +
                                          (conversion.slotsSkipped == 1 ? " entry slot was" : " entry slots were") +
                                          " skipped: the entry record or block marker lies past the end of the world"});
    // Replaced blocks change the world too, so with 0 blocks converted and 2 replaced the note
    // about an unchanged world is left out.
    if (conversion.blocksConverted == 0 && blocksReplaced == 0)
        remarks.push_back({"note", "no PS2 geometry block was found; the world is saved unchanged in the PC container"});
    return remarks;
}

FileConversion convertWorldImage(WorldImage opened, SectionMesh& mesh, ThreadPool* pool,
                                 const ProgressCallback& progress, const ByteOutput& output,
                                 const BlockReplacements* replacements, const ChunkOffer& offer) {
    using Stage = bspconvert::Progress::Stage;
    FileConversion result;
    result.inputWasContainer = opened.container;
    MemoryStream& world = opened.world;

    ConversionProgress slotProgress;
    if (progress)
        slotProgress = [&progress](const SlotProgress& slot) {
            progress(bspconvert::Progress{Stage::Converting, slot.slot, slot.slotCount, slot.percent});
        };
    ContainerStream container(pool, output, offer);
    result.conversion = convertWorld(world, mesh, slotProgress, &container, replacements);
    const bool streamed = result.conversion.streamed;
    if (streamed) {
        world.clear();  // laid out and partly compressed already
    } else {
        // A world that the one pass began to lay out and then handed over is a damaged one, which
        // the scan reports; it never gets here.
        if (container.begun()) throw std::logic_error("a world handed over after its layout had begun was converted");
        container.begin(world.size());
    }
    // Asked of the container and not of the world, which has been cleared by now if it was
    // streamed.
    result.worldBytes = container.worldBytes();
    result.remarks = remarksOn(result.conversion, replacements != nullptr ? replacements->size() : 0);

    if (progress) {
        progress(bspconvert::Progress{Stage::CompressionBegins, 0, 0, 0});
        // Set only after CompressionBegins has been told, so that no percentage comes before it,
        // even where chunks were compressed during the conversion.
        container.reportProgress([&progress](unsigned percent) {
            progress(bspconvert::Progress{Stage::Compressing, 0, 0, percent});
        });
    }
    if (!streamed) container.writeKept(world.bytes());
    container.finish();
    return result;
}

}  // namespace bsp
