#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <optional>
#include <span>

#include "support/byte_order.h"

// The world file, as far as the converter reads and changes it:
//   a 32-byte WorldHeader at offset 0;
//   an EntryTable of entryCount u32 slots at tableOffset, slot i holding the absolute offset of
//   entry record i;
//   entry records, of which only the first u32 is used: blockBase, the absolute offset of the
//   entry's geometry block;
//   geometry blocks, whose four bytes at blockBase + 64 tell their form ("D2SP": PS2).
// All offsets are absolute byte offsets from the start of the (inflated) world.

namespace bsp {

inline constexpr std::uint32_t kWorldMagic = fourCC("DLRW");
inline constexpr std::uint32_t kPs2BlockMarker = fourCC("D2SP");
inline constexpr std::size_t kWorldHeaderBytes = 32;
inline constexpr std::uint32_t kTableSlotBytes = 4;
inline constexpr std::uint32_t kBlockMarkerOffset = 64;

struct WorldHeader {
    std::uint32_t magic = 0;
    std::uint32_t word1 = 0;        // not used; preserved
    std::uint32_t word2 = 0;        // not interpreted; shifted by every splice
    std::uint32_t tableOffset = 0;  // absolute offset of the entry table; shifted by every splice
    std::uint32_t word4 = 0;        // not interpreted; shifted by every splice
    std::int32_t entryCount = 0;    // number of slots in the entry table
    std::uint32_t word6 = 0;        // not used; preserved
    std::uint32_t word7 = 0;        // not used; preserved

    static WorldHeader parse(std::span<const std::uint8_t, kWorldHeaderBytes> bytes);
    void store(std::span<std::uint8_t, kWorldHeaderBytes> bytes) const;

    // A change of length somewhere in the world moves word2, tableOffset and word4 by `delta`
    // (as 32-bit values, wrapping around), whatever they hold.
    void shiftOffsets(std::int64_t delta) {
        const auto change = static_cast<std::uint32_t>(delta);
        word2 += change;
        tableOffset += change;
        word4 += change;
    }

    // Absolute offset of table slot i (wider than 32 bits, so it never wraps).
    std::uint64_t slotOffset(std::int64_t slot) const {
        return std::uint64_t{tableOffset} + static_cast<std::uint64_t>(slot) * kTableSlotBytes;
    }
};

// The header of `world`, after checking that the world holds it and its whole entry table. A
// world shorter than its 32-byte header, or whose table (tableOffset + 4 * entryCount bytes, for a
// positive entryCount) runs past its end, fails with a BadWorld error that says "truncated" and
// gives the figures. A zero or negative entryCount means no entries.
WorldHeader readWorldHeader(std::span<const std::uint8_t> world);

// The u32 at `offset`, or nothing when its four bytes do not lie wholly inside `bytes`.
inline std::optional<std::uint32_t> u32Inside(std::span<const std::uint8_t> bytes,
                                              std::uint64_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    return loadU32(bytes.data() + offset);
}

}  // namespace bsp
