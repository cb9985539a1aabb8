#include "container/parallel_deflate.h"

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <vector>

#include "container/deflate_backend.h"
#include "support/byte_order.h"

namespace bsp {
namespace {

// One chunk's raw deflate data and the Adler-32 of its input.
struct DeflatedChunk {
    std::vector<std::uint8_t> data;
    std::uint32_t adler = 1;
};

// Deflates one chunk into a buffer of its own (on a worker).
DeflatedChunk deflateChunk(std::span<const std::uint8_t> piece, bool last) {
    ChunkDeflater deflater;
    DeflatedChunk chunk;
    chunk.data.resize(deflater.bound(piece.size()));
    chunk.data.resize(deflater.deflate(piece, last, chunk.data.data()));
    chunk.adler = adler32Of(piece);
    return chunk;
}

// Reports each whole percent of the input once, as chunks are appended.
class ProgressReport {
public:
    ProgressReport(const CompressionProgress& progress, std::size_t total) : progress_(progress), total_(total) {}
    void reached(std::size_t done) {
        if (!progress_) return;
        const auto percent = static_cast<unsigned>(total_ == 0 ? 100 : done * 100 / total_);
        if (percent > reported_ || !started_) progress_(percent);
        reported_ = percent;
        started_ = true;
    }

private:
    const CompressionProgress& progress_;
    std::size_t total_;
    unsigned reported_ = 0;
    bool started_ = false;
};

// The futures of the chunks in flight; whatever ends the compression, no task outlives the input
// and the results that it refers to.
class ChunksInFlight {
public:
    ChunksInFlight() = default;
    ChunksInFlight(const ChunksInFlight&) = delete;
    ChunksInFlight& operator=(const ChunksInFlight&) = delete;
    ~ChunksInFlight() {
        for (std::future<void>& task : tasks_)
            if (task.valid()) task.wait();
    }
    void push(std::future<void> task) { tasks_.push_back(std::move(task)); }
    // Waits for the oldest chunk; rethrows what its task threw.
    void popFront() {
        std::future<void> task = std::move(tasks_.front());
        tasks_.pop_front();
        task.get();
    }

private:
    std::deque<std::future<void>> tasks_;
};

}  // namespace

void deflateChunked(std::span<const std::uint8_t> input, MemoryStream& dest, ThreadPool* pool,
                    const CompressionProgress& progress, std::size_t chunkBytes) {
    chunkBytes = std::max<std::size_t>(chunkBytes, 1);
    const std::size_t chunkCount = std::max<std::size_t>(1, (input.size() + chunkBytes - 1) / chunkBytes);
    const auto pieceOf = [&](std::size_t index) {
        const std::size_t begin = std::min(input.size(), index * chunkBytes);
        return input.subspan(begin, std::min(chunkBytes, input.size() - begin));
    };

    // Room for the whole stream at once: pages that are never written are never made resident.
    dest.seek(static_cast<std::int64_t>(dest.size()));
    dest.reserve(dest.size() + kZlibHeader.size() + input.size() + input.size() / 500 + chunkCount * 64 + 64);
    dest.write(kZlibHeader);
    ProgressReport report(progress, input.size());
    report.reached(0);
    std::uint32_t adler = 1;
    std::size_t done = 0;
    const auto appended = [&](std::span<const std::uint8_t> piece, std::uint32_t pieceAdler) {
        adler = adler32Combine(adler, pieceAdler, piece.size());
        done += piece.size();
        report.reached(done);
    };

    if (pool == nullptr) {
        // Straight into the destination's buffer; the compressor is made once.
        ChunkDeflater deflater;
        for (std::size_t index = 0; index < chunkCount; ++index) {
            const std::span<const std::uint8_t> piece = pieceOf(index);
            std::uint8_t* out = dest.beginAppend(deflater.bound(piece.size()));
            dest.endAppend(deflater.deflate(piece, index + 1 == chunkCount, out));
            appended(piece, adler32Of(piece));
        }
    } else {
        // Each task writes only its own slot; the calling thread appends the slots in order.
        const std::size_t ahead = std::size_t{2} * pool->workers();
        std::deque<DeflatedChunk> results;
        ChunksInFlight inFlight;
        std::size_t next = 0;
        for (std::size_t index = 0; index < chunkCount; ++index) {
            while (next < chunkCount && next < index + ahead) {
                DeflatedChunk& slot = results.emplace_back();
                const std::span<const std::uint8_t> piece = pieceOf(next);
                const bool last = next + 1 == chunkCount;
                inFlight.push(pool->submit([&slot, piece, last] { slot = deflateChunk(piece, last); }));
                ++next;
            }
            inFlight.popFront();
            dest.write(results.front().data.data(), results.front().data.size());
            appended(pieceOf(index), results.front().adler);
            results.pop_front();
        }
    }

    std::array<std::uint8_t, 4> trailer{};
    storeU32BigEndian(trailer.data(), adler);
    dest.write(trailer);
}

}  // namespace bsp
