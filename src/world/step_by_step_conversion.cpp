#include "world/step_by_step_conversion.h"

#include <cstdint>
#include <optional>
#include <set>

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

// The bytes that a replacement takes the place of, for the geometry block at blockBase, checked as
// the conversion of a block is.
std::uint32_t replaceableExtent(const MemoryStream& worldStream, const WorldHeader& header, std::uint32_t blockBase,
                                const SpliceHistory& history) {
    const std::optional<std::uint32_t> extent = replacedExtent(worldStream.bytes(), blockBase);
    if (!extent)
        throw ConvertError(ErrorKind::InvalidGltf, "the block was to be replaced, but the conversion meets neither a "
                                                   "PS2 nor a PC geometry block here");
    requireTableBehind(header, blockBase, history.reporter());
    requireBlockInsideWorld(worldStream.size(), blockBase, *extent, history.reporter());
    return *extent;
}

// Puts `block` in the place of the `extent` bytes of the geometry block at blockBase and relocates
// the offsets behind it.
void replaceBlock(MemoryStream& worldStream, WorldHeader& header, std::uint32_t blockBase, std::uint32_t extent,
                  ByteBuffer block, SpliceHistory& history) {
    const auto newLength = static_cast<std::uint32_t>(block.size());
    const std::int32_t sizeDelta = spliceBlock(worldStream, blockBase, extent, MemoryStream(std::move(block)));
    relocateEntries(worldStream, header, blockBase, sizeDelta);
    history.add(blockBase, extent, newLength);
}

}  // namespace

WorldConversion convertWorldStepByStep(MemoryStream& worldStream, const WorldHeader& worldHeader, SectionMesh& mesh,
                                       ProgressCursor& cursor, const BlockReplacements* replacements) {
    WorldConversion result;
    result.header = worldHeader;
    WorldHeader& header = result.header;
    SpliceHistory history;
    // The replacements put in place so far, by the offset of their block in the world as given.
    std::set<std::uint32_t> replaced;
    const std::int32_t entryCount = header.entryCount;
    for (std::int32_t slot = 0; slot < entryCount; ++slot) {
        cursor.reach(slot);

        // The world changes length with every converted block: look everything up afresh.
        const EntryLookup entry = lookUpEntry(worldStream.bytes(), header, slot);
        if (!entry.reachesBlock()) {
            ++result.slotsSkipped;
            continue;
        }
        // A replacement is put in place where the scan first meets its block; met again, the block
        // is the replacement.
        const BlockReplacement* replacement = nullptr;
        const std::uint64_t givenBase = history.originalOffset(entry.blockBase);
        if (replacements != nullptr && givenBase <= UINT32_MAX && !replaced.contains(static_cast<std::uint32_t>(givenBase)))
            if (const auto found = replacements->find(static_cast<std::uint32_t>(givenBase)); found != replacements->end())
                replacement = &found->second;
        if (entry.marker != kPs2BlockMarker && replacement == nullptr) continue;

        const auto located = [&](const ConvertError& error) {
            rethrowWithLocation(error, blockLocation(slot, history.originalOffset(entry.blockBase)));
        };
        if (replacement != nullptr) {
            std::uint32_t extent = 0;
            try {
                extent = replaceableExtent(worldStream, header, entry.blockBase, history);
            } catch (const ConvertError& error) {
                located(error);
            }
            // Made here; a failure to make it is the replacement's, as it is.
            ByteBuffer block;
            block.resizeUninitialized(replacement->length);
            replacement->write(block.span());
            try {
                replaceBlock(worldStream, header, entry.blockBase, extent, std::move(block), history);
            } catch (const ConvertError& error) {
                located(error);
            }
        } else {
            try {
                convertPs2Block(worldStream, header, entry.blockBase, mesh, history);
            } catch (const ConvertError& error) {
                located(error);
            }
        }
        if (replacement != nullptr) replaced.insert(static_cast<std::uint32_t>(givenBase));
        if (entry.marker == kPs2BlockMarker) ++result.blocksConverted;
    }
    if (replacements != nullptr && replaced.size() != replacements->size())
        for (const auto& [base, block] : *replacements)
            if (!replaced.contains(base)) failReplacementNotMet(base);
    return result;
}

}  // namespace bsp
