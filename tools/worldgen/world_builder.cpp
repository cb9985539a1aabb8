#include "worldgen/world_builder.h"

#include "support/byte_order.h"

namespace bsp::worldgen {

GeneratedWorld::GeneratedWorld() : bytes(kWorldHeaderBytes, 0) { storeU32(bytes.data(), kWorldMagic); }

std::uint32_t GeneratedWorld::append(std::span<const std::uint8_t> data, std::uint32_t alignment) {
    const std::size_t offset = (bytes.size() + alignment - 1) / alignment * alignment;
    bytes.resize(offset, 0);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return static_cast<std::uint32_t>(offset);
}

std::uint32_t GeneratedWorld::appendRecord(std::uint32_t blockBase, std::uint32_t recordBytes) {
    std::vector<std::uint8_t> record(recordBytes, 0xEE);
    storeU32(record.data(), blockBase);
    return append(record, 4);
}

std::uint32_t GeneratedWorld::appendTable(std::span<const std::uint32_t> slots) {
    std::vector<std::uint8_t> table(slots.size() * 4);
    for (std::size_t i = 0; i < slots.size(); ++i) storeU32(table.data() + 4 * i, slots[i]);
    const std::uint32_t offset = append(table, 4);
    WorldHeader h = header();
    h.tableOffset = offset;
    h.entryCount = static_cast<std::int32_t>(slots.size());
    setHeader(h);
    return offset;
}

void GeneratedWorld::putU32(std::uint32_t offset, std::uint32_t value) {
    if (bytes.size() < offset + 4u) bytes.resize(offset + 4u, 0);
    storeU32(bytes.data() + offset, value);
}

std::uint32_t GeneratedWorld::u32(std::uint32_t offset) const { return loadU32(bytes.data() + offset); }

WorldHeader GeneratedWorld::header() const {
    return WorldHeader::parse(std::span<const std::uint8_t, kWorldHeaderBytes>(bytes.data(), kWorldHeaderBytes));
}

void GeneratedWorld::setHeader(const WorldHeader& h) {
    h.store(std::span<std::uint8_t, kWorldHeaderBytes>(bytes.data(), kWorldHeaderBytes));
}

}  // namespace bsp::worldgen
