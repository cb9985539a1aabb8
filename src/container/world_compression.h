#pragma once

#include <cstddef>
#include <cstdint>

#include "container/parallel_deflate.h"
#include "support/memory_stream.h"
#include "support/thread_pool.h"

namespace bsp {

// How a run compresses its converted worlds. Neither setting changes the bytes written: only which
// threads compute them and what is told on the way.
struct CompressionSettings {
    // The run's pool of workers; none compresses on the calling thread.
    ThreadPool* pool = nullptr;
    // Told the share compressed so far, as chunks complete.
    CompressionProgress progress;
};

// Worlds below this size are compressed without threads: a few chunks do not repay them. One
// worker is no thread either: the calling thread does the work itself.
inline constexpr std::size_t kMinWorldBytesForThreads = 4 * kDeflateChunkBytes;

// The one rule that says where a world of `worldBytes` is compressed with `workers` workers (0 for
// none): on the pool's workers from 2 workers and kMinWorldBytesForThreads, on the calling thread
// otherwise. The chunks and so the bytes are the same either way.
bool compressesOnPool(std::size_t worldBytes, unsigned workers);

// Deflates the whole world as one zlib stream (deflateChunked) and appends it to `dest`, on the
// settings' pool where compressesOnPool says so.
void compressWorld(const MemoryStream& world, MemoryStream& dest, const CompressionSettings& settings);

}  // namespace bsp
