#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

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

// Deflates `input` into one zlib stream (RFC 1950) with libdeflate at kDeflateLevel, written to
// `dest` at its end. The input is cut into chunks of `chunkBytes` (the last one shorter); each is
// deflated on its own (libdeflate has no preset dictionary) and, but for the last, ended on a byte
// boundary by an empty stored block that is not final, so that the chunks joined in order behind
// the zlib header make one deflate stream; the Adler-32 of the whole input is combined from the
// chunks'. With a pool the chunks are deflated on its workers, at most two per worker ahead of the
// one being appended; without one, on the calling thread. The bytes are the same either way, and
// an input of one chunk gives what libdeflate's zlib compression gives in one call.
void deflateChunked(std::span<const std::uint8_t> input, MemoryStream& dest, ThreadPool* pool,
                    const CompressionProgress& progress = {}, std::size_t chunkBytes = kDeflateChunkBytes);

}  // namespace bsp
