#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/byte_buffer.h"

namespace bsp {

// The whole content of a file. Fails with a FileOpen error that names the absolute path and the
// system's reason ("No such file or directory", "Is a directory", ...).
ByteBuffer readWholeFile(const std::string& path);

// Writes `bytes` as the file `path`: first into a temporary file beside it, then renamed into
// place, so that a failed or interrupted save never leaves a partial file and an existing file is
// replaced only by a complete one. Fails with a FileCreate error that names the absolute path and
// the system's reason; the temporary file is removed then.
void writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace bsp
