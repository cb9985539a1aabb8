#include "world/splice.h"

#include <unordered_set>
#include <vector>

#include "support/byte_order.h"
#include "support/errors.h"

namespace bsp {

void requireTableBehind(const WorldHeader& header, std::uint32_t blockBase, const ReportedOffset& reportedOffset) {
    if (tableLiesBehind(header, blockBase)) return;
    throw ConvertError(ErrorKind::BadWorld, "the entry table (offset " +
                                                reportedOffsetText(reportedOffset, header.tableOffset) +
                                                ") lies before the PS2 block, so its offsets cannot be relocated");
}

void requireBlockInsideWorld(std::uint64_t worldSize, std::uint32_t blockBase, std::uint32_t statedLength,
                             const ReportedOffset& reportedOffset) {
    if (std::uint64_t{blockBase} + statedLength <= worldSize) return;
    throw ConvertError(ErrorKind::BadBlock, "the block's stated size (" + hexOffset(statedLength) +
                                                " bytes) runs past the end of the world (" +
                                                reportedOffsetText(reportedOffset, worldSize) + " bytes)");
}

std::uint64_t SpliceHistory::originalOffset(std::uint64_t offset) const {
    for (auto it = splices_.rbegin(); it != splices_.rend(); ++it) {
        if (offset < it->blockBase) continue;
        const std::uint64_t into = offset - it->blockBase;
        if (into < it->newLength) {
            offset = it->blockBase + std::min<std::uint64_t>(into, it->oldLength);
        } else {
            offset = offset - it->newLength + it->oldLength;
        }
    }
    return offset;
}

std::int32_t spliceBlock(MemoryStream& worldStream, std::uint32_t blockBase, std::uint32_t oldLength,
                         MemoryStream pcBlock) {
    const std::int64_t prefixLength = blockBase;
    const std::int64_t suffixStart = std::int64_t{blockBase} + oldLength;
    const std::int64_t suffixLength = static_cast<std::int64_t>(worldStream.size()) - suffixStart;

    std::vector<std::uint8_t> prefix(static_cast<std::size_t>(std::max<std::int64_t>(prefixLength, 0)));
    worldStream.seek(0);
    worldStream.readExact(prefix.data(), prefixLength);
    std::vector<std::uint8_t> suffix(static_cast<std::size_t>(std::max<std::int64_t>(suffixLength, 0)));
    worldStream.seek(suffixStart);
    worldStream.readExact(suffix.data(), suffixLength);

    const std::size_t newLength = pcBlock.size();
    worldStream.clear();
    worldStream.reserve(prefix.size() + newLength + suffix.size());
    worldStream.write(prefix);
    worldStream.write(pcBlock.bytes());
    pcBlock.clear();
    worldStream.write(suffix);
    return static_cast<std::int32_t>(static_cast<std::int64_t>(newLength) - oldLength);
}

void relocateEntries(MemoryStream& worldStream, WorldHeader& header, std::uint32_t blockBase,
                     std::int32_t sizeDelta) {
    const auto delta = static_cast<std::uint32_t>(sizeDelta);
    header.shiftOffsets(sizeDelta);
    std::span<std::uint8_t> world = worldStream.bytes();
    header.store(world.first<kWorldHeaderBytes>());

    std::unordered_set<std::uint32_t> adjustedRecords;
    for (std::int32_t slot = 0; slot < header.entryCount; ++slot) {
        const std::uint64_t slotOffset = header.slotOffset(slot);
        const auto stored = u32Inside(world, slotOffset);
        if (!stored) continue;
        std::uint32_t record = *stored;
        if (movesWithSplice(record, blockBase)) record += delta;
        storeU32(world.data() + slotOffset, record);

        const auto pointer = u32Inside(world, record);
        if (!pointer) continue;
        std::uint32_t blockPointer = *pointer;
        if (adjustedRecords.insert(record).second && movesWithSplice(blockPointer, blockBase))
            blockPointer += delta;
        storeU32(world.data() + record, blockPointer);
    }
}

}  // namespace bsp
