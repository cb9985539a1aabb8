#pragma once

#include <cstdint>

#include "support/console.h"
#include "support/memory_stream.h"
#include "world/section_mesh.h"
#include "world/world_format.h"

// The conversion of a whole world in time that grows with its size and geometry alone.
//
// Block by block, the scan replaces each PS2 block by its PC form and shifts every offset behind
// it; done literally, that copies the whole world once per block. When the world's layout keeps
// the things that the relocation reads and writes apart, the end result is the same as laying
// the world out afresh: every PS2 block replaced by its PC form, and every relocated value v
// (below 2^31) moved by the sum of the length changes of the converted blocks that start before
// it. This pass plans the conversion on the unchanged world, checks that the layout is such a
// one, converts the blocks in slot order, and lays out the converted world once.
//
// The layouts it checks for, and otherwise hands over to the step-by-step scan:
//   - the world and the converted world are shorter than 2 GiB, and no relocated value below
//     2^31 would pass 2^31;
//   - every converted block lies wholly in the world, behind the header and in front of the
//     entry table, is at least 68 bytes long, and is read only within its own stated length;
//   - the header, the table slots inside the world, the entry records' first words and the
//     converted blocks do not overlap (several slots may name one record);
//   - no block marker that the scan reads overlaps those words, nor a converted block other than
//     at that block's own start;
//   - no slot value, block pointer or table offset points inside a converted block.
// A block that cannot be converted also hands over, so that the step-by-step scan reports the
// first failure exactly as it meets it.

namespace bsp {

enum class OnePassOutcome { Converted, HandedOver };

// Converts the world in place and returns Converted, or leaves the world and `header` unchanged
// and returns HandedOver. Progress is printed for the slots that the pass has gone through;
// `slotsPrinted` receives how many those are, so that the step-by-step scan prints only the rest.
OnePassOutcome convertWorldInOnePass(MemoryStream& worldStream, WorldHeader& header, Console& console,
                                     SectionMesh& mesh, std::int32_t& slotsPrinted);

}  // namespace bsp
