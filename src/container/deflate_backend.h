#pragma once

#include <cstdint>
#include <span>

#include "support/memory_stream.h"

// Which deflate compresses a whole world on one thread: libdeflate where the build has it (several
// times faster than zlib at the same level, and the same RFC 1950 format), else zlib in chunks on
// the calling thread. This file is the only place that decides it.

namespace bsp {

// Whether this build has libdeflate.
bool libdeflateBuiltIn();

// Deflates `input` at level 6 as one zlib stream (RFC 1950) and appends it to `dest` at its end.
void deflateInOneCall(std::span<const std::uint8_t> input, MemoryStream& dest);

}  // namespace bsp
