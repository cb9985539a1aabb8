#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gltf/gltf_accessors.h"
#include "gltf/node_transforms.h"

// What a binary glTF 2.0 file (.glb) asks of a world's geometry blocks: for each node that names an
// entry slot, the geometry that the slot's block is to hold.
//
// Which block: a node's name decides, by the rules of gltf_layout.h ("block 0x40 slot 3" names
// entry slot 3); its mesh's name only where the node has none. A node whose name names no slot
// adds its geometry to the block of its nearest
// ancestor that names one; without such an ancestor it is an error that names it (a node without
// a mesh and without a slot, a camera or an empty group, is passed over). A node that names a
// slot and holds no geometry (no mesh, nor descendants with one) empties the block. Two nodes may
// name the same slot: each gives its own BlockEdit. The roots are the nodes that no node has as a
// child (scenes are not read); a node with two parents, or on a cycle of children, is an error
// (node_tree.h).
//
// What a block is built from: triangle primitives (mode 4 or absent), indexed (u8, u16, u32) or
// not; POSITION (float VEC3) required; TEXCOORD_0 (float, or normalised u8/u16, VEC2) and COLOR_0
// (float, or normalised u8/u16, VEC3 or VEC4) optional; other attributes ignored. Colours become
// bytes: u8 as they are, u16 as round(v * 255 / 65535), float as round(clamp(v, 0, 1) * 255); a
// VEC3 colour has alpha 255 (attribute_conversion.h). The positions go through the transforms of
// the node and its ancestors (matrix or translation, rotation, scale), in double precision, rounded
// to f32, only where one of them has a transform: otherwise their bits pass unchanged
// (node_transforms.h). Primitives of one node
// that share their attribute accessors share their vertices: every vertex of those accessors,
// referenced or not, in order, without welding; each node has runs of its own. The material of a
// primitive is read from its material's name, "material <id>" (gltf_layout.h). The export's own files, one mesh per block with shared accessors, give back the
// block's vertices and each material's indices exactly as the block holds them.
//
// Buffers: the BIN chunk (buffer 0 without a uri) and base64 data: URIs; a file that names any
// other file is refused, nothing is opened on its word. Sparse accessors are refused.
//
// Every read of the file is bounded, and so is the work: the JSON nests at most 64 deep, an
// accessor without a buffer view holds at most 2^24 elements, and the edits hold at most
// 2^20 + (file size) / 2 vertices and 2^22 + 4 * (file size) indices (edit_budget.h). A file that is damaged, or
// that breaks one of these rules, fails with a ConvertError of kind InvalidGltf that says what is
// wrong and where (the chunk, accessor n, bufferView n, node "name", mesh n, primitive n).

namespace bsp {

// A vertex of an edit: f32 bit patterns, and the colour in the glTF's byte order (gltf_layout.h).
struct EditedVertex {
    std::array<std::uint32_t, 3> position{};
    std::array<std::uint32_t, 2> uv{};
    std::array<std::uint8_t, 4> colour{};
};

// Defaults where a primitive has no TEXCOORD_0 or COLOR_0.
inline constexpr std::array<std::uint32_t, 2> kDefaultUv{0, 0};                // (0.0, 0.0)
inline constexpr std::array<std::uint8_t, 4> kDefaultColour{255, 255, 255, 255};  // opaque white

struct EditedPrimitive {
    // Where it is, for reports: "node \"block 0x40 slot 3\", mesh 2, primitive 0" (a node without
    // a name, nor a mesh name, is "node 7").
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

// An edit as it is planned, read and checked, its geometry left where the file holds it: every rule
// above is checked while it is planned (each index read once for its range), so that making the
// BlockEdit later cannot fail and gives what reading the file whole gives.

// A run of vertices: every element of a primitive's attribute accessors, in order, through the
// transform of its node when one applies.
struct VertexRun {
    Accessor positions;
    std::optional<Accessor> uvs;
    std::optional<Accessor> colours;
    std::optional<Matrix> transform;
};

struct PlannedPrimitive {
    std::string where;  // as EditedPrimitive::where
    std::uint16_t materialId = 0;
    std::uint32_t runStart = 0;      // the block's vertex that its run starts at
    std::optional<Accessor> indices;  // none: its run's vertices in order, three to a triangle
    std::uint64_t indexCount = 0;
};

struct PlannedEdit {
    std::int32_t slot = 0;
    std::string nodeName;
    std::uint64_t vertexCount = 0;            // the runs' elements together
    std::vector<VertexRun> runs;              // in the order their vertices come in the block
    std::vector<PlannedPrimitive> primitives;  // in the order of the file
};

// The edits of a .glb, planned. The accessors point into the file's bytes, which the plan must not
// outlive, or into the decoded data: URIs, which it holds; the file's JSON is not held.
class EditPlan {
public:
    EditPlan() = default;
    EditPlan(std::vector<PlannedEdit> edits, std::map<std::uint64_t, std::vector<std::uint8_t>> decoded)
        : edits_(std::move(edits)), decoded_(std::move(decoded)) {}

    const std::vector<PlannedEdit>& edits() const { return edits_; }
    // The geometry of edit `index`, read from the file.
    BlockEdit edit(std::size_t index) const;

private:
    std::vector<PlannedEdit> edits_;
    std::map<std::uint64_t, std::vector<std::uint8_t>> decoded_;  // by buffer; the accessors point into them
};

// The edits of `glb`, planned, in the order of their nodes in the file's node list. Fails as
// readBlockEdits does.
EditPlan planBlockEdits(std::span<const std::uint8_t> glb);

// The blocks that `glb` edits, in the order of their nodes in the file's node list.
std::vector<BlockEdit> readBlockEdits(std::span<const std::uint8_t> glb);

}  // namespace bsp
