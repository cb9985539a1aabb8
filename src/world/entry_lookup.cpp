/*
 * Follows offsets taken from the world's own bytes, so each read is bounds-checked and `reach`
 * moves on only after one succeeds; an early return thus tells which read failed.
 */
#include "world/entry_lookup.h"

namespace bsp {

EntryLookup lookUpEntry(std::span<const std::uint8_t> world, const WorldHeader& header, std::int64_t slot) {
    EntryLookup found;
    const auto record = u32Inside(world, header.slotOffset(slot));
    if (!record) return found;
    found.reach = EntryLookup::Reach::RecordOutside;
    found.record = *record;
    const auto blockBase = u32Inside(world, *record);
    if (!blockBase) return found;
    found.reach = EntryLookup::Reach::MarkerOutside;
    found.blockBase = *blockBase;
    // Added in 64 bits: in 32, a base of 0xFFFFFFF0 plus 64 would wrap to 0x30, inside the world.
    const auto marker = u32Inside(world, std::uint64_t{*blockBase} + kBlockMarkerOffset);
    if (!marker) return found;
    found.reach = EntryLookup::Reach::Block;
    found.marker = *marker;
    return found;
}

}  // namespace bsp
