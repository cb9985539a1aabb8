#include "support/memory_stream.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "support/errors.h"

namespace bsp {
namespace {

MemoryStream streamOf(std::vector<std::uint8_t> bytes) { return MemoryStream(std::move(bytes)); }

TEST(MemoryStream, ShortReadCopiesWhatIsThereThenFails) {
    MemoryStream s = streamOf({1, 2, 3, 4, 5});
    std::uint8_t buffer[8] = {};
    s.seek(3);
    EXPECT_THROW(s.readExact(buffer, 8), ConvertError);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(s.position(), 5);
    EXPECT_THROW(s.readExact(buffer, 4), ConvertError);
    EXPECT_EQ(s.position(), 5);
    s.seek(100);  // past the end is allowed
    EXPECT_THROW(s.readExact(buffer, 4), ConvertError);
    EXPECT_EQ(s.position(), 100);
    s.seek(-4);
    buffer[0] = 0;
    EXPECT_THROW(s.readExact(buffer, 4), ConvertError);
    EXPECT_EQ(s.position(), -4);
    EXPECT_EQ(buffer[0], 0);
}

TEST(MemoryStream, ReadExactFailsUnlessEveryByteIsThere) {
    MemoryStream s = streamOf({1, 2, 3});
    std::uint8_t buffer[4] = {};
    s.seek(10);
    EXPECT_NO_THROW(s.readExact(buffer, 0));  // nothing asked, nothing checked
    s.seek(1);
    EXPECT_NO_THROW(s.readExact(buffer, 2));
    EXPECT_EQ(buffer[1], 3);
    s.seek(1);
    try {
        s.readExact(buffer, 3);
        FAIL() << "a short read must fail";
    } catch (const ConvertError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::StreamRead);
        EXPECT_STREQ(error.what(), "Stream read error");
    }
    s.seek(0);
    EXPECT_THROW(s.readExact(buffer, -1), ConvertError);
}

TEST(MemoryStream, WritePastTheEndGrowsWithZeroGap) {
    MemoryStream s = streamOf({9});
    s.seek(3);
    const std::uint8_t data[] = {7, 8};
    s.write(data, 2);
    EXPECT_EQ(s.position(), 5);
    EXPECT_EQ(std::vector<std::uint8_t>(s.bytes().begin(), s.bytes().end()),
              (std::vector<std::uint8_t>{9, 0, 0, 7, 8}));
    s.seek(1);
    s.write(data, 1);
    EXPECT_EQ(s.size(), 5u);  // overwriting inside does not grow
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.position(), 0);
}

TEST(MemoryStream, AppendingInPlaceGoesToTheEndWhateverThePosition) {
    MemoryStream s = streamOf({1, 2, 3});
    s.seek(1);
    std::uint8_t* room = s.beginAppend(8);
    room[0] = 4;
    room[1] = 5;
    s.endAppend(2);
    EXPECT_EQ(std::vector<std::uint8_t>(s.bytes().begin(), s.bytes().end()), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(s.position(), 5);
}

}  // namespace
}  // namespace bsp
