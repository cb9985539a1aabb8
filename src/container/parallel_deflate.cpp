#include "container/parallel_deflate.h"

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "container/deflate_backend.h"
#include "support/byte_order.h"

namespace bsp {
namespace {

// One chunk's raw deflate data and the Adler-32 of its input. The buffer is kept for the next
// chunk: fresh memory for every chunk cost a page fault per 4 KiB (Windows gives no huge pages).
struct DeflatedChunk {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::uint32_t adler = 1;
};

// The compressors of one compression, each used by one task at a time and kept for the next.
class DeflaterPool {
public:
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

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<ChunkDeflater>> free_;
};

// Deflates one chunk into the slot's buffer, grown if it is short (on a worker).
void deflateChunk(std::span<const std::uint8_t> piece, bool last, DeflaterPool& deflaters, DeflatedChunk& slot) {
    std::unique_ptr<ChunkDeflater> deflater = deflaters.take();
    const std::size_t bound = deflater->bound(piece.size());
    if (slot.capacity < bound) {
        slot.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
        slot.capacity = bound;
    }
    slot.size = deflater->deflate(piece, last, slot.buffer.get());
    slot.adler = adler32Of(piece);
    deflaters.give(std::move(deflater));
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
        // Each task writes only its own slot; the calling thread appends the slots in order and
        // hands their buffers to later chunks. Declared in this order, the tasks end before the
        // slots and the compressors go.
        const std::size_t ahead = std::size_t{2} * pool->workers();
        DeflaterPool deflaters;
        std::deque<DeflatedChunk> results;
        std::vector<DeflatedChunk> spare;
        ChunksInFlight inFlight;
        std::size_t next = 0;
        for (std::size_t index = 0; index < chunkCount; ++index) {
            while (next < chunkCount && next < index + ahead) {
                DeflatedChunk& slot = results.emplace_back();
                if (!spare.empty()) {
                    slot = std::move(spare.back());
                    spare.pop_back();
                }
                const std::span<const std::uint8_t> piece = pieceOf(next);
                const bool last = next + 1 == chunkCount;
                inFlight.push(pool->submit([&slot, &deflaters, piece, last] { deflateChunk(piece, last, deflaters, slot); }));
                ++next;
            }
            inFlight.popFront();
            DeflatedChunk& finished = results.front();
            dest.write(finished.buffer.get(), finished.size);
            appended(pieceOf(index), finished.adler);
            spare.push_back(std::move(finished));
            results.pop_front();
        }
    }

    std::array<std::uint8_t, 4> trailer{};
    storeU32BigEndian(trailer.data(), adler);
    dest.write(trailer);
}

}  // namespace bsp
