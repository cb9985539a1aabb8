#pragma once

// The compression of a conversion's container by the caller's own workers, for a program whose
// threads cannot be the library's (the JavaScript package and the page, where WebAssembly runs
// without threads and each worker has a module of its own).
//
// The container's zlib stream is made of chunks of the converted world, each deflated on its own:
// no match reaches into the chunk in front of it, and every chunk but the last ends with an empty
// stored block that is not final. So any worker can deflate any chunk, and the chunks' data
// joined in order is the stream. The conversion below offers each chunk, in order, before it
// compresses it; a chunk taken is compressed by the caller's worker with ChunkCompressor, which
// gives the bytes that the library would have written in its place. The zlib header, the
// Adler-32 trailer and the container's header stay the library's: they go to the sink as always.
//
//     options.sink = [&](auto bytes) { pieces.append(bytes); };
//     convert(std::move(file), options, [&](auto chunk, std::uint64_t offset, std::uint64_t worldBytes) {
//         const bool last = offset + chunk.size() == worldBytes;
//         pieces.appendPlaceholder(worker.deflate(copy of chunk, last));  // filled in later
//         return true;
//     });

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "bspconvert/bspconvert.h"
#include "bspconvert/export.h"

namespace bspconvert {

// Offered each chunk of the converted world that is to be compressed, in order, on the calling
// thread, with where it lies in that world and the world's length: the chunk is the last when
// it reaches that length. Returns true to take it over: its compressed bytes
// (ChunkCompressor::deflate of the same bytes, and whether it is the last) then belong in the output exactly where
// the sink has got to, behind every piece it got before the offer and in front of every piece it
// gets after. Returns false to leave it to the library, which compresses it on the calling thread.
// Only the chunk's bytes are valid during the call; an exception it throws passes out as it is.
using ChunkOffer =
    std::function<bool(std::span<const std::uint8_t> chunk, std::uint64_t offset, std::uint64_t worldBytes)>;

// convert and importGltf with the chunks of the container offered to `offer`: every chunk of a
// converted world of 4 MiB or more (a smaller one, a few chunks, does not repay workers and is
// compressed on the calling thread, offered nothing, as the library's own threads would leave it).
// Options::threads is not used: the chunks not taken are compressed on the calling thread.
// Needs options.sink (an empty sink is an Error of kind Other: the output would have holes).
// Whatever is taken, the output joined is the container that convert gives.
BSPCONVERT_API Conversion convert(ByteBuffer&& fileBytes, const Options& options, const ChunkOffer& offer);
BSPCONVERT_API Conversion importGltf(ByteBuffer&& worldFileBytes, std::span<const std::uint8_t> glbBytes,
                                     const Options& options, const ChunkOffer& offer);

// Deflates the chunks that a ChunkOffer took, one at a time; each worker keeps one.
class BSPCONVERT_API ChunkCompressor {
public:
    ChunkCompressor();  // Error of kind OutOfMemory when there is no memory for it
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;
    ~ChunkCompressor();

    // The compressed bytes of a chunk as the container's stream holds them; valid until the next
    // call. Error of kind OutOfMemory when there is no memory for them.
    std::span<const std::uint8_t> deflate(std::span<const std::uint8_t> chunk, bool last);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bspconvert
