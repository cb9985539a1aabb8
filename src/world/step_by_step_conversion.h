#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include "support/memory_stream.h"
#include "world/block_replacements.h"
#include "world/section_mesh.h"
#include "world/world_conversion.h"
#include "world/world_format.h"

namespace bsp {

// The block-by-block conversion: for each slot in order, a PS2 block is decoded, encoded, spliced
// in (the world rebuilt around it) and the offsets behind it relocated, before the next slot is
// read. It takes every layout; the one-pass conversion is tested against it. `header` is the
// world's header, as readWorldHeader gives it; progress goes to `cursor`. A block that has a
// replacement (PS2 or PC) gets it spliced in where the scan first meets it, instead of a
// conversion; a replacement whose block the scan never meets fails the conversion once every slot
// has been gone through (block_replacements.h).
WorldConversion convertWorldStepByStep(MemoryStream& worldStream, const WorldHeader& header, SectionMesh& mesh,
                                       ProgressCursor& cursor, const BlockReplacements* replacements = nullptr);

}  // namespace bsp
