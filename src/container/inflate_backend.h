#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstddef>
#include <cstdint>
#include <span>

#include "container/stream_codec.h"
#include "support/memory_stream.h"

// Which inflate reads a container's world: libdeflate in one call where the size field is
// plausible, else zlib's streaming inflate. This file is the only place that decides it.

namespace bsp {

// Deflate never expands data more than about 1032 times: a size hint above this multiple of the
// compressed length (plus a little for tiny streams) cannot be right.
inline constexpr std::uint64_t kMaxInflateRatio = 1032;

// Whether `sizeHint` (a container's uncompressedSize) can be the length of what `payloadBytes` of
// zlib data inflate to, within the limit `maxBytes`: not 0, not past the limit and not past what
// deflate can expand the payload to.
bool sizeHintIsPlausible(std::uint64_t sizeHint, std::size_t payloadBytes, std::uint64_t maxBytes);

// Inflates the zlib stream at the start of `zlibData` into `dest` at its position, with the same
// results and the same errors as inflateAll. When the hint is plausible and `dest`'s position is
// its end, libdeflate inflates the whole stream in one call into a buffer of `sizeHint` bytes; a
// stream that does not fit, or that libdeflate refuses, is inflated again by zlib's streaming
// inflate, which then gives the result or the error (into a buffer given room for the hint when it
// is plausible). The hint is never trusted.
// Returns the inflater that delivered the world.
enum class Inflater { Libdeflate, Zlib };
Inflater inflateWithSizeHint(std::span<const std::uint8_t> zlibData, std::uint64_t sizeHint, MemoryStream& dest,
                             std::uint64_t maxBytes = kMaxWorldBytes);

}  // namespace bsp
