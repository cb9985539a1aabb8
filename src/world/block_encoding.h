#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>

#include "support/bounded_reader.h"
#include "support/byte_buffer.h"
#include "support/memory_stream.h"
#include "world/section_mesh.h"
#include "world/world_format.h"

namespace bsp {

// Decodes the PS2 block at `blockBase` into `mesh` and encodes it into `pcBlock` as the PC block
// that replaces it, with the checks that the conversion makes on the way: the entry table lies
// behind the block (else the offsets behind it could not be relocated) and the block's stated size
// lies inside the world. Reports name offsets as `reportedOffset` maps them (empty: as they are).
// The conversion and the views of a world (inventory, export) check blocks alike through it.
void encodePs2Block(const MemoryStream& worldStream, const WorldHeader& header, std::uint32_t blockBase,
                    SectionMesh& mesh, ByteBuffer& pcBlock, const ReportedOffset& reportedOffset = {});

}  // namespace bsp
