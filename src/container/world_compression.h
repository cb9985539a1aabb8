#pragma once

#include <cstddef>
#include <cstdint>

#include "container/parallel_deflate.h"
#include "support/memory_stream.h"
#include "support/thread_pool.h"

namespace bsp {

// How a run compresses its converted worlds.
struct CompressionSettings {
    // The run's pool of workers; none compresses on the calling thread.
    ThreadPool* pool = nullptr;
    // Told the share compressed so far (chunked compression only; libdeflate's one call reports
    // nothing until it is done).
    CompressionProgress progress;
};

enum class CompressionMethod {
    LibdeflateOneCall,  // the whole world in one libdeflate call on the calling thread
    ZlibChunked,        // zlib on 1 MiB chunks, on the pool's workers when there are any
};

struct CompressionPlan {
    CompressionMethod method;
    bool onPool;  // whether the chunks go to the pool's workers
};

// Worlds below this size are compressed without threads: a few chunks do not repay them. One
// worker is no thread either: the calling thread does the work itself.
inline constexpr std::size_t kMinWorldBytesForThreads = 4 * kDeflateChunkBytes;
// libdeflate on one core compresses as fast as chunked zlib on about 2.3 cores (measured on the
// development machine, see the README's Performance section), so chunked zlib takes over from
// three workers on.
inline constexpr unsigned kMinWorkersForChunkedZlib = 3;

// The one rule that picks the compression of a world of `worldBytes` with `workers` workers
// (0 for none) when libdeflate is or is not built in. The output is the same RFC 1950 stream at
// level 6 either way, within a fraction of a percent of the same size.
CompressionPlan planCompression(std::size_t worldBytes, unsigned workers, bool haveLibdeflate);

// Deflates the whole world as one zlib stream at level 6 (zlib's default) and appends it to
// `dest`, by the method that planCompression picks for the settings' pool.
void compressWorld(const MemoryStream& world, MemoryStream& dest, const CompressionSettings& settings);

// The same by a given plan (the benchmark compares them); a plan that names libdeflate where it is
// not built in, or the pool where there is none, falls back to chunked zlib on the calling thread.
void compressWorldAs(const CompressionPlan& plan, const MemoryStream& world, MemoryStream& dest,
                     const CompressionSettings& settings);

}  // namespace bsp
