#include "world/splice.h"

#include <unordered_set>
#include <vector>

#include "support/byte_order.h"

namespace bsp {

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
        if (slotOffset >= world.size()) break;  // so are all later slots: nothing to relocate there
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
