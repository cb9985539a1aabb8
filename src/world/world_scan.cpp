/*
 * Replaces the PS2 geometry blocks of a world held in memory by PC blocks, whose length may
 * differ, so a replacement can move whatever lies behind it. convertWorld tries the one-pass
 * conversion first and otherwise runs a loop over the slots, which encodes a block, splices it in
 * and relocates offsets before the next entry is looked up. The loop carries its own changing copy
 * of the header and a SpliceHistory, which turns current offsets back into those of the world as
 * given.
 */
#include "world/world_scan.h"

#include <cstdio>

#include "support/errors.h"
#include "world/entry_lookup.h"
#include "world/one_pass_conversion.h"
#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"
#include "world/section_mesh.h"
#include "world/splice.h"

namespace bsp {
namespace {

// Decodes the PS2 block at blockBase, encodes it as a PC block, puts that in its place and
// relocates the offsets behind it. Reports name offsets as `history` maps them back.
void convertPs2Block(MemoryStream& worldStream, WorldHeader& header, std::uint32_t blockBase, SectionMesh& mesh,
                     SpliceHistory& history) {
    ByteBuffer pcBlock;
    encodePs2Block(worldStream, header, blockBase, mesh, pcBlock, history.reporter());
    // The decode inside encodePs2Block fills mesh.header, so this size is valid only after that
    // call. The new length is likewise taken before pcBlock is moved away.
    const std::uint32_t oldLength = mesh.header.blockSize;
    const auto newLength = static_cast<std::uint32_t>(pcBlock.size());
    const std::int32_t sizeDelta = spliceBlock(worldStream, blockBase, oldLength, MemoryStream(std::move(pcBlock)));
    relocateEntries(worldStream, header, blockBase, sizeDelta);
    // Added last, so that a report raised while this block is encoded is mapped through the
    // earlier splices only.
    history.add(blockBase, oldLength, newLength);
}

WorldConversion stepByStep(MemoryStream& worldStream, const WorldHeader& worldHeader, Console& console,
                           SectionMesh& mesh, std::int32_t firstSlotToPrint) {
    WorldConversion result;
    result.header = worldHeader;
    WorldHeader& header = result.header;
    SpliceHistory history;
    const std::int32_t entryCount = header.entryCount;
    for (std::int32_t slot = 0; slot < entryCount; ++slot) {
        if (slot >= firstSlotToPrint)
            if (auto text = progressText(slot, entryCount)) console.writeText(*text);

        // The world changes length with every converted block: look everything up afresh.
        const EntryLookup entry = lookUpEntry(worldStream.bytes(), header, slot);
        if (!entry.reachesBlock()) {
            ++result.slotsSkipped;
            continue;
        }
        if (entry.marker != kPs2BlockMarker) continue;

        try {
            convertPs2Block(worldStream, header, entry.blockBase, mesh, history);
        } catch (const ConvertError& error) {
            rethrowWithLocation(error, blockLocation(slot, history.originalOffset(entry.blockBase)));
        }
        ++result.blocksConverted;
    }
    return result;
}

}  // namespace

void encodePs2Block(const MemoryStream& worldStream, const WorldHeader& header, std::uint32_t blockBase,
                    SectionMesh& mesh, ByteBuffer& pcBlock, const ReportedOffset& reportedOffset) {
    // Checked before the decode, so a misplaced table is reported ahead of any fault in the
    // block's geometry.
    requireTableBehind(header, blockBase, reportedOffset);
    Ps2Decode decode;
    decode.reportedOffset = reportedOffset;
    readPs2Geometry(worldStream, blockBase, mesh, decode);
    pcBlock.resizeUninitialized(pcBlockLength(mesh));
    writePcGeometryInto(mesh, pcBlock.data());
    // The stated size comes from the decode and must be checked before the caller cuts that many
    // bytes out of the world.
    requireBlockInsideWorld(worldStream.size(), blockBase, mesh.header.blockSize, reportedOffset);
}

std::string blockLocation(std::int32_t slot, std::uint64_t blockOffset) {
    return "entry slot " + std::to_string(slot) + ", block at offset " + hexOffset(blockOffset);
}

std::optional<std::string> progressText(std::int32_t slot, std::int32_t entryCount) {
    if (entryCount <= 0) return std::nullopt;
    std::int64_t value = 0;
    const std::int32_t step = entryCount / 100;
    if (step == 0) {
        value = std::int64_t{slot} * 100 / entryCount;
    } else {
        // With 250 slots the step is 2: slot 200 prints 100, and slots 201 to 249 print nothing,
        // which keeps the value from passing 100.
        if (std::int64_t{slot} > std::int64_t{step} * 100) return std::nullopt;
        value = slot / step;
    }
    char text[40];
    std::snprintf(text, sizeof text, "Processing: %3d %% complete\r", static_cast<int>(value));
    return text;
}

WorldConversion convertWorld(MemoryStream& worldStream, Console& console, SectionMesh& mesh) {
    const WorldHeader header = readWorldHeader(worldStream.bytes());
    std::int32_t slotsPrinted = 0;
    // slotsPrinted tells the fallback, which starts again at slot 0, how many slots already had
    // their progress printed, so that none is shown twice.
    if (auto converted = convertWorldInOnePass(worldStream, header, console, mesh, slotsPrinted)) return *converted;
    return stepByStep(worldStream, header, console, mesh, slotsPrinted);
}

WorldConversion convertWorldStepByStep(MemoryStream& worldStream, Console& console, SectionMesh& mesh) {
    return stepByStep(worldStream, readWorldHeader(worldStream.bytes()), console, mesh, 0);
}

}  // namespace bsp
