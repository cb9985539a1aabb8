#include "app/progress_display.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "container/container.h"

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

// A world large enough for chunks, compressed as the driver does it, on each kind of console.
std::string consoleTextOfCompression(bool interactive) {
    std::vector<std::uint8_t> world(3 * kDeflateChunkBytes + 100);
    for (std::size_t i = 0; i < world.size(); ++i) world[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    test::CapturedOutput out;
    Console console(out.file(), nullptr, interactive);
    ProgressDisplay display(console);
    display.show({bspconvert::Progress::Stage::CompressionBegins, 0, 0, 0});
    CompressionSettings settings{nullptr, [&display](unsigned percent) {
                                     display.show({bspconvert::Progress::Stage::Compressing, 0, 0, percent});
                                 }};
    // The chunks on the calling thread, as a run with one worker compresses them.
    MemoryStream packed;
    compressWorld(MemoryStream(world), packed, settings);
    display.finish();
    console.flush();
    return out.text();
}

TEST(ProgressDisplay, ConsoleSeesThePercentagesInPlaceRedirectedOutputThePlainLineOnly) {
    EXPECT_EQ(consoleTextOfCompression(false), kPlain);

    // 3 whole chunks and 100 bytes: 0 %, then each chunk's share, then the plain line again.
    const std::string expected = kPlain + compressingLineText(0) + compressingLineText(33) +
                                 compressingLineText(66) + compressingLineText(99) + compressingLineText(100) + kPlain;
    EXPECT_EQ(consoleTextOfCompression(true), expected);
}

}  // namespace
}  // namespace bsp
