#pragma once

#include <string>

#include "support/byte_buffer.h"

namespace bsp {

// The bytes of the file at `path`, read as readWholeFile reads them. A file that begins as a plain
// world ("DLRW") but is 4 GiB or more cannot be one (its offsets are 32-bit): it fails with a
// BadWorld error ("the world is too large") before it is read.
ByteBuffer readWorldFileImage(const std::string& path);

}  // namespace bsp
