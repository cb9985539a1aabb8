#include "app/driver.h"

#include <gtest/gtest.h>

#include "app/progress_display.h"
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

// A world large enough to be compressed on the pool's workers, given three of them.
TEST(DriverCompression, PoolAndConsoleChangeNeitherTheWorldNorRedirectedOutput) {
    const Bytes file = worldgen::makeRandomWorld({.seed = 3, .targetBytes = 5u << 20, .ps2Blocks = 100});
    ThreadPool pool(3);

    const Conversion alone = convert(file, false, nullptr);
    const Conversion onPool = convert(file, false, &pool);
    EXPECT_EQ(onPool.console, alone.console);
    EXPECT_EQ(worldOf(onPool.container), worldOf(alone.container));
    EXPECT_EQ(Bytes(onPool.container.begin(), onPool.container.begin() + 8),
              Bytes(alone.container.begin(), alone.container.begin() + 8));
    ASSERT_TRUE(alone.console.ends_with(compressingLineText()));
    EXPECT_EQ(alone.console.find("Compressing"), alone.console.size() - compressingLineText().size());  // once

    // On a console the chunks' progress shows, and the plain line ends it.
    ASSERT_GE(worldOf(alone.container).size(), kMinWorldBytesForThreads);
    const Conversion shown = convert(file, true, &pool);
    EXPECT_EQ(shown.container, onPool.container);
    const std::string scan = alone.console.substr(0, alone.console.size() - compressingLineText().size());
    ASSERT_TRUE(shown.console.starts_with(scan + compressingLineText() + compressingLineText(0)));
    EXPECT_TRUE(shown.console.ends_with(compressingLineText(100) + compressingLineText()));
}

}  // namespace
}  // namespace bsp
