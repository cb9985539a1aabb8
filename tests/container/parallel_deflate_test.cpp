#include "container/parallel_deflate.h"

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <thread>

#include "common/sha256.h"
#include "common/test_support.h"
#include "container/container.h"
#include "container/deflate_backend.h"
#include "container/world_compression.h"
#include "support/byte_order.h"
#include "worldgen/container_file.h"
#include "worldgen/random_world.h"
#include "worldgen/sample_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Random bytes with repeats at distances of 1 to 40000 bytes, so that matches would cross the
// chunk boundaries from both sides and some reach further back than deflate's window.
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

// The stream as it must be, built here from libdeflate's entry points and zlib's Adler-32: the
// zlib header, each chunk of `chunkBytes` deflated on its own (non-final but for the last) and
// joined, then the Adler-32 of the whole input.
Bytes expectedStream(const Bytes& input, std::size_t chunkBytes) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(kDeflateLevel), libdeflate_free_compressor);
    Bytes stream(kZlibHeader.begin(), kZlibHeader.end());
    std::size_t begin = 0;
    do {
        const std::size_t length = std::min(chunkBytes, input.size() - begin);
        const bool last = begin + length == input.size();
        Bytes data(libdeflate_deflate_compress_bound(c.get(), length) + 5);
        data.resize(last ? libdeflate_deflate_compress(c.get(), input.data() + begin, length, data.data(), data.size())
                         : libdeflate_deflate_compress_nonfinal(c.get(), input.data() + begin, length, data.data(),
                                                                data.size()));
        stream.insert(stream.end(), data.begin(), data.end());
        begin += length;
    } while (begin < input.size());
    std::array<std::uint8_t, 4> trailer{};
    storeU32BigEndian(trailer.data(), static_cast<std::uint32_t>(adler32(1, input.data(), static_cast<uInt>(input.size()))));
    stream.insert(stream.end(), trailer.begin(), trailer.end());
    return stream;
}

// Small chunks: every layout of a few chunks, on any number of threads, gives the stream built
// from libdeflate's entry points chunk by chunk, which zlib inflates to the input.
TEST(ParallelDeflate, EveryChunkLayoutGivesTheSameStreamWithAnyNumberOfThreads) {
    constexpr std::size_t kChunk = 4096;
    ThreadPool one(1);
    ThreadPool two(2);
    ThreadPool three(3);
    ThreadPool eight(8);
    const std::size_t lengths[] = {0, 1, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk, 2 * kChunk + 1,
                                   37 * kChunk + 123, 64 * kChunk};
    for (const std::size_t length : lengths) {
        const Bytes input = mixedData(length, static_cast<std::uint32_t>(length));
        const Bytes alone = deflateToBytes(input, nullptr, kChunk);
        EXPECT_EQ(test::zlibInflate(alone), input) << length;
        EXPECT_EQ(alone, expectedStream(input, kChunk)) << length;
        for (ThreadPool* pool : {&one, &two, &three, &eight})
            EXPECT_EQ(deflateToBytes(input, pool, kChunk), alone) << length << " bytes, " << pool->workers() << " workers";
    }
}

// A stream that is handed its input in pieces of any size, copied or kept, as a conversion lays a
// world out: the same bytes as the whole input at once, on any number of threads, and nothing is
// put out before the first chunk is deflated.
TEST(ParallelDeflate, InputInPiecesGivesTheSameStream) {
    constexpr std::size_t kChunk = 4096;
    ThreadPool two(2);
    ThreadPool three(3);
    ThreadPool eight(8);
    std::mt19937 random(5);
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, kChunk, 5 * kChunk, 37 * kChunk + 123}) {
        const Bytes input = mixedData(length, static_cast<std::uint32_t>(length) + 11);
        const Bytes expected = expectedStream(input, kChunk);
        for (ThreadPool* pool : {static_cast<ThreadPool*>(nullptr), &two, &three, &eight}) {
            Bytes out;
            std::size_t given = 0;
            std::size_t givenAtFirstOutput = 0;
            DeflateStream stream(length, pool, [&](std::span<const std::uint8_t> bytes) {
                if (out.empty()) givenAtFirstOutput = given;
                out.insert(out.end(), bytes.begin(), bytes.end());
            }, kChunk);
            while (given < length) {
                // 1 byte, a little less or more than a chunk, or a few chunks; every third kept.
                const std::size_t sizes[] = {1, kChunk - 1, kChunk + 1, 3 * kChunk, 1 + random() % 700};
                const std::size_t piece = std::min(length - given, sizes[random() % 5]);
                const std::span<const std::uint8_t> bytes(input.data() + given, piece);
                given += piece;
                if (random() % 3 == 0)
                    stream.writeKept(bytes);
                else
                    stream.write(bytes);
            }
            stream.finish();
            const std::string what = std::to_string(length) + " bytes, " + std::to_string(pool ? pool->workers() : 0) + " workers";
            EXPECT_TRUE(out == expected) << what;
            EXPECT_GE(givenAtFirstOutput, std::min(length, kChunk)) << what;
        }
    }
}

// Full-size chunks: below, at and across the chunk boundaries, the same bytes on 1, 2, 3 and 8
// threads as on the calling thread.
TEST(ParallelDeflate, FullSizeChunksGiveTheSameBytesOnAnyNumberOfThreads) {
    ThreadPool one(1);
    ThreadPool two(2);
    ThreadPool three(3);
    ThreadPool eight(8);
    for (const std::size_t length : {kDeflateChunkBytes - 1, kDeflateChunkBytes, kDeflateChunkBytes + 1,
                                     2 * kDeflateChunkBytes, 3 * kDeflateChunkBytes + 7}) {
        const Bytes input = mixedData(length, 7);
        const Bytes alone = deflateToBytes(input, nullptr, kDeflateChunkBytes);
        EXPECT_EQ(test::zlibInflate(alone), input) << length;
        for (ThreadPool* pool : {&one, &two, &three, &eight})
            EXPECT_TRUE(deflateToBytes(input, pool, kDeflateChunkBytes) == alone)
                << length << " bytes, " << pool->workers() << " workers";
    }
}

// Up to one chunk, the stream is what libdeflate's zlib compression writes in one call at the
// level: the chunking adds nothing to a small world.
TEST(ParallelDeflate, OneChunkIsLibdeflatesOwnZlibStream) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(kDeflateLevel), libdeflate_free_compressor);
    const Bytes sample = worldgen::makeSampleWorld();
    for (const Bytes& input : {Bytes{}, Bytes{42}, mixedData(1000, 1), sample, mixedData(kDeflateChunkBytes, 2)}) {
        Bytes oneCall(libdeflate_zlib_compress_bound(c.get(), input.size()));
        oneCall.resize(libdeflate_zlib_compress(c.get(), input.data(), input.size(), oneCall.data(), oneCall.size()));
        ASSERT_FALSE(oneCall.empty());
        EXPECT_TRUE(deflateToBytes(input, nullptr, kDeflateChunkBytes) == oneCall) << input.size() << " bytes";
    }
}

TEST(ParallelDeflate, AppendsBehindWhatTheDestinationHolds) {
    const Bytes input = mixedData(10000, 3);
    ThreadPool pool(2);
    for (ThreadPool* chosen : {static_cast<ThreadPool*>(nullptr), &pool}) {
        MemoryStream out(Bytes{1, 2, 3});
        out.seek(1);  // written at the end whatever the position
        deflateChunked(input, out, chosen, {}, 1000);
        ASSERT_GT(out.size(), 3u);
        EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().begin() + 3), (Bytes{1, 2, 3}));
        EXPECT_EQ(test::zlibInflate(Bytes(out.bytes().begin() + 3, out.bytes().end())), input);
        EXPECT_EQ(Bytes(out.bytes().begin() + 3, out.bytes().end()), expectedStream(input, 1000));
    }
}

// Each chunk starts afresh (libdeflate takes no preset dictionary): data that repeats with a
// period shorter than the window but longer than the chunks cannot be matched across them. The
// same data in one chunk costs a small part of it.
TEST(ParallelDeflate, ChunksAreDeflatedEachOnItsOwn) {
    const Bytes period = mixedData(20000, 11);
    Bytes input;
    for (int i = 0; i < 50; ++i) input.insert(input.end(), period.begin(), period.end());
    const Bytes small = deflateToBytes(input, nullptr, 8192);
    const Bytes whole = deflateToBytes(input, nullptr, kDeflateChunkBytes);
    EXPECT_EQ(test::zlibInflate(small), input);
    EXPECT_EQ(test::zlibInflate(whole), input);
    EXPECT_GT(small.size(), 5 * whole.size()) << small.size() << " against " << whole.size();
}

// The converter's own kind of data, in full-size chunks: within 1 % of zlib level 6 in one stream.
TEST(ParallelDeflate, WorldsStayWithinOnePercentOfZlibLevel6) {
    const std::pair<const char*, Bytes> worlds[] = {
        {"generated", worldgen::makeRandomWorld({.seed = 5, .targetBytes = 6u << 20, .ps2Blocks = 200})},
        {"sample", worldgen::makeSampleWorld()},
    };
    ThreadPool pool(2);
    for (const auto& [name, world] : worlds) {
        const Bytes chunked = deflateToBytes(world, &pool, kDeflateChunkBytes);
        EXPECT_EQ(test::zlibInflate(chunked), world) << name;
        const std::size_t whole = test::zlibDeflate(world, 6).size();
        EXPECT_LT(static_cast<double>(chunked.size()), 1.01 * static_cast<double>(whole))
            << name << ": " << chunked.size() << " against " << whole;
    }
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

// Adler-32 of two pieces joined, against zlib's own combination and the whole input's checksum.
TEST(ParallelDeflate, Adler32CombinesAsZlibDoes) {
    const Bytes data = mixedData(200000, 12);
    const std::pair<std::size_t, std::size_t> splits[] = {{0, 0},      {0, 1},         {1, 0},      {5, 70000},
                                                          {65521, 65521}, {65520, 65522}, {100000, 100000}, {1, 199999}};
    for (const auto& [first, second] : splits) {
        const std::span<const std::uint8_t> a(data.data(), first);
        const std::span<const std::uint8_t> b(data.data() + first, second);
        const std::uint32_t combined = adler32Combine(adler32Of(a), adler32Of(b), second);
        EXPECT_EQ(combined, adler32_combine(adler32Of(a), adler32Of(b), static_cast<z_off_t>(second))) << first << "+" << second;
        EXPECT_EQ(combined, adler32Of(std::span<const std::uint8_t>(data.data(), first + second))) << first << "+" << second;
    }
    // Sums near the modulus, and a length past 2^32.
    for (const std::uint32_t a : {1u, 0xFFF0FFF0u, 0x00010000u, 0xFFF00001u})
        for (const std::uint32_t b : {1u, 0xFFF0FFF0u, 0x12345678u})
            for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{65521}, std::uint64_t{1} << 33})
                EXPECT_EQ(adler32Combine(a, b, length), adler32_combine(a, b, static_cast<z_off_t>(length)))
                    << a << " " << b << " " << length;
}

// The world's compressed bytes, pinned: the converter's output for a world across three chunks
// (generate_world --seed 31 --megabytes 3 --blocks 50). The same digest came from a program of its
// own that joined libdeflate's chunks as the README describes, built apart with other compiler
// flags. A change here is a change of every output (the level, the chunks, the libdeflate source
// or its patch): review it as such before taking new values.
constexpr std::size_t kGeneratedWorldStreamBytes = 2859875;
constexpr const char* kGeneratedWorldStreamSha256 = "cd1de0c82f30ef41bba3f9f8bd2e9869170cdd0f82a91a1c5afe90aacc5ab6e6";

TEST(ParallelDeflate, GeneratedWorldCompressesToItsReviewedDigest) {
    const Bytes world = worldgen::makeRandomWorld({.seed = 31, .targetBytes = 3u << 20, .ps2Blocks = 50});
    ASSERT_GT(world.size(), 2 * kDeflateChunkBytes);
    const Bytes stream = deflateToBytes(world, nullptr, kDeflateChunkBytes);
    EXPECT_EQ(test::zlibInflate(stream), world);
    EXPECT_EQ(stream.size(), kGeneratedWorldStreamBytes);
    EXPECT_EQ(test::sha256Hex(stream), kGeneratedWorldStreamSha256);
}

// Where each world is compressed: on the pool only from 2 workers and kMinWorldBytesForThreads.
TEST(CompressionPlace, PoolOnlyForLargeWorldsAndSeveralWorkers) {
    constexpr std::size_t kSmall = kMinWorldBytesForThreads - 1;
    constexpr std::size_t kLarge = kMinWorldBytesForThreads;
    struct Case {
        std::size_t worldBytes;
        unsigned workers;
        bool onPool;
    };
    const Case cases[] = {
        {kLarge, 0, false}, {kLarge, 1, false}, {kLarge, 2, true}, {kLarge, 3, true},   {kLarge, 256, true},
        {kSmall, 16, false}, {0, 16, false},    {kSmall, 1, false}, {100u << 20, 1, false}, {100u << 20, 8, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compressesOnPool(c.worldBytes, c.workers), c.onPool) << c.worldBytes << " bytes, " << c.workers << " workers";
}

// The zlib stream of the container that the converter writes for `world` (ContainerStream), given
// `pool`.
Bytes containerPayload(const Bytes& world, ThreadPool* pool) {
    const Bytes file = worldgen::containerOf(world, pool);
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(kContainerHeaderBytes), file.end());
}

// Whatever the pool, the world compresses to the same bytes, which zlib reads; a small world starts
// no thread, a large one starts the pool's.
TEST(CompressionPlace, ContainerGivesOneStreamAndNoThreadForSmallWorlds) {
    ThreadPool pool(4);
    const Bytes small = mixedData(kMinWorldBytesForThreads - 1, 21);
    EXPECT_EQ(test::zlibInflate(containerPayload(small, &pool)), small);
    EXPECT_EQ(pool.startedThreads(), 0u);

    const Bytes large = mixedData(kMinWorldBytesForThreads + 5, 22);
    std::vector<Bytes> outputs;
    for (ThreadPool* chosen : {static_cast<ThreadPool*>(nullptr), &pool}) outputs.push_back(containerPayload(large, chosen));
    EXPECT_EQ(test::zlibInflate(outputs[0]), large);
    EXPECT_TRUE(outputs[1] == outputs[0]);
    EXPECT_EQ(pool.startedThreads(), 4u);
}

}  // namespace
}  // namespace bsp
