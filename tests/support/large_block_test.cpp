#include "support/large_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/byte_buffer.h"

namespace bsp {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

void fill(std::uint8_t* data, std::size_t count, std::uint8_t seed) {
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
}

bool holds(const std::uint8_t* data, std::size_t count, std::uint8_t seed) {
    for (std::size_t i = 0; i < count; ++i)
        if (data[i] != static_cast<std::uint8_t>(seed + i * 7)) return false;
    return true;
}

TEST(LargeBlockPool, TheNextBlockTakesTheLargerReleasedOneInPlace) {
    LargeBlockPool pool(true);
    LargeBlock small = pool.take(9 * kMiB);
    LargeBlock large = pool.take(16 * kMiB);
    ASSERT_NE(small.data, large.data);
    std::memset(large.data, 1, large.capacity);  // usable to its last byte
    std::uint8_t* const largeData = large.data;
    pool.giveBack(large);
    pool.giveBack(small);  // the smaller goes back to the system

    // Taken again and grown past its capacity: the same pages, no move.
    LargeBlock next = pool.take(40 * kMiB);
    EXPECT_EQ(next.data, largeData);
    EXPECT_GE(next.capacity, 40 * kMiB);
    std::memset(next.data, 2, next.capacity);

    // Nothing is kept while the block is out: the one after is new.
    LargeBlock other = pool.take(9 * kMiB);
    EXPECT_NE(other.data, largeData);
    pool.giveBack(other);
    pool.giveBack(next);
}

TEST(LargeBlock, GrowsInPlaceWithinItsReservationAndMovesPastIt) {
    LargeBlockPool pool(false);
    LargeBlock block = pool.take(9 * kMiB);
    ASSERT_GE(block.reserved, kMinimumReservation);
    fill(block.data, block.capacity, 3);
    std::uint8_t* const start = block.data;

    growLargeBlock(block, 9 * kMiB, 64 * kMiB);
    EXPECT_EQ(block.data, start);
    EXPECT_GE(block.capacity, 64 * kMiB);
    EXPECT_TRUE(holds(block.data, 9 * kMiB, 3));
    block.data[block.capacity - 1] = 1;

    // Past the reservation the block moves, and only the bytes asked for come along.
    const std::size_t past = block.reserved + 1;
    growLargeBlock(block, 5 * kMiB, past);
    EXPECT_NE(block.data, start);
    EXPECT_GE(block.capacity, past);
    EXPECT_TRUE(holds(block.data, 5 * kMiB, 3));
    block.data[past - 1] = 1;
    pool.giveBack(block);
}

TEST(ByteBuffer, KeepsItsBytesWhenItGrowsIntoALargeBlockAndWithinIt) {
    ByteBuffer buffer;
    buffer.resizeUninitialized(1024);
    fill(buffer.data(), buffer.size(), 5);

    buffer.resize(bsp::kLargeBufferBytes + 1);  // from the C heap into a large block
    EXPECT_TRUE(holds(buffer.data(), 1024, 5));
    const std::vector<std::uint8_t> zeros(bsp::kLargeBufferBytes + 1 - 1024, 0);
    EXPECT_EQ(std::memcmp(buffer.data() + 1024, zeros.data(), zeros.size()), 0);

    fill(buffer.data(), buffer.size(), 9);
    buffer.resize(3 * bsp::kLargeBufferBytes);
    EXPECT_TRUE(holds(buffer.data(), bsp::kLargeBufferBytes + 1, 9));
    EXPECT_EQ(buffer.data()[3 * bsp::kLargeBufferBytes - 1], 0);

    ByteBuffer moved(std::move(buffer));
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_TRUE(holds(moved.data(), bsp::kLargeBufferBytes + 1, 9));
    moved.clear();
    EXPECT_EQ(moved.capacity(), 0u);
}

}  // namespace
}  // namespace bsp
