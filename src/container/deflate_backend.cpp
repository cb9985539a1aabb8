#include "container/deflate_backend.h"

#include <memory>
#include <new>

#if defined(BSPCONVERT_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "container/parallel_deflate.h"
#include "support/errors.h"

namespace bsp {
namespace {

#if defined(BSPCONVERT_HAVE_LIBDEFLATE)
constexpr int kLevel = 6;  // zlib's default

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The whole input in one call, straight into the destination's buffer.
void compressWithLibdeflate(std::span<const std::uint8_t> input, MemoryStream& dest) {
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(libdeflate_alloc_compressor(kLevel));
    if (!compressor) throw std::bad_alloc();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), input.size());
    std::uint8_t* out = dest.beginAppend(bound);
    const std::size_t written = libdeflate_zlib_compress(compressor.get(), input.data(), input.size(), out, bound);
    if (written == 0) throw ConvertError(ErrorKind::CompressedData, "Error: deflate could not finish");
    dest.endAppend(written);
}
#endif

}  // namespace

bool libdeflateBuiltIn() {
#if defined(BSPCONVERT_HAVE_LIBDEFLATE)
    return true;
#else
    return false;
#endif
}

void deflateInOneCall(std::span<const std::uint8_t> input, MemoryStream& dest) {
#if defined(BSPCONVERT_HAVE_LIBDEFLATE)
    compressWithLibdeflate(input, dest);
#else
    deflateChunked(input, dest, nullptr);
#endif
}

}  // namespace bsp
