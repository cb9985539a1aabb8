#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What a binary glTF 2.0 file (.glb) asks of a world's geometry blocks: for each node that names an
// entry slot, the geometry that the slot's block is to hold.
//
// Which block: the export names each node and mesh "block 0x<offset> slot <n>". A node's name
// decides; its mesh's name only where the node has none; a suffix that editors add to copies
// (".001") is ignored. A node whose name names no slot adds its geometry to the block of its
// nearest ancestor that names one; without such an ancestor it is an error that names it. A node
// that names a slot and holds no geometry (no mesh, nor descendants with one) empties the block.
//
// What a block is built from: triangle primitives (mode 4 or absent), indexed (u8, u16, u32) or
// not; POSITION (float VEC3) required; TEXCOORD_0 (float, or normalised u8/u16, VEC2) and COLOR_0
// (float, or normalised u8/u16, VEC3 or VEC4) optional; other attributes ignored. The positions go
// through the transforms of the node and its ancestors (matrix or translation, rotation, scale),
// in double precision, rounded to f32, only where one of them has a transform. Primitives of one
// node that share their attribute accessors share their vertices: every vertex of those accessors,
// referenced or not, in order, without welding. The material of a primitive is read from its
// material's name, "material <id>".
//
// Every read of the file is bounded; a file that is damaged, or that breaks one of these rules,
// fails with a ConvertError of kind InvalidGltf that says what is wrong and where.

namespace bsp {

// A vertex as the PC block holds it: f32 bit patterns, and the colour in the glTF's (and the PS2
// block's) byte order c0 c1 c2 c3 (red, green, blue, alpha).
struct EditedVertex {
    std::array<std::uint32_t, 3> position{};
    std::array<std::uint32_t, 2> uv{};
    std::array<std::uint8_t, 4> colour{};
};

// Defaults where a primitive has no TEXCOORD_0 or COLOR_0.
inline constexpr std::array<std::uint32_t, 2> kDefaultUv{0, 0};                // (0.0, 0.0)
inline constexpr std::array<std::uint8_t, 4> kDefaultColour{255, 255, 255, 255};  // opaque white

struct EditedPrimitive {
    // Where it is, for reports: "node \"block 0x40 slot 3\", mesh 2, primitive 0".
    std::string where;
    std::uint16_t materialId = 0;
    // Three per triangle, each an index into the block's vertices (BlockEdit::vertices).
    std::vector<std::uint32_t> indices;
};

struct BlockEdit {
    std::int32_t slot = 0;
    std::string nodeName;  // the name that names the slot, as the file has it (for reports)
    std::vector<EditedVertex> vertices;       // every vertex the block is to hold, in order
    std::vector<EditedPrimitive> primitives;  // in the order of the file (nodes depth-first)
};

// The blocks that `glb` edits, in the order of their nodes in the file's node list.
std::vector<BlockEdit> readBlockEdits(std::span<const std::uint8_t> glb);

}  // namespace bsp
