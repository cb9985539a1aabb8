#include "container/inflate_backend.h"

#include <memory>
#include <new>

#include <libdeflate.h>

namespace bsp {
namespace {

// Room for the headers and end blocks of streams of a few bytes.
constexpr std::uint64_t kSmallStreamSlackBytes = 64;

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// The whole stream in one libdeflate call into `sizeHint` bytes at the end of `dest`. Returns false,
// with `dest` as it was, when the stream does not inflate completely within that room.
bool inflateWithLibdeflate(std::span<const std::uint8_t> zlibData, std::size_t sizeHint, MemoryStream& dest) {
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return false;
    std::uint8_t* out = nullptr;
    try {
        out = dest.beginAppend(sizeHint);
    } catch (const std::bad_alloc&) {
        return false;  // a hint this large may still be wrong; zlib grows with the data instead
    }
    std::size_t inBytes = 0;  // asking for it lets the stream end before the data does
    std::size_t outBytes = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor.get(), zlibData.data(),
                                                                   zlibData.size(), out, sizeHint, &inBytes, &outBytes);
    const bool inflated = result == LIBDEFLATE_SUCCESS;
    dest.endAppend(inflated ? outBytes : 0);
    return inflated;
}

}  // namespace

bool sizeHintIsPlausible(std::uint64_t sizeHint, std::size_t payloadBytes, std::uint64_t maxBytes) {
    const std::uint64_t expandable = static_cast<std::uint64_t>(payloadBytes) * kMaxInflateRatio + kSmallStreamSlackBytes;
    return sizeHint > 0 && sizeHint <= maxBytes && sizeHint <= expandable;
}

Inflater inflateWithSizeHint(std::span<const std::uint8_t> zlibData, std::uint64_t sizeHint, MemoryStream& dest,
                             std::uint64_t maxBytes) {
    const bool atEnd = dest.position() == static_cast<std::int64_t>(dest.size());
    const bool plausible = atEnd && sizeHintIsPlausible(sizeHint, zlibData.size(), maxBytes);
    if (plausible && inflateWithLibdeflate(zlibData, static_cast<std::size_t>(sizeHint), dest))
        return Inflater::Libdeflate;
    // zlib's output grows the buffer; room for the hint saves the copies of growing it (untouched
    // room costs no memory).
    if (plausible) {
        try {
            dest.reserve(dest.size() + static_cast<std::size_t>(sizeHint));
        } catch (const std::bad_alloc&) {
        }
    }
    inflateAll(zlibData, dest, maxBytes);
    return Inflater::Zlib;
}

}  // namespace bsp
