/*
 * Reads and writes the container form of a world: a short header, then one zlib stream. Reading
 * leaves the magic to the caller and inflates the rest. Writing starts with begin(), which creates
 * the DeflateStream that the later calls use without a null check.
 */
#include "container/container.h"

#include <array>
#include <string>

#include "container/inflate_backend.h"
#include "container/stream_codec.h"
#include "support/errors.h"

namespace bsp {

void readContainer(std::span<const std::uint8_t> file, MemoryStream& worldStream) {
    if (file.size() < kContainerHeaderBytes)
        throw ConvertError(ErrorKind::CompressedData, "the container is truncated: it is " +
                                                          std::to_string(file.size()) +
                                                          " bytes long, shorter than its " +
                                                          std::to_string(kContainerHeaderBytes) + "-byte header");
    // The size field only sizes the buffer; the inflated data decides the world's length.
    const std::uint32_t sizeHint = loadU32(file.data() + 4);
    // For a 10-byte payload a size above 10 * 1032 + 64 = 10384 is implausible, and zlib's growing
    // inflate takes over.
    inflateWithSizeHint(file.subspan(kContainerHeaderBytes), sizeHint, worldStream);
}

void ContainerStream::begin(std::uint64_t worldBytes) {
    if (worldBytes > kMaxWorldBytes)
        throw ConvertError(ErrorKind::CompressedData,
                           "the converted world is larger than 4 GiB, which the container cannot hold");
    worldBytes_ = worldBytes;
    const unsigned workers = pool_ != nullptr ? pool_->workers() : 0;
    // Chunks are offered where a pool would be used: a few do not repay the caller's workers either.
    const bool offers = offer_ && worldBytes >= kMinWorldBytesForThreads;
    // The header goes out with the first compressed bytes.
    deflate_ = std::make_unique<DeflateStream>(
        worldBytes, compressesOnPool(static_cast<std::size_t>(worldBytes), workers) ? pool_ : nullptr,
        [this](std::span<const std::uint8_t> bytes) {
            // DeflateStream calls this on the thread that writes or finishes, never on a worker,
            // so the flag needs no lock.
            if (!headerWritten_) {
                std::array<std::uint8_t, kContainerHeaderBytes> header{};
                storeU32(header.data(), kContainerMagic);
                // The cast loses nothing, as begin() has refused longer worlds; 4294967296 would
                // be stored as 0.
                storeU32(header.data() + 4, static_cast<std::uint32_t>(worldBytes_));
                output_(header);
                headerWritten_ = true;
            }
            output_(bytes);
        },
        kDeflateChunkBytes, offers ? offer_ : ChunkOffer());
}

void ContainerStream::write(std::span<const std::uint8_t> piece) { deflate_->write(piece); }

void ContainerStream::writeKept(std::span<const std::uint8_t> piece) { deflate_->writeKept(piece); }

void ContainerStream::reportProgress(const CompressionProgress& progress) { deflate_->reportProgress(progress); }

// Throws std::logic_error unless exactly worldBytes_ bytes were given; otherwise the chunks in
// flight go out, then the checksum.
void ContainerStream::finish() { deflate_->finish(); }

}  // namespace bsp
