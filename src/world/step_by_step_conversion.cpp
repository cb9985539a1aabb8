#include "world/step_by_step_conversion.h"

#include "support/errors.h"
#include "world/block_encoding.h"
#include "world/entry_lookup.h"
#include "world/splice.h"

namespace bsp {
namespace {

// Decodes the PS2 block at blockBase, encodes it as a PC block, puts that in its place and
// relocates the offsets behind it. Reports name offsets as `history` maps them back.
void convertPs2Block(MemoryStream& worldStream, WorldHeader& header, std::uint32_t blockBase, SectionMesh& mesh,
                     SpliceHistory& history) {
    ByteBuffer pcBlock;
    encodePs2Block(worldStream, header, blockBase, mesh, pcBlock, history.reporter());
    const std::uint32_t oldLength = mesh.header.blockSize;
    const auto newLength = static_cast<std::uint32_t>(pcBlock.size());
    const std::int32_t sizeDelta = spliceBlock(worldStream, blockBase, oldLength, MemoryStream(std::move(pcBlock)));
    relocateEntries(worldStream, header, blockBase, sizeDelta);
    history.add(blockBase, oldLength, newLength);
}

}  // namespace

WorldConversion convertWorldStepByStep(MemoryStream& worldStream, const WorldHeader& worldHeader, SectionMesh& mesh,
                                       ProgressCursor& cursor) {
    WorldConversion result;
    result.header = worldHeader;
    WorldHeader& header = result.header;
    SpliceHistory history;
    const std::int32_t entryCount = header.entryCount;
    for (std::int32_t slot = 0; slot < entryCount; ++slot) {
        cursor.reach(slot);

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

}  // namespace bsp
