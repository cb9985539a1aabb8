#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <span>

#include "world/world_format.h"

// The one walk from a table slot to a geometry block: slot -> entry record -> the record's first
// word (the block's offset) -> the block's four-byte marker at offset 64. The conversion, the
// inventory and the export all reach blocks through it; it only reads.

namespace bsp {

struct EntryLookup {
    // How far the walk got before it met the end of the world.
    enum class Reach {
        SlotOutside,    // the slot's four bytes do not lie wholly in the world
        RecordOutside,  // the slot's value names a record whose first word is not wholly inside
        MarkerOutside,  // the block's marker is not wholly inside
        Block,          // a block with a marker inside the world
    };
    Reach reach = Reach::SlotOutside;
    std::uint32_t record = 0;     // the slot's value (from RecordOutside on)
    std::uint32_t blockBase = 0;  // the record's first word (from MarkerOutside on)
    std::uint32_t marker = 0;     // the u32 at blockBase + 64 (Block only)

    // Whether the record's first word lies wholly in the world.
    bool reachesRecord() const { return reach == Reach::MarkerOutside || reach == Reach::Block; }
    bool reachesBlock() const { return reach == Reach::Block; }
};

// Follows `slot` of the table that `header` describes through `world`, as it is now.
EntryLookup lookUpEntry(std::span<const std::uint8_t> world, const WorldHeader& header, std::int64_t slot);

}  // namespace bsp
