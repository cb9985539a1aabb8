#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "support/memory_stream.h"
#include "support/thread_pool.h"

namespace bsp {

// The piece of the world that one task deflates.
inline constexpr std::size_t kDeflateChunkBytes = std::size_t{1} << 20;
// The history that each chunk is given: deflate's whole window.
inline constexpr std::size_t kDeflateWindowBytes = 32768;

// Called on the calling thread with the share of the input compressed so far, 0 to 100, each time
// that share grows by at least one percent.
using CompressionProgress = std::function<void(unsigned percent)>;

// Deflates `input` at zlib's level 6 into one zlib stream (RFC 1950), written to `dest` at its
// end. The input is cut into chunks of `chunkBytes`; each is deflated as raw deflate data with the
// 32 KiB in front of it as preset dictionary and ended on a byte boundary by an empty stored block
// (the last one by the final block), so that the chunks joined in order behind the zlib header make
// one deflate stream; the Adler-32 of the whole input is combined from the chunks'. With a pool
// the chunks are deflated on its workers, at most two per worker ahead of the one being appended;
// without one, on the calling thread. Any inflate reads the result.
void deflateChunked(std::span<const std::uint8_t> input, MemoryStream& dest, ThreadPool* pool,
                    const CompressionProgress& progress = {}, std::size_t chunkBytes = kDeflateChunkBytes);

}  // namespace bsp
