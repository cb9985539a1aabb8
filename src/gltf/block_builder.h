#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <array>
#include <cstdint>
#include <vector>

#include "gltf/block_edits.h"
#include "world/pc_geometry_reader.h"

// The PC block that a block edit (block_edits.h) puts in the place of a world's geometry block.
//
// Made so that an edit read from the export of the same world gives back the very block:
//   - the material records of the block replaced keep their places, those without triangles (the
//     export leaves them out) included: the primitives of one material id take, in order, first
//     the records of that id that had triangles, then those that had none; a primitive left over
//     gets a new record after them. A record that no primitive takes keeps its place, empty;
//   - only the four bounds words of the block replaced are taken over; every other header and
//     record field is the value that the encoding always writes;
//   - the vertices are the edit's, all of them, in order; the index list is the records' indices
//     in record order.
// The format's limits are checked before anything is built, each a clear InvalidGltf error that
// names the node, the primitive and the limit: at most 65,536 vertices in a block (16-bit
// indices), a material's index count and first index within 16 bits.

namespace bsp {

// What the new block keeps of the block it replaces.
struct ReplacedBlockShape {
    std::array<std::uint32_t, 4> boundsWords{};
    struct Material {
        std::uint16_t id = 0;
        bool hadTriangles = false;
    };
    std::vector<Material> materials;  // in record order
};

inline constexpr std::uint64_t kMaxPcBlockVertices = 65536;
inline constexpr std::uint64_t kMaxPcIndexField = 0xFFFF;

// The geometry of the new block.
PcGeometry buildPcGeometry(const BlockEdit& edit, const ReplacedBlockShape& replaced);

}  // namespace bsp
