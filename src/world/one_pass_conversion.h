#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <optional>

#include "support/byte_sink.h"
#include "support/memory_stream.h"
#include "world/block_replacements.h"
#include "world/section_mesh.h"
#include "world/world_conversion.h"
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
//   - the header, the table slots, the entry records' first words and the
//     converted blocks do not overlap (several slots may name one record);
//   - no block marker that the scan reads overlaps those words, nor a converted block other than
//     at that block's own start;
//   - no slot value, block pointer or table offset points inside a converted block.
// A block that cannot be converted is reported by this pass, with its slot and offset, when the
// report is provably the one the step-by-step scan gives: when everything its decode read lies
// within its own stated length and no block converted before it lies behind it. Otherwise the
// world is handed over, and the step-by-step scan reports it.

namespace bsp {

struct OnePassResult {
    HandOver handOver = HandOver::None;  // None: the world was converted, else why it was handed over
    WorldConversion conversion;          // what the conversion did (when it was not handed over)
};

// Converts the world in place and returns what it did, or leaves the world unchanged and says why
// it is handed over. `header` is the world's header, as readWorldHeader gives it. Progress goes to
// `cursor` for the slots that the pass has gone through, so that the step-by-step scan tells only
// the rest. A bad block is reported here when the report is the scan's.
//
// With a sink, the converted world is laid out from its start into the sink instead, piece by
// piece, the blocks converted in the order in which they lie, and the world stream is left as it
// was (WorldConversion::streamed). The progress goes only as far as the scan has provably got: to
// the slot of the first block, in slot order, not converted yet. When a block fails, the sink gets
// no more; the blocks are then converted again in slot order, from the unchanged world, and the
// first that fails is reported (or the world handed over, and the scan reports it): the sink's
// bytes are then to be discarded.
//
// With replacements, the blocks they are given for are put in the place of the blocks the scan
// meets first at their slots, instead of being converted (replacedExtent gives what they replace).
OnePassResult convertWorldInOnePass(MemoryStream& worldStream, const WorldHeader& header, SectionMesh& mesh,
                                    ProgressCursor& cursor, SequenceSink* sink = nullptr,
                                    const BlockReplacements* replacements = nullptr);

}  // namespace bsp
