#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bspconvert/bspconvert.h"
#include "support/memory_stream.h"
#include "world/block_replacements.h"
#include "world/section_mesh.h"

// Putting the geometry of a .glb back into a world: the blocks that its nodes name (a node names a
// block by an entry slot that leads to it, gltf_layout.h), as PC blocks that the conversion puts in
// place (convertWorld with replacements).
//
// The import holds no more than the conversion does besides the .glb: the edits are planned and
// checked first, every rule of the file and of the blocks, and each new block's length is known
// from its counts; the block itself is built from the .glb's bytes, where they lie, when the
// conversion reaches it, and released once it is written. The file's JSON is released once the
// edits are planned.

namespace bsp {

struct ImportedBlocks;

struct GltfImport {
    GltfImport();
    GltfImport(GltfImport&&) noexcept;
    GltfImport& operator=(GltfImport&&) noexcept;
    ~GltfImport();

    // By the offset of the block each replaces; each is built from the .glb, which must outlive
    // them, when it is written.
    BlockReplacements replacements;
    std::vector<bspconvert::ReplacedBlock> replaced;  // what the report tells, in slot order

private:
    friend GltfImport prepareGltfImport(const MemoryStream&, std::span<const std::uint8_t>, SectionMesh&);
    std::unique_ptr<const ImportedBlocks> blocks_;  // what the replacements are built from
};

// Reads `glb` and plans a PC block for every geometry block of `world` that it names. Fails with
// an InvalidGltf error when the .glb cannot be read or breaks a rule (block_edits.h,
// block_builder.h), or when a node names a slot that leads to no geometry block of this world, or
// two nodes name one block; a block that is replaced but cannot be read fails as the conversion
// reports it. `mesh` is used for decoding the PS2 blocks that are replaced. Every check is made
// here: building a block later gives a block of the length planned.
GltfImport prepareGltfImport(const MemoryStream& world, std::span<const std::uint8_t> glb, SectionMesh& mesh);

// The warning of an import that replaces nothing.
inline constexpr const char* kNothingReplaced =
    "the glTF file names no geometry block (no node is named \"... slot <n>\"): nothing was replaced";

}  // namespace bsp
