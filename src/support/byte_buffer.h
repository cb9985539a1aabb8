#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstddef>

#include "bspconvert/bspconvert.h"

namespace bsp {

// The library's owned byte run (bspconvert/bspconvert.h): grows without writing its new bytes.
using ByteBuffer = bspconvert::ByteBuffer;

// From this capacity on, a ByteBuffer lives in a large block of address space that grows in place
// and is kept for the next large buffer when released (support/large_block.h); below it, on the C
// heap.
inline constexpr std::size_t kLargeBufferBytes = std::size_t{8} << 20;

}  // namespace bsp
