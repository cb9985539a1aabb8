#pragma once

#include <cstdint>
#include <span>

#include "support/memory_stream.h"

namespace bsp {

// Compression level asked of deflate.
enum class CompressionLevel { None, Fastest, Default, Max };

// The zlib level that each CompressionLevel selects: 0, 1, zlib's default (-1, that is 6) and 9.
int zlibLevel(CompressionLevel level);

// The largest world the container can describe: its size field is a u32.
inline constexpr std::uint64_t kMaxWorldBytes = 0xFFFFFFFFu;

// Deflates the whole content of `source` (from its start, whatever its position) as one zlib
// stream (RFC 1950; window 15 bits, memory level 8, default strategy) and writes it to `dest` at
// `dest`'s position. `source` is not changed.
void compressStream(const MemoryStream& source, MemoryStream& dest, CompressionLevel level);

// Inflates the zlib stream that fills `source` (from its start) and writes the inflated bytes to
// `dest` at `dest`'s position.
void decompressStream(const MemoryStream& source, MemoryStream& dest);

// Inflates the zlib stream at the start of `zlibData` into `dest` at its position. Bytes after the
// end of the zlib stream are ignored. Fails with a CompressedData error when the data is corrupt
// ("Error"), when it ends before the zlib stream does, or when the inflated bytes would pass
// `maxBytes` (the container's limit unless a caller asks for less); memory grows with the
// inflated data only.
void inflateAll(std::span<const std::uint8_t> zlibData, MemoryStream& dest,
                std::uint64_t maxBytes = kMaxWorldBytes);

}  // namespace bsp
