#include "container/deflate_backend.h"

#include <new>

#include <libdeflate.h>

#include "support/errors.h"

namespace bsp {

// What libdeflate_deflate_compress_nonfinal may write beyond libdeflate's bound: the empty stored
// block behind the data (see the patch).
constexpr std::size_t kNonFinalExtraBytes = 5;

void ChunkDeflater::Free::operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
}

ChunkDeflater::ChunkDeflater() : compressor_(libdeflate_alloc_compressor(kDeflateLevel)) {
    if (!compressor_) throw std::bad_alloc();
}

ChunkDeflater::~ChunkDeflater() = default;

std::size_t ChunkDeflater::bound(std::size_t inputBytes) const {
    return libdeflate_deflate_compress_bound(compressor_.get(), inputBytes) + kNonFinalExtraBytes;
}

std::size_t ChunkDeflater::deflate(std::span<const std::uint8_t> input, bool last, std::uint8_t* out) {
    const std::size_t room = bound(input.size());
    const std::size_t written =
        last ? libdeflate_deflate_compress(compressor_.get(), input.data(), input.size(), out, room)
             : libdeflate_deflate_compress_nonfinal(compressor_.get(), input.data(), input.size(), out, room);
    // Within the bound libdeflate always succeeds; a 0 would be a fault of the build.
    if (written == 0) throw ConvertError(ErrorKind::CompressedData, "Error: deflate could not finish");
    return written;
}

std::uint32_t adler32Of(std::span<const std::uint8_t> bytes) {
    return libdeflate_adler32(1, bytes.data(), bytes.size());
}

// Both sums start at 1 and 0. Joined, the first sum is s1a + s1b - 1; the second adds, for each of
// the second piece's n bytes, the first piece's s1a - 1 to what the second piece alone sums:
// s2a + s2b + n (s1a - 1), all modulo 65521.
std::uint32_t adler32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes) {
    constexpr std::uint64_t kBase = 65521;
    const std::uint64_t n = secondBytes % kBase;
    const std::uint64_t s1a = first & 0xFFFFu;
    const std::uint64_t s2a = first >> 16;
    const std::uint64_t s1b = second & 0xFFFFu;
    const std::uint64_t s2b = second >> 16;
    const std::uint64_t s1 = (s1a + s1b + kBase - 1) % kBase;
    const std::uint64_t s2 = (s2a + s2b + n * s1a + kBase - n) % kBase;
    return static_cast<std::uint32_t>(s2 << 16 | s1);
}

}  // namespace bsp
