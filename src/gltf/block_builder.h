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

// What the new block's layout depends on, known before its geometry is read: the counts of an
// edit, and the names its errors give.
struct EditOutline {
    struct Primitive {
        const std::string* where = nullptr;
        std::uint16_t materialId = 0;
        std::uint64_t indexCount = 0;
    };
    const std::string* nodeName = nullptr;
    std::uint64_t vertexCount = 0;
    std::vector<Primitive> primitives;  // in the edit's order
};
EditOutline outlineOf(const BlockEdit& edit);
EditOutline outlineOf(const PlannedEdit& edit);

// The new block's layout: its material records (id, index count and first index), which primitive
// fills each (or none), and its padded length. Fails as buildPcGeometry does on the format's limits.
struct PcBlockLayout {
    std::vector<PcMaterialRecord> materials;
    std::vector<std::size_t> primitiveOfRecord;  // kNoPrimitive for a record left empty
    std::uint64_t indexCount = 0;
    std::uint32_t length = 0;
};
inline constexpr std::size_t kNoPrimitive = static_cast<std::size_t>(-1);
PcBlockLayout layOutPcBlock(const EditOutline& edit, const ReplacedBlockShape& replaced);

// The geometry of the new block, laid out as layOutPcBlock lays it out (its pcBlockLength is the
// layout's length).
PcGeometry buildPcGeometry(const BlockEdit& edit, const ReplacedBlockShape& replaced);

}  // namespace bsp
