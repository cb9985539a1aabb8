#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/console.h"
#include "support/memory_stream.h"
#include "world/section_mesh.h"
#include "world/world_format.h"

namespace bsp {

// Walks the entry table in slot order, printing progress, and converts every PS2 geometry block
// that an entry leads to, in place. `header` receives the world's header and is kept up to date
// as blocks change length. A world shorter than its 32-byte header has no entries and is left as it
// is; a slot whose table entry, entry record or block marker lies wholly or partly past the end of
// the world is skipped, and the scan ends (without further progress) at the first slot that starts
// at or past the end of the world, so that a damaged entry count cannot keep it busy. Errors of a block's conversion name the entry slot and the block offset.
// `mesh` is the run's one SectionMesh, which every PS2 block is decoded into.
// The conversion runs in one pass over the world where its layout allows (see
// one_pass_conversion.h) and block by block otherwise; both give the same bytes.
void convertWorld(MemoryStream& worldStream, WorldHeader& header, Console& console, SectionMesh& mesh);

// The block-by-block conversion: for each slot in order, a PS2 block is decoded, encoded, spliced
// in (the world rebuilt around it) and the offsets behind it relocated, before the next slot is
// read. Progress is printed from slot `firstSlotToPrint` on.
void convertWorldStepByStep(MemoryStream& worldStream, WorldHeader& header, Console& console, SectionMesh& mesh,
                            std::int32_t firstSlotToPrint = 0);

// The progress text for `slot` of a table of `entryCount` slots ("Processing:  42 % complete\r"),
// or nothing when that slot prints none. With 100 or more slots the value is slot div
// (entryCount div 100), printed while slot <= (entryCount div 100) * 100; with 1 to 99 slots it is
// slot * 100 div entryCount, printed for every slot.
std::optional<std::string> progressText(std::int32_t slot, std::int32_t entryCount);

}  // namespace bsp
