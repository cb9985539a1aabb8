#include "container/parallel_deflate.h"

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <zlib.h>

#include "support/byte_order.h"
#include "support/errors.h"

namespace bsp {
namespace {

constexpr int kLevel = 6;
constexpr int kRawWindowBits = -15;  // raw deflate: the zlib header and trailer are written here
constexpr int kMemoryLevel = 8;
// The zlib header of a level 6 stream with a 32 KiB window: CMF 0x78, FLG 0x9C.
constexpr std::array<std::uint8_t, 2> kZlibHeader{0x78, 0x9C};

static_assert(kDeflateChunkBytes <= std::numeric_limits<uInt>::max());

// One chunk's raw deflate data and the Adler-32 of its input.
struct DeflatedChunk {
    std::vector<std::uint8_t> data;
    uLong adler = 0;
};

struct DeflateEnd {
    void operator()(z_stream* zs) const { deflateEnd(zs); }
};

[[noreturn]] void failDeflate(const char* what) {
    throw ConvertError(ErrorKind::CompressedData, std::string("Error: deflate could not ") + what);
}

// Deflates input[begin, end) with the window in front of it as dictionary; the last chunk ends the
// deflate stream, every other one ends on a byte boundary.
DeflatedChunk deflateChunk(std::span<const std::uint8_t> input, std::size_t begin, std::size_t end) {
    z_stream zs{};
    const int started = deflateInit2(&zs, kLevel, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
    if (started == Z_MEM_ERROR) throw std::bad_alloc();
    if (started != Z_OK) failDeflate("start");
    std::unique_ptr<z_stream, DeflateEnd> guard(&zs);

    if (begin > 0) {
        const std::size_t windowStart = begin - std::min(begin, kDeflateWindowBytes);
        if (deflateSetDictionary(&zs, input.data() + windowStart, static_cast<uInt>(begin - windowStart)) != Z_OK)
            failDeflate("take its dictionary");
    }
    const bool last = end == input.size();
    const auto length = static_cast<uInt>(end - begin);

    DeflatedChunk chunk;
    chunk.adler = adler32(adler32(0, nullptr, 0), input.data() + begin, length);
    // Room for the data, the empty stored block of a flush and a few bytes more; grown if ever short.
    chunk.data.resize(deflateBound(&zs, length) + 16);
    zs.next_in = const_cast<Bytef*>(input.data() + begin);  // zlib does not write through next_in
    zs.avail_in = length;
    std::size_t produced = 0;
    for (;;) {
        zs.next_out = chunk.data.data() + produced;
        zs.avail_out = static_cast<uInt>(chunk.data.size() - produced);
        const int status = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        produced = chunk.data.size() - zs.avail_out;
        if (status == Z_STREAM_ERROR) failDeflate("finish");
        if (last ? status == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out > 0)) break;
        chunk.data.resize(chunk.data.size() * 2);
    }
    chunk.data.resize(produced);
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
    std::size_t size() const { return tasks_.size(); }

private:
    std::deque<std::future<void>> tasks_;
};

}  // namespace

void deflateChunked(std::span<const std::uint8_t> input, MemoryStream& dest, ThreadPool* pool,
                    const CompressionProgress& progress, std::size_t chunkBytes) {
    chunkBytes = std::clamp<std::size_t>(chunkBytes, 1, kDeflateChunkBytes);
    const std::size_t chunkCount = std::max<std::size_t>(1, (input.size() + chunkBytes - 1) / chunkBytes);
    const auto chunkBegin = [&](std::size_t index) { return std::min(input.size(), index * chunkBytes); };
    const auto chunkEnd = [&](std::size_t index) {
        return index + 1 == chunkCount ? input.size() : chunkBegin(index + 1);
    };

    // Room for the whole stream at once: pages that are never written are never made resident.
    dest.seek(static_cast<std::int64_t>(dest.size()));
    dest.reserve(dest.size() + kZlibHeader.size() + input.size() + input.size() / 1000 + chunkCount * 16 + 64);
    dest.write(kZlibHeader);

    ProgressReport report(progress, input.size());
    report.reached(0);
    uLong adler = adler32(0, nullptr, 0);
    const auto append = [&](const DeflatedChunk& chunk, std::size_t index) {
        dest.write(chunk.data.data(), chunk.data.size());
        adler = adler32_combine(adler, chunk.adler, static_cast<z_off_t>(chunkEnd(index) - chunkBegin(index)));
        report.reached(chunkEnd(index));
    };

    if (pool == nullptr) {
        for (std::size_t index = 0; index < chunkCount; ++index)
            append(deflateChunk(input, chunkBegin(index), chunkEnd(index)), index);
    } else {
        // Each task writes only its own slot; the calling thread appends the slots in order.
        const std::size_t ahead = std::size_t{2} * pool->workers();
        std::deque<DeflatedChunk> results;
        ChunksInFlight inFlight;
        std::size_t next = 0;
        for (std::size_t index = 0; index < chunkCount; ++index) {
            while (next < chunkCount && next < index + ahead) {
                DeflatedChunk& slot = results.emplace_back();
                const std::size_t begin = chunkBegin(next);
                const std::size_t end = chunkEnd(next);
                inFlight.push(pool->submit([&slot, input, begin, end] { slot = deflateChunk(input, begin, end); }));
                ++next;
            }
            inFlight.popFront();
            append(results.front(), index);
            results.pop_front();
        }
    }

    std::array<std::uint8_t, 4> trailer{};
    storeU32BigEndian(trailer.data(), static_cast<std::uint32_t>(adler));
    dest.write(trailer);
}

}  // namespace bsp
