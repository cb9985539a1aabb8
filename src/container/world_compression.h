#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstddef>
#include <cstdint>

#include "container/parallel_deflate.h"

namespace bsp {

// Worlds below this size are compressed without threads: a few chunks do not repay them. One
// worker is no thread either: the calling thread does the work itself.
inline constexpr std::size_t kMinWorldBytesForThreads = 4 * kDeflateChunkBytes;

// The one rule that says where a world of `worldBytes` is compressed with `workers` workers (0 for
// none): on the pool's workers from 2 workers and kMinWorldBytesForThreads, on the calling thread
// otherwise. The chunks and so the bytes are the same either way.
bool compressesOnPool(std::size_t worldBytes, unsigned workers);

}  // namespace bsp
