/*
 * Checks the container format in both directions and the codec calls underneath it. Files from the
 * converter's writer are read back with plain zlib as well as with readContainer, and files built
 * by hand with plain zlib are given to the reader, so an error shared by writer and reader would
 * still show. The damage tests change or cut a good file and go through readError, which turns the
 * thrown ConvertError into a value to compare.
 */
#include "container/container.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "worldgen/container_file.h"
#include "container/parallel_deflate.h"
#include "container/stream_codec.h"
#include "support/errors.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const MemoryStream& s) { return Bytes(s.bytes().begin(), s.bytes().end()); }

Bytes sampleWorld(std::size_t length) {
    // The shifted term keeps the pattern from repeating every 256 bytes: index 0 gives 0, index
    // 256 gives 2.
    Bytes world(length);
    for (std::size_t i = 0; i < length; ++i) world[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
    return world;
}

// The container as the converter writes it: the whole world handed over at once.
Bytes containerFromWriter(const Bytes& world) { return worldgen::containerOf(world, nullptr); }

// Reads a container file and returns the world, or rethrows the error.
Bytes readBack(const Bytes& file) {
    MemoryStream fileStream(file);
    MemoryStream world;
    readContainer(fileStream, world);
    return bytesOf(world);
}

ConvertError readError(const Bytes& file) {
    try {
        readBack(file);
    } catch (const ConvertError& error) {
        return error;
    }
    // ADD_FAILURE records the failure but does not return, so a value is still needed. Its
    // StreamRead kind differs from the CompressedData that the callers expect.
    ADD_FAILURE() << "container of " << file.size() << " bytes was accepted";
    return ConvertError(ErrorKind::StreamRead, "");
}

// The zlib header names deflate with a 32 KiB window and libdeflate's level class ("fast" for
// level 5); its check bits make CMF * 256 + FLG a multiple of 31 (RFC 1950).
TEST(Container, WriterProducesHeaderAndOneZlibStream) {
    // The lengths include an empty world, a single byte, and one byte more than two full chunks,
    // which leaves a last chunk of one byte.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, std::size_t{300000},
                               2 * kDeflateChunkBytes + 1}) {
        const Bytes world = sampleWorld(length);
        const Bytes file = containerFromWriter(world);
        // Eight container bytes and the two zlib header bytes must be there before they are
        // indexed below, hence ASSERT and not EXPECT.
        ASSERT_GE(file.size(), 10u);
        EXPECT_EQ(loadU32(file.data()), fourCC("YVRK"));
        EXPECT_EQ(loadU32(file.data() + 4), length);
        EXPECT_EQ(file[8], 0x78);
        EXPECT_EQ(file[9], 0x5E);
        // 0x78 * 256 + 0x5E is 30814, which is 31 * 994.
        EXPECT_EQ((file[8] * 256 + file[9]) % 31, 0);
        EXPECT_EQ(file[9] >> 6, 1);  // FLEVEL 1
        // Any zlib reads the payload back to the world.
        EXPECT_EQ(test::zlibInflate(Bytes(file.begin() + 8, file.end())), world);
        EXPECT_EQ(readBack(file), world);
    }
}

TEST(Container, SizeFieldIsNeverTrusted) {
    const Bytes world = sampleWorld(5000);
    Bytes file = test::containerOf(world);
    // Only the size field changes, first to less than the 5000 bytes of the world and then to the
    // largest value it can hold; the payload stays intact and must still decide the result.
    storeU32(file.data() + 4, 12);
    EXPECT_EQ(readBack(file), world);
    storeU32(file.data() + 4, 0xFFFFFFFF);
    EXPECT_EQ(readBack(file), world);
}

TEST(Container, BytesAfterTheZlibStreamAreIgnored) {
    const Bytes world = sampleWorld(3000);
    Bytes file = test::containerOf(world);
    file.insert(file.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(readBack(file), world);
}

TEST(Container, EveryTruncationIsReportedAsSuch) {
    const Bytes world = sampleWorld(20000);
    const Bytes file = test::containerOf(world);
    // Covers the empty file up to the file without its last byte. A length of exactly 8 is a whole
    // header with no payload, so it belongs to the second branch.
    for (std::size_t length = 0; length < file.size(); ++length) {
        const ConvertError error = readError(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        if (length < 8) {
            EXPECT_EQ(error.kind(), ErrorKind::CompressedData) << length;
            EXPECT_EQ(std::string(error.what()), "the container is truncated: it is " + std::to_string(length) +
                                                     " bytes long, shorter than its 8-byte header");
        } else {
            EXPECT_EQ(error.kind(), ErrorKind::CompressedData) << length;
            EXPECT_NE(std::string(error.what()).find("truncated"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(readBack(file), world);
}

TEST(Container, CorruptPayloadsFailWithError) {
    const Bytes world = sampleWorld(4000);
    const Bytes good = test::containerOf(world);
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    // Offsets count from the start of the file, so 8 and 9 are the two zlib header bytes. The last
    // case flips every bit of the final byte, which makes it differ from the good one whatever
    // that was.
    const Case cases[] = {
        {"not a zlib header", 8, 0x00},
        {"preset dictionary flag", 9, 0xBB},  // 0x78 0xBB: FDICT set, check bits valid
        {"broken Adler-32 trailer", good.size() - 1, static_cast<std::uint8_t>(good.back() ^ 0xFF)},
    };
    for (const Case& c : cases) {
        Bytes file = good;
        file[c.offset] = c.value;
        const ConvertError error = readError(file);
        EXPECT_EQ(error.kind(), ErrorKind::CompressedData) << c.what;
        // rfind with start position 0 can match only at the beginning, so this asks whether the
        // message starts with "Error".
        EXPECT_EQ(std::string(error.what()).rfind("Error", 0), 0u) << c.what << ": " << error.what();
    }
}

TEST(Codec, InflatingStopsAtTheSizeBound) {
    const Bytes world(10000, 0);
    const Bytes payload = test::zlibDeflate(world);
    MemoryStream fits;
    // The bound is inclusive: a world of exactly 10000 bytes passes at 10000 and fails at 9999,
    // one byte short.
    EXPECT_NO_THROW(inflateAll(payload, fits, 10000));
    EXPECT_EQ(fits.size(), 10000u);
    MemoryStream tooLarge;
    try {
        inflateAll(payload, tooLarge, 9999);
        FAIL() << "inflating past the bound must fail";
    } catch (const ConvertError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::CompressedData);
        EXPECT_STREQ(error.what(), "the compressed world inflates to more than 9999 bytes");
    }
}

TEST(Codec, CompressionAppendsOneZlibStreamWhateverThePosition) {
    const Bytes world = sampleWorld(2000);
    MemoryStream packed(Bytes{0xAA, 0xBB});
    // The position is put in front of the two existing bytes. Were the output written at the
    // position, 0xAA would be overwritten; instead the zlib stream starts at offset 2 and the
    // position ends up at the end.
    packed.seek(0);
    deflateChunked(world, packed, nullptr);
    EXPECT_EQ(packed.bytes()[0], 0xAA);
    EXPECT_EQ(packed.position(), static_cast<std::int64_t>(packed.size()));
    const Bytes zlibData(packed.bytes().begin() + 2, packed.bytes().end());
    EXPECT_EQ(test::zlibInflate(zlibData), world);
    MemoryStream unpacked;
    inflateAll(zlibData, unpacked);
    EXPECT_EQ(bytesOf(unpacked), world);
}

}  // namespace
}  // namespace bsp
