#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <optional>
#include <span>

// The frame of a binary glTF 2.0 file (.glb): a 12-byte header (magic "glTF", version 2, the
// total length, which may be shorter than the data but not longer; bytes after it are not read),
// then chunks of an 8-byte header (length, type) and their data: the JSON chunk first, then an
// optional BIN chunk; chunks of other types after them are skipped. Every field is little-endian.

namespace bsp {

inline constexpr std::uint32_t kGlbHeaderBytes = 12;
inline constexpr std::uint32_t kGlbChunkHeaderBytes = 8;

struct GlbChunks {
    std::span<const std::uint8_t> json;
    std::optional<std::span<const std::uint8_t>> bin;
};

// The chunks of `glb`, which point into it. Fails with an InvalidGltf error that names the field
// and its offset when the frame is damaged.
GlbChunks readGlbContainer(std::span<const std::uint8_t> glb);

}  // namespace bsp
