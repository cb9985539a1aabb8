#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <optional>
#include <span>

#include "support/memory_stream.h"

// What a file's bytes hold: a plain world ("DLRW"), or the compressed container that wraps one
// ("YVRK").

namespace bsp {

// The message for a file that is neither a world nor a container.
inline constexpr const char* kNotAWorldFile =
    "not a world file: it begins with neither \"DLRW\" (a world) nor \"YVRK\" (a compressed world)";

// The world that a file holds, and how it was stored.
struct WorldImage {
    MemoryStream world;
    bool container = false;  // the file was the compressed container ("YVRK")
};

// The world of a file image: a plain world is the image itself, held once; a container gives its
// inflated payload (and the container's errors). Nothing for a file of neither kind.
std::optional<WorldImage> openWorldImage(MemoryStream file);

// The same for a file image that must hold a world: fails with a BadWorld error ("not a world
// file") for a file of neither kind.
WorldImage requireWorldImage(MemoryStream file);

// The same for bytes that the caller keeps: a plain world is copied, a container inflated from them.
WorldImage requireWorldImage(std::span<const std::uint8_t> file);

}  // namespace bsp
