#pragma once

#include <string>

#include "bspconvert/bspconvert.h"

namespace bsp {

// The bytes of the file at `path`, read as readWholeFile reads them, and refused before they are
// read when the library's size check refuses them (a plain world of 4 GiB or more: "the world is
// too large").
bspconvert::ByteBuffer readWorldFileImage(const std::string& path);

}  // namespace bsp
