#pragma once

#include <cstdint>
#include <span>

#include "container/world_compression.h"
#include "support/byte_order.h"
#include "support/memory_stream.h"

// The compressed world container, the file form in which the PC release keeps its worlds:
//   offset 0  4 bytes  magic "YVRK"
//   offset 4  u32      uncompressedSize, the world's length before compression
//   offset 8  ...      payload: one zlib stream (RFC 1950) holding the whole world
// The reader never trusts uncompressedSize; the inflated data decides the world's length.

namespace bsp {

inline constexpr std::uint32_t kContainerMagic = fourCC("YVRK");
inline constexpr std::size_t kContainerHeaderBytes = 8;

// `file` holds a whole container file; fills `worldStream` (at its position) with the world.
// A file shorter than the 8-byte header, or whose payload is corrupt, ends before its zlib stream
// does (an empty payload included) or inflates past 4 GiB less one byte fails with a
// CompressedData error. Bytes after the end of the zlib stream are ignored.
void readContainer(std::span<const std::uint8_t> file, MemoryStream& worldStream);
inline void readContainer(const MemoryStream& fileStream, MemoryStream& worldStream) {
    readContainer(fileStream.bytes(), worldStream);
}

// Replaces the content of `worldStream` by the complete container of that world, compressed at
// level 6 as `settings` say (compressWorld). `scratch`, an empty stream owned by the caller,
// receives the payload on the way.
void writeContainer(MemoryStream& worldStream, MemoryStream& scratch, const CompressionSettings& settings = {});

}  // namespace bsp
