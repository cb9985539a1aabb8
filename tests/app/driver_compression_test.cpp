#include "app/driver.h"

#include <gtest/gtest.h>

#include "app/progress_display.h"
#include "bspconvert/bspconvert.h"
#include "common/test_support.h"
#include "container/world_compression.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Conversion {
    std::string console;
    Bytes container;
};

Conversion convert(const Bytes& file, bool interactive, ThreadPool* pool) {
    test::CapturedOutput out;
    Console console(out.file(), nullptr, interactive);
    SectionMesh mesh;
    const FileConversion converted = convertShowingProgress(MemoryStream(file), console, mesh, pool);
    console.flush();
    const auto bytes = converted.container.bytes();
    return {out.text(), Bytes(bytes.begin(), bytes.end())};
}

Bytes worldOf(const Bytes& container) { return test::zlibInflate(Bytes(container.begin() + 8, container.end())); }

// A world large enough to be compressed on the pool's workers, given two or more of them.
TEST(DriverCompression, PoolAndConsoleChangeNeitherTheBytesNorRedirectedOutput) {
    const Bytes file = worldgen::makeRandomWorld({.seed = 3, .targetBytes = 5u << 20, .ps2Blocks = 100});

    const Conversion alone = convert(file, false, nullptr);
    ASSERT_GE(worldOf(alone.container).size(), kMinWorldBytesForThreads);
    for (const unsigned workers : {1u, 2u, 3u, 8u}) {
        ThreadPool pool(workers);
        const Conversion onPool = convert(file, false, &pool);
        EXPECT_EQ(onPool.console, alone.console) << workers << " workers";
        EXPECT_TRUE(onPool.container == alone.container) << workers << " workers";
        EXPECT_EQ(pool.startedThreads(), workers == 1 ? 0u : workers);
    }
    ASSERT_TRUE(alone.console.ends_with(compressingLineText()));
    EXPECT_EQ(alone.console.find("Compressing"), alone.console.size() - compressingLineText().size());  // once

    // On a console the share compressed shows, from what the chunks compressed during the scan
    // have done, never going back, and the plain line ends it.
    ThreadPool pool(3);
    const Conversion shown = convert(file, true, &pool);
    EXPECT_TRUE(shown.container == alone.container);
    const std::string scan = alone.console.substr(0, alone.console.size() - compressingLineText().size());
    ASSERT_TRUE(shown.console.starts_with(scan + compressingLineText()));
    ASSERT_TRUE(shown.console.ends_with(compressingLineText(100) + compressingLineText()));
    const std::size_t lineBytes = compressingLineText().size();
    const std::string shares = shown.console.substr(scan.size() + lineBytes);
    ASSERT_EQ(shares.size() % lineBytes, 0u);
    int previous = -1;
    for (std::size_t at = 0; at + lineBytes < shares.size(); at += lineBytes) {
        const std::string line = shares.substr(at, lineBytes);
        int percent = -1;
        for (int p = 0; p <= 100 && percent < 0; ++p)
            if (line == compressingLineText(static_cast<unsigned>(p))) percent = p;
        ASSERT_GE(percent, 0) << line;
        EXPECT_GT(percent, previous) << line;
        previous = percent;
    }
}

// The library's entry point gives the program's bytes, whatever number of threads it is given.
TEST(DriverCompression, LibraryGivesTheProgramsBytesWithAnyNumberOfThreads) {
    const Bytes file = worldgen::makeRandomWorld({.seed = 4, .targetBytes = 5u << 20, .ps2Blocks = 80});
    const Conversion program = convert(file, false, nullptr);
    for (const unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
        const bspconvert::Conversion converted = bspconvert::convertFile(file, {.threads = threads, .onProgress = {}});
        EXPECT_TRUE(converted.container == program.container) << threads << " threads";
    }
}

}  // namespace
}  // namespace bsp
