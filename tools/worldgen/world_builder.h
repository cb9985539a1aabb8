#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "world/world_format.h"

// Lays out generated worlds piece by piece: the 32-byte header first, then whatever the caller
// appends (blocks, entry records, the entry table) at offsets it can patch afterwards.

namespace bsp::worldgen {

class GeneratedWorld {
public:
    // A world of just its header: magic "DLRW", every other field 0.
    GeneratedWorld();

    // Appends `bytes` at the next multiple of `alignment` (the gap is zero) and returns the offset.
    std::uint32_t append(std::span<const std::uint8_t> bytes, std::uint32_t alignment = 16);
    // Appends an entry record: blockBase followed by `recordBytes` - 4 filler bytes.
    std::uint32_t appendRecord(std::uint32_t blockBase, std::uint32_t recordBytes = 16);
    // Appends the entry table with these slot values and points the header at it.
    std::uint32_t appendTable(std::span<const std::uint32_t> slots);

    void putU32(std::uint32_t offset, std::uint32_t value);
    std::uint32_t u32(std::uint32_t offset) const;

    WorldHeader header() const;
    void setHeader(const WorldHeader& header);

    std::vector<std::uint8_t> bytes;
};

}  // namespace bsp::worldgen
