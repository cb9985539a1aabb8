#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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
    std::size_t threads = 0;  // the most threads the process had while the container came
};

// The threads of this process, as Linux lists them.
std::size_t threadsOfThisProcess() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The conversion as the driver runs it for one file, on `threads` workers.
Conversion convert(const Bytes& file, bool interactive, unsigned threads) {
    test::CapturedOutput out;
    Console console(out.file(), nullptr, interactive);
    bspconvert::ByteBuffer image;
    image.append(file.data(), file.size());
    Conversion result;
    convertOnConsole(std::move(image), console, threads, [&result](std::span<const std::uint8_t> bytes) {
        result.container.insert(result.container.end(), bytes.begin(), bytes.end());
        result.threads = std::max(result.threads, threadsOfThisProcess());
    });
    console.flush();
    result.console = out.text();
    return result;
}

Bytes worldOf(const Bytes& container) { return test::zlibInflate(Bytes(container.begin() + 8, container.end())); }

// A world large enough to be compressed on the pool's workers, given two or more of them.
TEST(DriverCompression, PoolAndConsoleChangeNeitherTheBytesNorRedirectedOutput) {
    const Bytes file = worldgen::makeRandomWorld({.seed = 3, .targetBytes = 5u << 20, .ps2Blocks = 100});

    const std::size_t threadsBefore = threadsOfThisProcess();
    const Conversion alone = convert(file, false, 1);
    ASSERT_GE(worldOf(alone.container).size(), kMinWorldBytesForThreads);
    // One worker is the calling thread itself; from two on, each worker is a thread of its own.
    EXPECT_EQ(alone.threads, threadsBefore);
    for (const unsigned workers : {2u, 3u, 8u}) {
        const Conversion onPool = convert(file, false, workers);
        EXPECT_EQ(onPool.console, alone.console) << workers << " workers";
        EXPECT_TRUE(onPool.container == alone.container) << workers << " workers";
        EXPECT_EQ(onPool.threads, threadsBefore + workers) << workers << " workers";
    }
    ASSERT_TRUE(alone.console.ends_with(compressingLineText()));
    EXPECT_EQ(alone.console.find("Compressing"), alone.console.size() - compressingLineText().size());  // once

    // On a console the share compressed shows, from what the chunks compressed during the scan
    // have done, never going back, and the plain line ends it.
    const Conversion shown = convert(file, true, 3);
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
    const Conversion program = convert(file, false, 1);
    for (const unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
        const bspconvert::Options options{.threads = threads, .onProgress = {}, .sink = {}};
        const bspconvert::Conversion converted = bspconvert::convert(file, options);
        EXPECT_TRUE(converted.container == program.container) << threads << " threads";
    }
}

}  // namespace
}  // namespace bsp
