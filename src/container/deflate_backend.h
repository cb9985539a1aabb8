#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// The one compressor of every build: libdeflate 1.14 from Debian's source package with the
// project's patch (scripts/libdeflate-1.14-nonfinal.patch), built into the library, so that a world
// compresses to the same bytes on every machine, in every build and with any number of threads.
// This file is the only one that calls it to compress.

struct libdeflate_compressor;

namespace bsp {

// libdeflate's level for every world: the fastest of its levels that stays within 1 % of zlib
// level 6's size on the converted worlds (measured; see the README's Performance section). It is
// lazy matching, as zlib's level 6 is; level 4 (greedy) is faster but grows binary data by 2 %.
inline constexpr int kDeflateLevel = 5;

// The zlib header (RFC 1950) that libdeflate writes at kDeflateLevel: CMF 0x78 (deflate, 32 KiB
// window), FLG 0x5E (FLEVEL 1, "fast", and the check bits).
inline constexpr std::array<std::uint8_t, 2> kZlibHeader{0x78, 0x5E};

// One libdeflate compressor at kDeflateLevel; not for two threads at once.
class ChunkDeflater {
public:
    ChunkDeflater();  // std::bad_alloc when libdeflate cannot allocate it
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;
    ~ChunkDeflater();

    // The most that deflate() writes for `inputBytes` bytes.
    std::size_t bound(std::size_t inputBytes) const;
    // Deflates `input` on its own (no match reaches in front of it) as raw DEFLATE data into `out`
    // (room for bound(input.size()) bytes) and returns the bytes written. The last piece of a
    // stream ends with the final block; any other ends with an empty stored block that is not
    // final, on a byte boundary, so that the next piece's data can follow it in the same stream.
    std::size_t deflate(std::span<const std::uint8_t> input, bool last, std::uint8_t* out);

private:
    struct Free {
        void operator()(libdeflate_compressor* compressor) const;
    };
    std::unique_ptr<libdeflate_compressor, Free> compressor_;
};

// The Adler-32 checksum of `bytes` (RFC 1950), libdeflate's.
std::uint32_t adler32Of(std::span<const std::uint8_t> bytes);
// The Adler-32 of two pieces joined, from `first`'s, `second`'s and the second's length.
std::uint32_t adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes);

}  // namespace bsp
