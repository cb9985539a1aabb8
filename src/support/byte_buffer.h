#pragma once

#include "bspconvert/bspconvert.h"

namespace bsp {

// The library's owned byte run (bspconvert/bspconvert.h): grows without writing its new bytes.
using ByteBuffer = bspconvert::ByteBuffer;

}  // namespace bsp
