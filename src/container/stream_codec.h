#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <span>

#include "support/memory_stream.h"

namespace bsp {

// The largest world the container can describe: its size field is a u32.
inline constexpr std::uint64_t kMaxWorldBytes = 0xFFFFFFFFu;

// Inflates the zlib stream at the start of `zlibData` into `dest` at its position. Bytes after the
// end of the zlib stream are ignored. Fails with a CompressedData error when the data is corrupt
// ("Error"), when it ends before the zlib stream does, or when the inflated bytes would pass
// `maxBytes` (the container's limit unless a caller asks for less; the message names the limit);
// with std::bad_alloc when zlib runs out of memory. Memory grows with the inflated data only.
void inflateAll(std::span<const std::uint8_t> zlibData, MemoryStream& dest,
                std::uint64_t maxBytes = kMaxWorldBytes);

}  // namespace bsp
