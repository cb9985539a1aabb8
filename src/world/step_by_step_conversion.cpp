#include "world/step_by_step_conversion.h"

#include <optional>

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

// Puts `replacement` in the place of the geometry block at blockBase and relocates the offsets
// behind it.
void replaceBlock(MemoryStream& worldStream, WorldHeader& header, std::uint32_t blockBase,
                  const ByteBuffer& replacement, SpliceHistory& history) {
    const std::optional<std::uint32_t> extent = replacedExtent(worldStream.bytes(), blockBase);
    if (!extent)
        throw ConvertError(ErrorKind::BadWorld, "the block to be replaced is no longer a geometry block once the "
                                                "blocks before it are in place");
    requireTableBehind(header, blockBase, history.reporter());
    requireBlockInsideWorld(worldStream.size(), blockBase, *extent, history.reporter());
    ByteBuffer copy;
    copy.append(replacement.data(), replacement.size());
    const std::int32_t sizeDelta = spliceBlock(worldStream, blockBase, *extent, MemoryStream(std::move(copy)));
    relocateEntries(worldStream, header, blockBase, sizeDelta);
    history.add(blockBase, *extent, static_cast<std::uint32_t>(replacement.size()));
}

}  // namespace

WorldConversion convertWorldStepByStep(MemoryStream& worldStream, const WorldHeader& worldHeader, SectionMesh& mesh,
                                       ProgressCursor& cursor, const BlockReplacements* replacements) {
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
        const ByteBuffer* replacement = nullptr;
        if (replacements != nullptr)
            if (const auto found = replacements->find(slot); found != replacements->end()) replacement = &found->second;
        if (entry.marker != kPs2BlockMarker && replacement == nullptr) continue;

        try {
            if (replacement != nullptr)
                replaceBlock(worldStream, header, entry.blockBase, *replacement, history);
            else
                convertPs2Block(worldStream, header, entry.blockBase, mesh, history);
        } catch (const ConvertError& error) {
            rethrowWithLocation(error, blockLocation(slot, history.originalOffset(entry.blockBase)));
        }
        if (entry.marker == kPs2BlockMarker) ++result.blocksConverted;
    }
    return result;
}

}  // namespace bsp
