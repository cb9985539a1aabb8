#include "container/parallel_deflate.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "common/test_support.h"
#include "container/deflate_backend.h"
#include "container/world_compression.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Random bytes with repeats at distances of 1 to 40000 bytes, so that matches cross the chunk
// boundaries from both sides and some reach further back than deflate's window.
Bytes mixedData(std::size_t length, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes data;
    data.reserve(length);
    while (data.size() < length) {
        const std::size_t run = 1 + random() % 300;
        const std::size_t distance = 1 + random() % 40000;
        for (std::size_t i = 0; i < run && data.size() < length; ++i) {
            const bool copy = random() % 4 != 0 && data.size() >= distance;
            data.push_back(copy ? data[data.size() - distance] : static_cast<std::uint8_t>(random()));
        }
    }
    return data;
}

Bytes deflateToBytes(const Bytes& input, ThreadPool* pool, std::size_t chunkBytes,
                     const CompressionProgress& progress = {}) {
    MemoryStream out;
    deflateChunked(input, out, pool, progress, chunkBytes);
    return Bytes(out.bytes().begin(), out.bytes().end());
}

TEST(ParallelDeflate, EveryChunkLayoutInflatesToTheInputWithAnyNumberOfThreads) {
    constexpr std::size_t kChunk = 4096;
    ThreadPool one(1);
    ThreadPool three(3);
    const std::size_t lengths[] = {0, 1, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk, 2 * kChunk + 1,
                                   37 * kChunk + 123, 64 * kChunk};
    for (const std::size_t length : lengths) {
        const Bytes input = mixedData(length, static_cast<std::uint32_t>(length));
        const Bytes alone = deflateToBytes(input, nullptr, kChunk);
        EXPECT_EQ(test::zlibInflate(alone), input) << length;
        EXPECT_EQ(alone[0], 0x78);
        EXPECT_EQ(alone[1], 0x9C);
        // The stream does not depend on which thread deflated which chunk.
        EXPECT_EQ(deflateToBytes(input, &one, kChunk), alone) << length;
        EXPECT_EQ(deflateToBytes(input, &three, kChunk), alone) << length;
    }
}

TEST(ParallelDeflate, FullSizeChunksAroundTheirBoundaries) {
    ThreadPool pool(2);
    for (const std::size_t length : {kDeflateChunkBytes - 1, kDeflateChunkBytes, kDeflateChunkBytes + 1,
                                     3 * kDeflateChunkBytes + 7}) {
        const Bytes input = mixedData(length, 7);
        EXPECT_EQ(test::zlibInflate(deflateToBytes(input, &pool, kDeflateChunkBytes)), input) << length;
    }
}

TEST(ParallelDeflate, AppendsBehindWhatTheDestinationHolds) {
    const Bytes input = mixedData(10000, 3);
    MemoryStream out(Bytes{1, 2, 3});
    out.seek(1);  // written at the end whatever the position
    deflateChunked(input, out, nullptr, {}, 1000);
    ASSERT_GT(out.size(), 3u);
    EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().begin() + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(test::zlibInflate(Bytes(out.bytes().begin() + 3, out.bytes().end())), input);
}

// Each chunk starts with the 32 KiB in front of it as history: data that repeats with a period
// shorter than the window costs about what one stream costs, however small the chunks. Without the
// history every 8 KiB chunk would cost its own 8 KiB of random bytes, 40 times as much.
TEST(ParallelDeflate, MatchesReachBackAcrossChunkBoundaries) {
    const Bytes period = mixedData(20000, 11);
    Bytes input;
    for (int i = 0; i < 50; ++i) input.insert(input.end(), period.begin(), period.end());
    const Bytes chunked = deflateToBytes(input, nullptr, 8192);
    EXPECT_EQ(test::zlibInflate(chunked), input);
    const std::size_t whole = test::zlibDeflate(input, 6).size();
    // A fresh block (its own Huffman tables) starts every 8 KiB: a few per cent on this small output.
    EXPECT_LT(static_cast<double>(chunked.size()), 1.15 * static_cast<double>(whole))
        << chunked.size() << " against " << whole;
}

// The converter's own kind of data, in full-size chunks: within 1 % of zlib level 6 in one stream.
TEST(ParallelDeflate, GeneratedWorldStaysWithinOnePercentOfZlibLevel6) {
    const Bytes world = worldgen::makeRandomWorld({.seed = 5, .targetBytes = 6u << 20, .ps2Blocks = 200});
    ThreadPool pool(2);
    const Bytes chunked = deflateToBytes(world, &pool, kDeflateChunkBytes);
    EXPECT_EQ(test::zlibInflate(chunked), world);
    const std::size_t whole = test::zlibDeflate(world, 6).size();
    EXPECT_LT(static_cast<double>(chunked.size()), 1.01 * static_cast<double>(whole))
        << chunked.size() << " against " << whole;
}

TEST(ParallelDeflate, ReportsProgressOnTheCallingThreadUpToTheWhole) {
    const Bytes input = mixedData(50 * 1000 + 17, 9);
    ThreadPool pool(3);
    for (ThreadPool* chosen : {static_cast<ThreadPool*>(nullptr), &pool}) {
        std::vector<unsigned> seen;
        bool otherThread = false;
        const auto caller = std::this_thread::get_id();
        deflateToBytes(input, chosen, 1000, [&](unsigned percent) {
            seen.push_back(percent);
            otherThread = otherThread || std::this_thread::get_id() != caller;
        });
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 0u);
        EXPECT_EQ(seen.back(), 100u);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a percent repeated";
        EXPECT_GT(seen.size(), 40u);  // 51 chunks: nearly every percent step is seen
        EXPECT_FALSE(otherThread);
    }
    std::vector<unsigned> empty;
    deflateToBytes({}, nullptr, 1000, [&](unsigned percent) { empty.push_back(percent); });
    EXPECT_EQ(empty, (std::vector<unsigned>{100}));
}

TEST(CompressionPlan, PicksOneMethodByWorldSizeWorkersAndLibdeflate) {
    constexpr std::size_t kSmall = kMinWorldBytesForThreads - 1;
    constexpr std::size_t kLarge = kMinWorldBytesForThreads;
    struct Case {
        std::size_t worldBytes;
        unsigned workers;
        bool haveLibdeflate;
        CompressionMethod method;
        bool onPool;
    };
    const Case cases[] = {
        {kLarge, 0, true, CompressionMethod::LibdeflateOneCall, false},
        {kLarge, 1, true, CompressionMethod::LibdeflateOneCall, false},
        {kLarge, kMinWorkersForChunkedZlib - 1, true, CompressionMethod::LibdeflateOneCall, false},
        {kLarge, kMinWorkersForChunkedZlib, true, CompressionMethod::ZlibChunked, true},
        {kSmall, 16, true, CompressionMethod::LibdeflateOneCall, false},
        {kLarge, 0, false, CompressionMethod::ZlibChunked, false},
        {kLarge, 1, false, CompressionMethod::ZlibChunked, false},
        {kLarge, 2, false, CompressionMethod::ZlibChunked, true},
        {kSmall, 16, false, CompressionMethod::ZlibChunked, false},
        {0, 16, false, CompressionMethod::ZlibChunked, false},
    };
    for (const Case& c : cases) {
        const CompressionPlan plan = planCompression(c.worldBytes, c.workers, c.haveLibdeflate);
        EXPECT_EQ(plan.method, c.method) << c.worldBytes << " bytes, " << c.workers << " workers, libdeflate " << c.haveLibdeflate;
        EXPECT_EQ(plan.onPool, c.onPool) << c.worldBytes << " bytes, " << c.workers << " workers, libdeflate " << c.haveLibdeflate;
    }
}

// Whatever the plan, the world compresses to a stream any zlib reads; a small world starts no thread.
TEST(CompressionPlan, CompressWorldGivesZlibStreamsAndNoThreadForSmallWorlds) {
    ThreadPool pool(4);
    const Bytes small = mixedData(kMinWorldBytesForThreads - 1, 21);
    MemoryStream out;
    compressWorld(MemoryStream(small), out, CompressionSettings{&pool, {}});
    EXPECT_EQ(test::zlibInflate(Bytes(out.bytes().begin(), out.bytes().end())), small);
    EXPECT_EQ(pool.startedThreads(), 0u);

    const Bytes large = mixedData(kMinWorldBytesForThreads + 5, 22);
    for (ThreadPool* chosen : {static_cast<ThreadPool*>(nullptr), &pool}) {
        MemoryStream packed;
        compressWorld(MemoryStream(large), packed, CompressionSettings{chosen, {}});
        EXPECT_EQ(test::zlibInflate(Bytes(packed.bytes().begin(), packed.bytes().end())), large);
    }
    const bool chunkedOnPool = planCompression(large.size(), pool.workers(), libdeflateBuiltIn()).onPool;
    EXPECT_EQ(pool.startedThreads(), chunkedOnPool ? 4u : 0u);
}

}  // namespace
}  // namespace bsp
