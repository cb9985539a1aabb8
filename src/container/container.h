#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <memory>
#include <span>

#include "container/parallel_deflate.h"
#include "container/world_compression.h"
#include "support/byte_order.h"
#include "support/byte_sink.h"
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

// Makes the container of a world that is handed over in order, piece by piece, while it is being
// converted: the header, then the world's zlib stream (DeflateStream, on the settings' pool where
// compressesOnPool says so for the world's length), to `output` in order. Nothing goes to `output`
// before the first chunk is compressed, so a conversion that fails before that writes nothing;
// with an `offer` (ChunkOffer, without a pool), nothing before the first chunk is offered, and the
// chunks are offered only where a pool would be used for the world's length
// (kMinWorldBytesForThreads and more).
class ContainerStream final : public SequenceSink {
public:
    ContainerStream(ThreadPool* pool, ByteOutput output, ChunkOffer offer = {})
        : pool_(pool), output_(std::move(output)), offer_(std::move(offer)) {}
    ContainerStream(const ContainerStream&) = delete;  // its compression writes through `this`
    ContainerStream& operator=(const ContainerStream&) = delete;

    // The converted world's length. A world of more than 4 GiB less one byte cannot be described
    // by the header: it fails with a CompressedData error.
    void begin(std::uint64_t worldBytes) override;
    void write(std::span<const std::uint8_t> piece) override;
    // The same for bytes that stay unchanged until finish() has returned (DeflateStream::writeKept).
    void writeKept(std::span<const std::uint8_t> piece);
    // From now on `progress` is told of the share compressed (DeflateStream::reportProgress).
    void reportProgress(const CompressionProgress& progress);
    // Once the whole world is given: the container is completed.
    void finish();

    bool begun() const { return deflate_ != nullptr; }
    std::uint64_t worldBytes() const { return worldBytes_; }

private:
    ThreadPool* pool_;
    ByteOutput output_;
    ChunkOffer offer_;
    std::uint64_t worldBytes_ = 0;
    bool headerWritten_ = false;
    std::unique_ptr<DeflateStream> deflate_;
};

}  // namespace bsp
