/*
 * Inflates a zlib stream held in memory into a MemoryStream by way of a fixed 64 KiB buffer, so
 * the output grows only with what zlib really yields. Each round of inflateAll feeds input, counts
 * what came out, checks the limit, writes, and only then acts on zlib's status. Failures leave as
 * exceptions, and the guard ends the zlib state on those ways out as on the normal one.
 */
#include "container/stream_codec.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <string>

#include <zlib.h>

#include "support/errors.h"

namespace bsp {
namespace {

constexpr std::size_t kChunkBytes = 65536;
// zlib counts input and output in uInt; large buffers are fed in pieces of this size.
constexpr std::size_t kMaxZlibPiece = std::numeric_limits<uInt>::max() / 2;

[[noreturn]] void failCorrupt(const z_stream& zs) {
    std::string message = "Error";
    // zlib sets no text for some failures, such as a stream that asks for a preset dictionary.
    if (zs.msg != nullptr) message += std::string(" (") + zs.msg + ")";
    throw ConvertError(ErrorKind::CompressedData, message + " in the compressed world");
}

std::string tooLargeMessage(std::uint64_t maxBytes) {
    if (maxBytes == kMaxWorldBytes)
        return "the compressed world inflates to more than 4 GiB less one byte (" + std::to_string(kMaxWorldBytes) +
               " bytes), the most that the container's size field can say";
    return "the compressed world inflates to more than " + std::to_string(maxBytes) + " bytes";
}

// Ends the zlib stream however the operation leaves.
struct InflateGuard {
    z_stream* zs;
    ~InflateGuard() { inflateEnd(zs); }
};


}  // namespace

void inflateAll(std::span<const std::uint8_t> zlibData, MemoryStream& dest, std::uint64_t maxBytes) {
    z_stream zs{};
    const int started = inflateInit(&zs);
    if (started == Z_MEM_ERROR) throw std::bad_alloc();
    if (started != Z_OK) throw ConvertError(ErrorKind::CompressedData, "Error: inflate could not start");
    // Made only after inflateInit has succeeded, so inflateEnd always gets an initialised state.
    InflateGuard guard{&zs};

    std::array<std::uint8_t, kChunkBytes> chunk;
    std::uint64_t inflatedBytes = 0;
    std::span<const std::uint8_t> input = zlibData;
    for (;;) {
        const std::size_t piece = std::min(input.size(), kMaxZlibPiece);
        zs.next_in = const_cast<Bytef*>(input.data());  // zlib does not write through next_in
        zs.avail_in = static_cast<uInt>(piece);
        zs.next_out = chunk.data();
        zs.avail_out = static_cast<uInt>(chunk.size());
        const int status = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = chunk.size() - zs.avail_out;
        // A full output buffer can stop zlib with input left over: only the part it used is
        // dropped, and the rest is offered again next round.
        input = input.subspan(piece - zs.avail_in);
        inflatedBytes += produced;
        // Checked before the write, so dest never receives a chunk that passes the limit; exactly
        // maxBytes is still accepted.
        if (inflatedBytes > maxBytes) throw ConvertError(ErrorKind::CompressedData, tooLargeMessage(maxBytes));
        // Written before the status is looked at, because the call that returns Z_STREAM_END can
        // also yield bytes.
        dest.write(chunk.data(), produced);
        if (status == Z_STREAM_END) return;
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_STREAM_ERROR) failCorrupt(zs);
        if (status == Z_BUF_ERROR) {  // all input used, output room left, stream not ended
            throw ConvertError(ErrorKind::CompressedData,
                               "the compressed world is truncated: its zlib stream ends early, "
                               "after " + std::to_string(inflatedBytes) + " inflated bytes");
        }
    }
}

}  // namespace bsp
