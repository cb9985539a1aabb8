// The container compressed by the caller's own workers (bspconvert/chunk_compression.h): whatever
// chunks are taken over and wherever they are compressed, the output joined is the container that
// convert and importGltf give; the offers come in order, one per chunk, the last one marked; what
// an offer throws passes out as it is. Only the public headers are used.
#include "bspconvert/chunk_compression.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "worldgen/random_world.h"
#include "worldgen/sample_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kChunk = std::size_t{1} << 20;

bspconvert::ByteBuffer bufferOf(const Bytes& bytes) {
    bspconvert::ByteBuffer buffer;
    buffer.append(bytes.data(), bytes.size());
    return buffer;
}

// The output of a conversion with offers: the pieces of the sink, and in their places the chunks
// taken (copied, compressed after the call, as a worker would, on two compressors in turn).
struct Collected {
    struct Piece {
        Bytes bytes;                 // what the sink got, or a taken chunk's input
        bool taken = false;
        bool last = false;
    };
    std::vector<Piece> pieces;
    std::vector<std::size_t> offeredSizes;
    std::vector<bool> offeredLast;
    std::uint64_t offeredBytes = 0;  // so far, where the next offer lies
    std::uint64_t worldBytes = 0;    // as the offers tell it

    Bytes joined() const {
        bspconvert::ChunkCompressor compressors[2];
        Bytes out;
        std::size_t taken = 0;
        for (const Piece& piece : pieces) {
            if (!piece.taken) {
                out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
                continue;
            }
            const std::span<const std::uint8_t> data = compressors[taken++ % 2].deflate(piece.bytes, piece.last);
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }
};

// Which chunks a caller takes: by the chunk's number among the offers.
using Policy = std::function<bool(std::size_t index, bool last)>;

bspconvert::Conversion convertCollecting(const Bytes& file, const Bytes* glb, const Policy& takes, Collected& into) {
    bspconvert::Options options;
    options.threads = 4;  // not used: only the chunks not taken are compressed, on this thread
    options.sink = [&into](std::span<const std::uint8_t> bytes) {
        into.pieces.push_back({Bytes(bytes.begin(), bytes.end())});
    };
    const bspconvert::ChunkOffer offer = [&](std::span<const std::uint8_t> chunk, std::uint64_t offset,
                                             std::uint64_t worldBytes) {
        const bool last = offset + chunk.size() == worldBytes;
        EXPECT_EQ(offset, into.offeredBytes);
        into.offeredBytes += chunk.size();
        into.worldBytes = worldBytes;
        const std::size_t index = into.offeredSizes.size();
        into.offeredSizes.push_back(chunk.size());
        into.offeredLast.push_back(last);
        if (!takes(index, last)) return false;
        into.pieces.push_back({Bytes(chunk.begin(), chunk.end()), true, last});
        return true;
    };
    if (glb != nullptr) return bspconvert::importGltf(bufferOf(file), *glb, options, offer);
    return bspconvert::convert(bufferOf(file), options, offer);
}

TEST(ChunkCompression, OutputJoinedIsTheContainerWhateverIsTaken) {
    const Bytes random = worldgen::makeRandomWorld({.seed = 31, .targetBytes = 6 << 20, .ps2Blocks = 300});
    const Bytes sample = worldgen::makeSampleWorld();
    struct World {
        const char* name;
        Bytes file;
        bool importsExport;  // importGltf with the world's own export
    };
    const World worlds[] = {
        {"sample (one chunk: nothing offered)", sample, false},
        {"random, 6 MB", random, false},
        {"random in the container", test::containerOf(random), false},
        {"random with its export put back", random, true},
        {"empty world file", Bytes(), false},
    };
    struct Taking {
        const char* name;
        Policy takes;
    };
    const Taking policies[] = {
        {"every chunk", [](std::size_t, bool) { return true; }},
        {"none", [](std::size_t, bool) { return false; }},
        {"every other", [](std::size_t index, bool) { return index % 2 == 1; }},
        {"all but the last", [](std::size_t, bool last) { return !last; }},
        {"the first only", [](std::size_t index, bool) { return index == 0; }},
    };
    for (const World& world : worlds) {
        SCOPED_TRACE(world.name);
        std::optional<Bytes> glb;
        if (world.importsExport) glb = bspconvert::exportGltf(world.file).glb;
        std::optional<bspconvert::Conversion> reference;
        std::optional<std::string> referenceError;
        try {
            reference = glb ? bspconvert::importGltf(world.file, *glb) : bspconvert::convert(world.file);
        } catch (const bspconvert::Error& error) {
            referenceError = error.what();
        }
        for (const Taking& policy : policies) {
            SCOPED_TRACE(policy.name);
            Collected collected;
            if (referenceError) {
                try {
                    convertCollecting(world.file, glb ? &*glb : nullptr, policy.takes, collected);
                    ADD_FAILURE() << "converted a file that convert refuses";
                } catch (const bspconvert::Error& error) {
                    EXPECT_EQ(error.what(), *referenceError);
                }
                continue;
            }
            const bspconvert::Conversion converted =
                convertCollecting(world.file, glb ? &*glb : nullptr, policy.takes, collected);
            EXPECT_TRUE(converted.container.empty());
            EXPECT_EQ(collected.joined(), reference->container);
            EXPECT_EQ(converted.worldBytes, reference->worldBytes);
            EXPECT_EQ(converted.blocksConverted, reference->blocksConverted);
            EXPECT_EQ(converted.replacedBlocks.size(), reference->replacedBlocks.size());
            // One offer per chunk of the converted world, in order, the last one marked; none for
            // a world of fewer than four chunks.
            const std::size_t chunks = reference->worldBytes < 4 * kChunk ? 0 : (reference->worldBytes + kChunk - 1) / kChunk;
            ASSERT_EQ(collected.offeredSizes.size(), chunks);
            std::uint64_t offered = 0;
            for (std::size_t i = 0; i < chunks; ++i) {
                EXPECT_EQ(collected.offeredLast[i], i + 1 == chunks) << "chunk " << i;
                if (i + 1 < chunks) {
                    EXPECT_EQ(collected.offeredSizes[i], kChunk) << "chunk " << i;
                }
                offered += collected.offeredSizes[i];
            }
            if (chunks == 0) continue;
            EXPECT_EQ(offered, reference->worldBytes);
            EXPECT_EQ(collected.worldBytes, reference->worldBytes);
        }
    }
}

struct OfferStop : std::runtime_error {
    OfferStop() : std::runtime_error("the caller's workers are gone") {}
};

TEST(ChunkCompression, WhatTheOfferThrowsPassesOutAsItIs) {
    const Bytes world = worldgen::makeRandomWorld({.seed = 32, .targetBytes = 5 << 20, .ps2Blocks = 100});
    for (const std::size_t throwsAt : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(throwsAt);
        bspconvert::Options options;
        options.sink = [](std::span<const std::uint8_t>) {};
        std::size_t offers = 0;
        try {
            bspconvert::convert(bufferOf(world), options, [&](std::span<const std::uint8_t>, std::uint64_t, std::uint64_t) {
                if (offers++ == throwsAt) throw OfferStop();
                return true;
            });
            ADD_FAILURE() << "nothing was thrown";
        } catch (const OfferStop& stop) {
            EXPECT_STREQ(stop.what(), "the caller's workers are gone");
        }
        EXPECT_EQ(offers, throwsAt + 1);  // no offer after the one that threw
    }
}

TEST(ChunkCompression, OffersWithoutASinkAreRefused) {
    bool offered = false;
    try {
        bspconvert::convert(bufferOf(worldgen::makeSampleWorld()), bspconvert::Options{},
                            [&](std::span<const std::uint8_t>, std::uint64_t, std::uint64_t) { return offered = true; });
        ADD_FAILURE() << "converted without a sink";
    } catch (const bspconvert::Error& error) {
        EXPECT_EQ(error.code(), bspconvert::ErrorKind::Other);
    }
    EXPECT_FALSE(offered);
}

}  // namespace
}  // namespace bsp
