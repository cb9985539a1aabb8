#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <span>
#include <vector>

#include "bspconvert/bspconvert.h"
#include "support/memory_stream.h"
#include "world/block_replacements.h"
#include "world/section_mesh.h"

// Putting the geometry of a .glb back into a world: the blocks that its nodes name (a node names a
// block by an entry slot that leads to it, gltf_layout.h), built as PC blocks, ready to be put in
// place by the conversion (convertWorld with replacements).

namespace bsp {

struct GltfImport {
    BlockReplacements replacements;                   // by the offset of the block each replaces
    std::vector<bspconvert::ReplacedBlock> replaced;  // what the report tells, in slot order
};

// Reads `glb` and builds a PC block for every geometry block of `world` that it names. Fails with
// an InvalidGltf error when the .glb cannot be read or breaks a rule (block_edits.h,
// block_builder.h), or when a node names a slot that leads to no geometry block of this world, or
// two nodes name one block; a block that is replaced but cannot be read fails as the conversion
// reports it. `mesh` is used for decoding the PS2 blocks that are replaced.
GltfImport prepareGltfImport(const MemoryStream& world, std::span<const std::uint8_t> glb, SectionMesh& mesh);

// The warning of an import that replaces nothing.
inline constexpr const char* kNothingReplaced =
    "the glTF file names no geometry block (no node is named \"... slot <n>\"): nothing was replaced";

}  // namespace bsp
