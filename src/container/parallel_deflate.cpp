#include "container/parallel_deflate.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>

#include "container/deflate_backend.h"
#include "support/byte_order.h"

namespace bsp {

// One chunk: its input (copied into `input`, or kept by the caller), and once deflated its raw
// deflate data and the Adler-32 of its input. The buffers are kept for later chunks: fresh memory
// for every chunk cost a page fault per 4 KiB (Windows gives no huge pages).
struct DeflateStream::Chunk {
    std::unique_ptr<std::uint8_t[]> input;
    std::size_t filled = 0;
    std::span<const std::uint8_t> source;  // what is deflated
    bool last = false;
    std::unique_ptr<std::uint8_t[]> output;
    std::size_t outputCapacity = 0;
    std::size_t size = 0;
    std::uint32_t adler = 1;
    std::future<void> task;  // while it is deflated on a worker
};

// The compressors of one stream, each used by one task at a time and kept for the next.
class DeflateStream::Deflaters {
public:
    // Deflates the chunk's source into its output buffer, grown if it is short.
    void deflate(Chunk& chunk) {
        std::unique_ptr<ChunkDeflater> deflater = take();
        const std::size_t bound = deflater->bound(chunk.source.size());
        if (chunk.outputCapacity < bound) {
            chunk.output = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
            chunk.outputCapacity = bound;
        }
        chunk.size = deflater->deflate(chunk.source, chunk.last, chunk.output.get());
        chunk.adler = adler32Of(chunk.source);
        give(std::move(deflater));
    }

private:
    std::unique_ptr<ChunkDeflater> take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<ChunkDeflater> deflater = std::move(free_.back());
                free_.pop_back();
                return deflater;
            }
        }
        return std::make_unique<ChunkDeflater>();
    }
    void give(std::unique_ptr<ChunkDeflater> deflater) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(deflater));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<ChunkDeflater>> free_;
};

DeflateStream::DeflateStream(std::uint64_t totalBytes, ThreadPool* pool, ByteOutput output, std::size_t chunkBytes,
                             ChunkOffer offer)
    : totalBytes_(totalBytes),
      pool_(pool),
      output_(std::move(output)),
      chunkBytes_(std::max<std::size_t>(chunkBytes, 1)),
      offer_(std::move(offer)),
      deflaters_(std::make_unique<Deflaters>()) {}

DeflateStream::~DeflateStream() {
    // No task may outlive the chunks and compressors it works on.
    for (const std::unique_ptr<Chunk>& chunk : inFlight_)
        if (chunk->task.valid()) chunk->task.wait();
}

void DeflateStream::write(std::span<const std::uint8_t> piece) { appendPiece(piece, false); }

void DeflateStream::writeKept(std::span<const std::uint8_t> piece) { appendPiece(piece, true); }

std::size_t DeflateStream::nextChunkBytes() const {
    const std::uint64_t chunkStart = given_ - (filling_ ? filling_->filled : 0);
    return static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes_, totalBytes_ - chunkStart));
}

std::unique_ptr<DeflateStream::Chunk> DeflateStream::freshChunk() {
    if (spare_.empty()) return std::make_unique<Chunk>();
    std::unique_ptr<Chunk> chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
}

void DeflateStream::appendPiece(std::span<const std::uint8_t> piece, bool kept) {
    if (finished_ || piece.size() > totalBytes_ - given_)
        throw std::logic_error("a deflate stream was given more input than its length");
    while (!piece.empty()) {
        const std::size_t chunkLength = nextChunkBytes();
        if (!filling_ && kept && piece.size() >= chunkLength) {
            given_ += chunkLength;
            submit(piece.first(chunkLength), freshChunk());
            piece = piece.subspan(chunkLength);
            continue;
        }
        if (!filling_) {
            filling_ = freshChunk();
            if (!filling_->input) filling_->input = std::make_unique_for_overwrite<std::uint8_t[]>(chunkBytes_);
            filling_->filled = 0;
        }
        const std::size_t n = std::min(piece.size(), chunkLength - filling_->filled);
        std::memcpy(filling_->input.get() + filling_->filled, piece.data(), n);
        filling_->filled += n;
        given_ += n;
        piece = piece.subspan(n);
        if (filling_->filled == chunkLength) {
            std::unique_ptr<Chunk> full = std::move(filling_);
            const std::span<const std::uint8_t> input(full->input.get(), chunkLength);
            submit(input, std::move(full));
        }
    }
}

void DeflateStream::submit(std::span<const std::uint8_t> input, std::unique_ptr<Chunk> chunk) {
    chunk->source = input;
    chunk->last = given_ == totalBytes_;
    ++submitted_;
    if (pool_ == nullptr && offer_) {
        // Taken over: the chunks before it are all joined (none is ever in flight here), so its
        // deflate data belongs where the output is now.
        writeHeader();
        if (offer_(input, given_ - input.size(), totalBytes_)) {
            joined(input.size(), adler32Of(input));
            chunk->source = {};
            spare_.push_back(std::move(chunk));
            return;
        }
    }
    if (pool_ == nullptr) {
        deflaters_->deflate(*chunk);
        inFlight_.push_back(std::move(chunk));
        joinOldest();
        return;
    }
    const std::size_t ahead = std::size_t{2} * pool_->workers();
    while (inFlight_.size() >= ahead) joinOldest();
    Chunk& queued = *chunk;
    inFlight_.push_back(std::move(chunk));
    Deflaters& deflaters = *deflaters_;
    queued.task = pool_->submit([&queued, &deflaters] { deflaters.deflate(queued); });
    joinFinished();
}

void DeflateStream::joinOldest() {
    Chunk& chunk = *inFlight_.front();
    if (chunk.task.valid()) chunk.task.get();  // rethrows what the task threw
    writeHeader();
    output_(std::span<const std::uint8_t>(chunk.output.get(), chunk.size));
    joined(chunk.source.size(), chunk.adler);
    chunk.source = {};
    spare_.push_back(std::move(inFlight_.front()));
    inFlight_.pop_front();
}

void DeflateStream::writeHeader() {
    if (headerWritten_) return;
    output_(kZlibHeader);
    headerWritten_ = true;
}

void DeflateStream::joinFinished() {
    using namespace std::chrono_literals;
    while (!inFlight_.empty() && inFlight_.front()->task.valid() &&
           inFlight_.front()->task.wait_for(0s) == std::future_status::ready)
        joinOldest();
}

unsigned DeflateStream::percentDone() const {
    return static_cast<unsigned>(totalBytes_ == 0 ? 100 : done_ * 100 / totalBytes_);
}

void DeflateStream::joined(std::size_t inputBytes, std::uint32_t adler) {
    adler_ = adler32Combine(adler_, adler, inputBytes);
    done_ += inputBytes;
    if (!progress_) return;
    if (const unsigned percent = percentDone(); percent > reported_) {
        reported_ = percent;
        progress_(percent);
    }
}

void DeflateStream::reportProgress(CompressionProgress progress) {
    progress_ = std::move(progress);
    reported_ = percentDone();
    if (progress_) progress_(reported_);
}

void DeflateStream::finish() {
    if (finished_ || given_ != totalBytes_)
        throw std::logic_error("a deflate stream was finished before its whole input was given");
    if (submitted_ == 0) submit({}, freshChunk());  // an empty input is one empty final block
    while (!inFlight_.empty()) joinOldest();
    std::array<std::uint8_t, 4> trailer{};
    storeU32BigEndian(trailer.data(), adler_);
    output_(trailer);
    finished_ = true;
}

void deflateChunked(std::span<const std::uint8_t> input, MemoryStream& dest, ThreadPool* pool,
                    const CompressionProgress& progress, std::size_t chunkBytes) {
    // Room for the whole stream at once: pages that are never written are never made resident.
    const std::size_t chunkCount = input.size() / std::max<std::size_t>(chunkBytes, 1) + 1;
    dest.seek(static_cast<std::int64_t>(dest.size()));
    dest.reserve(dest.size() + kZlibHeader.size() + input.size() + input.size() / 500 + chunkCount * 64 + 64);
    DeflateStream stream(input.size(), pool, [&dest](std::span<const std::uint8_t> bytes) { dest.write(bytes); },
                         chunkBytes);
    if (progress) stream.reportProgress(progress);
    stream.writeKept(input);
    stream.finish();
}

}  // namespace bsp
