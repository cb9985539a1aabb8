#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include "bspconvert/bspconvert.h"

namespace bsp {

// The library's owned byte run (bspconvert/bspconvert.h): grows without writing its new bytes.
using ByteBuffer = bspconvert::ByteBuffer;

}  // namespace bsp
