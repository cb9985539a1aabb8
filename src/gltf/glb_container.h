#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <optional>
#include <span>

#include "gltf/gltf_layout.h"

// The reading of a .glb's frame (gltf_layout.h): the total length that the header states may be
// shorter than the data but not longer (bytes after it are not read); the JSON chunk comes first,
// then an optional BIN chunk; chunks of other types after them are skipped.

namespace bsp {

struct GlbChunks {
    std::span<const std::uint8_t> json;
    std::optional<std::span<const std::uint8_t>> bin;
};

// The chunks of `glb`, which point into it. Fails with an InvalidGltf error that names the field
// and its offset when the frame is damaged.
GlbChunks readGlbContainer(std::span<const std::uint8_t> glb);

}  // namespace bsp
