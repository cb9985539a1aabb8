#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/byte_order.h"

// The layout of the binary glTF files (.glb) that the export writes and the import reads: the
// names that tie a node to a world's block and a material to its id, the GLB frame, and the order
// of a colour's bytes. The export (gltf_export.h), the .glb reader (glb_container.h,
// block_edits.h) and the block builder (block_builder.h) follow this header and restate none of
// it. The Blender add-on (blender/vortalin_world/glb.py) reads names by the same rules, and one
// table of names, tests/gltf/block_names.json, holds both readers to them.
//
// Block names. The export names each block's node and mesh "block 0x<offset> slot <n>": the
// block's offset in the world in upper-case hexadecimal, and the first entry slot that leads to
// it. On import only the slot decides (the offset is there for people, and an edit made from a
// PS2 world applies to its conversion, whose blocks lie at other offsets). A name names slot n
// when, in this order:
//   1. a copy's suffix is dropped: a dot and one or more ASCII digits at the very end of the name
//      ("slot 3.001" is "slot 3"; once only, so "slot 3.001.002" is "slot 3.001", which names no
//      slot);
//   2. what is left ends in the word "slot", a single space and n: "slot" in lower case, at the
//      start of the name or after a space ("timeslot 4", "Slot 4", "slot  4" and "x.slot 4"
//      name no slot); anything may come before it ("block 0x40 slot 3", "my slot 3");
//   3. n is one or more ASCII digits, read in decimal, leading zeros allowed ("slot 07" is slot
//      7), at most 2^31 - 1 ("slot 2147483648" and "slot 4294967296" name no slot). Nothing may
//      follow it: no space, no line break, no sign ("slot 3 ", "slot 3\n", "slot -3", "slot +3"
//      and "slot 3a" name no slot).
// A name that names no slot is not an error in itself: see block_edits.h for what such a node
// does.
//
// Material names. The export names each material "material <id>", the id of the block's material
// record in decimal. A name names material id when, after a copy's suffix is dropped (as above),
// it is exactly "material", a single space and the id: one or more ASCII digits, leading zeros
// allowed, at most 65535 ("material 65536", "Material 3", "material 3 ", "my material 3" name
// none).

namespace bsp {

// The GLB frame: a 12-byte header (magic, version, total length), then chunks of an 8-byte header
// (length, type) and their data; the JSON chunk first, then the BIN chunk. Every field is
// little-endian.
inline constexpr std::uint32_t kGlbMagic = fourCC("glTF");
inline constexpr std::uint32_t kGlbVersion = 2;
inline constexpr std::uint32_t kGlbHeaderBytes = 12;
inline constexpr std::uint32_t kGlbChunkHeaderBytes = 8;
inline constexpr std::uint32_t kGlbJsonChunk = fourCC("JSON");
inline constexpr std::uint32_t kGlbBinChunk = fourCC("BIN\0");

// "block 0x40 slot 3": the name of the node and the mesh of the block at `offset`, reached first
// at entry slot `slot`.
std::string blockNodeName(std::uint32_t offset, std::int32_t slot);

// The entry slot that `name` names, by the rules above, or nothing.
std::optional<std::int32_t> slotOfName(std::string_view name);

// "material 7".
std::string materialName(std::uint16_t id);

// The material id that `name` names, by the rules above, or nothing.
std::optional<std::uint16_t> materialIdOfName(std::string_view name);

// `name` without a copy's suffix (a dot and one or more ASCII digits at its end), as Blender and
// other editors add to the names of copies.
std::string_view withoutCopySuffix(std::string_view name);

// The colour of a vertex in the glTF (COLOR_0, normalized unsigned bytes) is in the PS2 block's
// byte order c0 c1 c2 c3 (red, green, blue, alpha); the PC block stores the same bytes as c2 c1 c0
// c3. The two orders are each other's mirror in the first three bytes, so one swap goes either way.
constexpr std::array<std::uint8_t, 4> gltfColourOfPc(const std::array<std::uint8_t, 4>& pc) {
    return {pc[2], pc[1], pc[0], pc[3]};
}
constexpr std::array<std::uint8_t, 4> pcColourOfGltf(const std::array<std::uint8_t, 4>& gltf) {
    return {gltf[2], gltf[1], gltf[0], gltf[3]};
}

}  // namespace bsp
