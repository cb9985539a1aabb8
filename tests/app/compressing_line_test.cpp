#include "app/compressing_line.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "container/container.h"

namespace bsp {
namespace {

const std::string kPlain = "Compressing file..." + std::string(49, ' ') + "\r";

TEST(CompressingLine, TextKeepsTheWidthOfThePlainLine) {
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
    CompressingLine line(console);
    CompressionSettings settings{nullptr, line.progress()};
    // Chunks on the calling thread, as a run without libdeflate or with many cores does it.
    MemoryStream packed;
    compressWorldAs({CompressionMethod::ZlibChunked, false}, MemoryStream(world), packed, settings);
    line.finish();
    console.flush();
    return out.text();
}

TEST(CompressingLine, ConsoleSeesThePercentagesInPlaceRedirectedOutputThePlainLineOnly) {
    EXPECT_EQ(consoleTextOfCompression(false), kPlain);

    // 3 whole chunks and 100 bytes: 0 %, then each chunk's share, then the plain line again.
    const std::string expected = kPlain + compressingLineText(0) + compressingLineText(33) +
                                 compressingLineText(66) + compressingLineText(99) + compressingLineText(100) + kPlain;
    EXPECT_EQ(consoleTextOfCompression(true), expected);
}

}  // namespace
}  // namespace bsp
