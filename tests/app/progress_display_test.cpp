#include "app/progress_display.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/conversion_paths.h"
#include "common/test_support.h"
#include "container/container.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/world_builder.h"

namespace bsp {
namespace {

const std::string kPlain = "Compressing file..." + std::string(49, ' ') + "\r";

TEST(ProgressDisplay, ProcessingLineShowsTheShareInThreeColumns) {
    EXPECT_EQ(processingLineText(0), "Processing:   0 % complete\r");
    EXPECT_EQ(processingLineText(42), "Processing:  42 % complete\r");
    EXPECT_EQ(processingLineText(100), "Processing: 100 % complete\r");
}

TEST(ProgressDisplay, CompressingLineKeepsTheWidthOfThePlainLine) {
    EXPECT_EQ(compressingLineText(), kPlain);
    EXPECT_EQ(compressingLineText(0), "Compressing file...   0%" + std::string(44, ' ') + "\r");
    EXPECT_EQ(compressingLineText(42), "Compressing file...  42%" + std::string(44, ' ') + "\r");
    EXPECT_EQ(compressingLineText(100), "Compressing file... 100%" + std::string(44, ' ') + "\r");
}

// A world of one slot naming one PS2 block, with 3 MiB of filler behind it: large enough for
// chunks. With `blockSizeOverride`, the block's stated size is too short for what its decode reads,
// so that the world is converted in place before it is compressed; otherwise it is streamed into
// the container while it is converted.
std::vector<std::uint8_t> worldOfOneBlock(std::optional<std::uint16_t> blockSizeOverride) {
    worldgen::Ps2BlockSpec spec;
    spec.materials.resize(1);
    spec.materials[0].packets = {worldgen::makeStripPacket(6, 1)};
    spec.blockSizeOverride = blockSizeOverride;
    worldgen::GeneratedWorld image;
    const std::uint32_t block = image.append(worldgen::buildPs2Block(spec));
    std::vector<std::uint8_t> filler(3 * kDeflateChunkBytes);
    for (std::size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    image.append(filler);
    const std::uint32_t slots[] = {image.appendRecord(block)};
    image.appendTable(slots);
    return image.bytes;
}

struct ConsoleText {
    std::string text;
    std::uint64_t worldBytes = 0;  // the converted world's length
};

// The world converted and compressed as the program does it, one worker, on each kind of console.
ConsoleText consoleTextOfConversion(const std::vector<std::uint8_t>& world, bool interactive) {
    test::CapturedOutput out;
    Console console(out.file(), nullptr, interactive);
    ProgressDisplay display(console);
    std::uint64_t containerBytes = 0;
    const bspconvert::Conversion converted = bspconvert::convert(
        world, {.threads = 1,
                .onProgress = [&display](const bspconvert::Progress& progress) { display.show(progress); },
                .sink = [&containerBytes](std::span<const std::uint8_t> bytes) { containerBytes += bytes.size(); }});
    EXPECT_GT(containerBytes, kContainerHeaderBytes);
    display.finish();
    console.flush();
    return {out.text(), converted.worldBytes};
}

TEST(ProgressDisplay, ConsoleSeesThePercentagesInPlaceRedirectedOutputThePlainLineOnly) {
    struct Case {
        const char* what;
        std::optional<std::uint16_t> blockSizeOverride;
        bool streamed;
    };
    const Case cases[] = {{"streamed into the container", std::nullopt, true},
                          {"converted in place, then compressed", std::uint16_t{0x50}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> world = worldOfOneBlock(c.blockSizeOverride);
        const test::PathOutcome path = test::convertIntoSink(world);
        ASSERT_TRUE(path.conversion);
        ASSERT_EQ(path.conversion->streamed, c.streamed);

        // One slot: its progress line, then the plain line of the compression.
        const std::string scan = processingLineText(0) + kPlain;
        const ConsoleText redirected = consoleTextOfConversion(world, false);
        EXPECT_EQ(redirected.text, scan);

        // 3 whole chunks and the rest. One worker compresses each chunk on the calling thread as
        // soon as it is given whole (the last one too: the world's length is known): a world
        // streamed into the container is all compressed when the compression is shown, so 100 %
        // shows at once; one converted in place shows 0 %, each whole chunk's share as it
        // completes, then 100 %. The plain line ends both.
        const ConsoleText shown = consoleTextOfConversion(world, true);
        const std::uint64_t chunks = shown.worldBytes / kDeflateChunkBytes;
        ASSERT_EQ(chunks, 3u);
        ASSERT_NE(shown.worldBytes % kDeflateChunkBytes, 0u);
        std::string expected = scan;
        if (!c.streamed)
            for (std::uint64_t done = 0; done <= chunks; ++done)
                expected += compressingLineText(static_cast<unsigned>(done * kDeflateChunkBytes * 100 / shown.worldBytes));
        expected += compressingLineText(100) + kPlain;
        EXPECT_EQ(shown.text, expected);
    }
}

}  // namespace
}  // namespace bsp
