#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "support/byte_sink.h"
#include "support/memory_stream.h"
#include "support/thread_pool.h"

namespace bsp {

// The piece of the world that one task deflates. The same for every world and every number of
// workers, so that the stream depends on the world alone; chosen by measuring (README,
// Performance): 1 MiB chunks cost 0.1 % of the size against one piece on the benchmark worlds.
inline constexpr std::size_t kDeflateChunkBytes = std::size_t{1} << 20;

// Called on the calling thread with the share of the input compressed so far, 0 to 100, each time
// that share grows by at least one percent.
using CompressionProgress = std::function<void(unsigned percent)>;

// Offered each chunk of a stream, in order on the calling thread, with where it lies in the input
// and the input's length (the chunk is the last when it reaches that length): returns true when it
// takes the chunk over, to deflate it elsewhere (ChunkDeflater::deflate, as the stream would),
// false when the stream is to deflate it itself. The stream's output then holds nothing for a
// chunk taken: its deflate data belongs where the output has got to when the offer is made (the
// zlib header is out before the first offer). Only the chunk's bytes are valid during the call.
using ChunkOffer = std::function<bool(std::span<const std::uint8_t> chunk, std::uint64_t offset, std::uint64_t totalBytes)>;

// Deflates an input of known length, handed over in pieces of any size, into one zlib stream (RFC
// 1950) with libdeflate at kDeflateLevel. The input is cut into chunks of `chunkBytes` (the last
// one shorter); each is deflated on its own (libdeflate has no preset dictionary) and, but for the
// last, ended on a byte boundary by an empty stored block that is not final, so that the chunks
// joined in order behind the zlib header make one deflate stream; the Adler-32 of the whole input
// is combined from the chunks'. With a pool the chunks are deflated on its workers while the
// caller goes on, at most two per worker in flight; without one, on the calling thread as each
// chunk fills. The stream goes to `output` in order, on the calling thread, as chunks complete.
// The bytes are the same either way, and an input of one chunk gives what libdeflate's zlib
// compression gives in one call. Without a pool, an `offer` may take chunks over (ChunkOffer):
// their Adler-32 is still taken here, so that the trailer is the same.
class DeflateStream {
public:
    DeflateStream(std::uint64_t totalBytes, ThreadPool* pool, ByteOutput output,
                  std::size_t chunkBytes = kDeflateChunkBytes, ChunkOffer offer = {});
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    // Waits for the chunks in flight (after a failure they are dropped).
    ~DeflateStream();

    // The next piece of the input, copied.
    void write(std::span<const std::uint8_t> piece);
    // The same for bytes that the caller keeps unchanged until finish() has returned: whole chunks
    // are deflated from where they lie, without a copy.
    void writeKept(std::span<const std::uint8_t> piece);
    // From now on, `progress` is told of the share compressed: at once, then as chunks complete.
    void reportProgress(CompressionProgress progress);
    // After the whole input: the chunks left are deflated and joined, and the trailer follows.
    void finish();

private:
    struct Chunk;
    class Deflaters;

    void appendPiece(std::span<const std::uint8_t> piece, bool kept);
    void submit(std::span<const std::uint8_t> input, std::unique_ptr<Chunk> chunk);
    void joinOldest();
    void joinFinished();
    void joined(std::size_t inputBytes, std::uint32_t adler);
    void writeHeader();
    std::unique_ptr<Chunk> freshChunk();
    std::size_t nextChunkBytes() const;
    unsigned percentDone() const;

    const std::uint64_t totalBytes_;
    ThreadPool* const pool_;
    const ByteOutput output_;
    const std::size_t chunkBytes_;
    const ChunkOffer offer_;
    std::unique_ptr<Deflaters> deflaters_;
    std::vector<std::unique_ptr<Chunk>> spare_;
    std::unique_ptr<Chunk> filling_;          // the chunk being filled by copies, if any
    std::deque<std::unique_ptr<Chunk>> inFlight_;
    std::uint64_t given_ = 0;                 // input bytes handed over so far
    std::uint64_t done_ = 0;                  // input bytes whose chunks are joined
    std::uint64_t submitted_ = 0;             // chunks handed to the compressors
    std::uint32_t adler_ = 1;
    bool headerWritten_ = false;
    bool finished_ = false;
    CompressionProgress progress_;
    unsigned reported_ = 0;
};

// Deflates `input` into one zlib stream as DeflateStream does, appended to `dest` at its end.
void deflateChunked(std::span<const std::uint8_t> input, MemoryStream& dest, ThreadPool* pool,
                    const CompressionProgress& progress = {}, std::size_t chunkBytes = kDeflateChunkBytes);

}  // namespace bsp
