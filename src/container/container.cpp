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
    inflateWithSizeHint(file.subspan(kContainerHeaderBytes), sizeHint, worldStream);
}

void writeContainer(MemoryStream& worldStream, MemoryStream& scratch, const CompressionSettings& settings) {
    worldStream.seek(0);
    if (worldStream.size() > kMaxWorldBytes)
        throw ConvertError(ErrorKind::CompressedData,
                           "the converted world is larger than 4 GiB, which the container cannot hold");
    const auto uncompressedSize = static_cast<std::uint32_t>(worldStream.size());
    // The container is built in the scratch stream (header, then the payload behind it) and
    // handed over whole, so that the compressed world is never copied.
    std::array<std::uint8_t, kContainerHeaderBytes> header{};
    storeU32(header.data(), kContainerMagic);
    storeU32(header.data() + 4, uncompressedSize);
    scratch.clear();
    scratch.write(header);
    compressWorld(worldStream, scratch, settings);
    worldStream = std::move(scratch);
    worldStream.seek(0);
    scratch = MemoryStream();
}

}  // namespace bsp
