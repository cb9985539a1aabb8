/*
 * Checks the listing of a world's blocks on worlds built in memory, for PS2 and PC blocks, damaged
 * blocks and worlds that cannot be listed. The tests lay out blocks, records and a slot table,
 * take the inventory, and hand the blocks to expectBlocks() along with the expected ones in offset
 * order. A damaged block stays in the list with an error and zero counts, whereas a truncated
 * world makes the whole call throw.
 */
#include "inspect/world_inventory.h"

#include <gtest/gtest.h>

#include <climits>

#include "inspect/inspect_fixtures.h"
#include "common/layout_world.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "world/pc_geometry.h"
#include "worldgen/sample_world.h"
#include "worldgen/world_builder.h"

namespace bsp {
namespace {

using test::Bytes;

// The offset is not a member: expectBlocks() checks only that offsets rise, so one list serves for
// a world before and after conversion.
struct Expected {
    std::vector<std::int32_t> slots;
    BlockForm form;
    std::uint64_t materials, vertices, triangles;
    std::string error = {};  // a part of the error; empty when the block decodes
};

// An ASSERT in here leaves only this function, and the calling test goes on with its own checks.
// The size is asserted because the loop indexes both lists together.
void expectBlocks(const WorldInventory& inventory, const std::vector<Expected>& expected) {
    ASSERT_EQ(inventory.blocks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        const InventoryBlock& block = inventory.blocks[i];
        if (i > 0) {
            // Strictly less, so a block that was listed twice would fail here as well as one out
            // of order.
            EXPECT_LT(inventory.blocks[i - 1].offset, block.offset);
        }
        EXPECT_EQ(block.slots, expected[i].slots);
        EXPECT_EQ(block.form, expected[i].form);
        EXPECT_EQ(block.materials, expected[i].materials);
        EXPECT_EQ(block.vertices, expected[i].vertices);
        EXPECT_EQ(block.triangles, expected[i].triangles);
        if (expected[i].error.empty()) {
            // The streamed message is evaluated only when the expectation fails, which is just
            // when there is an error to dereference.
            EXPECT_FALSE(block.error) << *block.error;
        } else {
            ASSERT_TRUE(block.error);
            EXPECT_NE(block.error->find(expected[i].error), std::string::npos) << *block.error;
        }
    }
}

// The sample world's blocks, shared ones once with every slot that reaches them; strips of n
// distinct positions give n - 2 triangles. The converted world holds the same geometry in PC form.
TEST(WorldInventory, SampleWorldBeforeAndAfterConversion) {
    // The second block sums to 180 vertices and 168 triangles over its six packets, each packet
    // giving two triangles fewer than its vertices. The blocks account for slots 0, 2, 3, 4, 5 and
    // 7 of the eight, which leaves 1 and 6 as the two other entries.
    const Bytes world = worldgen::makeSampleWorld();
    const std::vector<Expected> ps2 = {
        {{0, 3}, BlockForm::Ps2, 1, 5, 3},
        {{2, 4}, BlockForm::Ps2, 3, 12 + 7 + 30 + 3 + 64 + 64, 10 + 5 + 28 + 1 + 62 + 62},
        {{5}, BlockForm::Ps2, 2, 9 + 4, 7 + 2},
        {{7}, BlockForm::Ps2, 1, 200, 198},
    };
    const WorldInventory before = takeInventory(MemoryStream(world));
    expectBlocks(before, ps2);
    EXPECT_EQ(before.worldBytes, world.size());
    EXPECT_EQ(before.entryCount, 8);
    EXPECT_EQ(before.otherEntries, 2u);
    EXPECT_EQ(before.entriesPastEnd, 0u);
    EXPECT_EQ(before.blockCount(BlockForm::Ps2), 4u);
    EXPECT_EQ(before.vertexTotal(), 5u + 180 + 13 + 200);
    EXPECT_EQ(before.triangleTotal(), 3u + 168 + 9 + 198);

    std::vector<Expected> pc = ps2;
    // Only the form may differ after conversion; slots, counts and order are expected unchanged.
    for (Expected& block : pc) block.form = BlockForm::Pc;
    const WorldInventory after = takeInventory(MemoryStream(test::convertedWorld(world)));
    expectBlocks(after, pc);
    EXPECT_EQ(after.otherEntries, 2u);
    EXPECT_EQ(after.blockCount(BlockForm::Ps2), 0u);
    EXPECT_NE(after.blocks[3].offset, before.blocks[3].offset);  // the blocks have moved
}

TEST(WorldInventory, BadSharedAndUnreachableBlocks) {
    worldgen::GeneratedWorld image;
    const std::uint32_t good = image.append(test::stripBlock(3, {6}));
    worldgen::Ps2BlockSpec negative = test::stripBlockSpec(4, {5});
    negative.materials[0].packets[0].countOverride = -2;
    const std::uint32_t bad = image.append(worldgen::buildPs2Block(negative));
    worldgen::Ps2BlockSpec overflowing = test::stripBlockSpec(5, {4});
    // Whatever the sign of a coordinate, x or y lands beyond the largest f32.
    overflowing.positionScaleBits = {worldgen::f32Bits(3.4e38f), worldgen::f32Bits(-3.4e38f), 0};
    overflowing.positionOffsetBits = {worldgen::f32Bits(3.4e38f), worldgen::f32Bits(3.4e38f), 0};
    const std::uint32_t overflow = image.append(worldgen::buildPs2Block(overflowing));
    // An inner world with a single strip of 5 vertices is converted to get a genuine PC block,
    // which is then damaged and appended to the outer image.
    Bytes damagedPc = test::convertedWorld([] {
        worldgen::GeneratedWorld inner;
        const std::uint32_t block = inner.append(test::stripBlock(6, {5}));
        const std::uint32_t slots[] = {inner.appendRecord(block)};
        inner.appendTable(slots);
        return inner.bytes;
    }());
    // The PC block of that world, with one index naming a vertex that is not there.
    damagedPc.erase(damagedPc.begin(), damagedPc.begin() + 32);
    // With the 32 bytes of the world header erased, the block starts at 0. The write replaces the
    // second u16 after the one material record; vertices 0 to 4 exist, so the value 5 is the first
    // one out of range.
    storeU16(damagedPc.data() + kPcHeaderBytes + kPcMaterialRecordBytes + 2, 5);
    const std::uint32_t damaged = image.append(damagedPc);
    const std::uint32_t pc = image.append(test::pcFormOf(test::stripBlock(7, {8, 3})));
    image.append(test::stripBlock(8, {9}));  // no slot reaches it
    const std::uint32_t other = image.append(test::otherBlock());
    // Slots 0 and 3 have separate records that name the same PC block, so sharing is found by the
    // block and not by the record. Slot 4 is itself past the end, while slot 5 has a record whose
    // block is.
    const std::uint32_t slots[] = {
        image.appendRecord(pc),   image.appendRecord(good),        image.appendRecord(bad),
        image.appendRecord(pc),   0x7FFFFFF0u /* record past the end */, image.appendRecord(0xFFFFFF00u),
        image.appendRecord(other), image.appendRecord(overflow),   image.appendRecord(damaged),
        image.appendRecord(other),
    };
    image.appendTable(slots);

    const WorldInventory inventory = takeInventory(MemoryStream(image.bytes));
    // The list follows the order of appending, not of slots, so the PC block of slots 0 and 3
    // comes last with 8 + 3 vertices and 6 + 1 triangles. The block of 9 vertices is absent
    // because no slot leads to it.
    expectBlocks(inventory, {
                                {{1}, BlockForm::Ps2, 1, 6, 4},
                                {{2}, BlockForm::Ps2, 0, 0, 0, "negative vertex count"},
                                {{7}, BlockForm::Ps2, 0, 0, 0, "floating-point overflow"},
                                {{8}, BlockForm::Pc, 0, 0, 0, "names vertex 5 of 5"},
                                {{0, 3}, BlockForm::Pc, 1, 11, 7},
                            });
    // Slots are counted, not blocks: slots 6 and 9 name the same other block and still make two.
    EXPECT_EQ(inventory.otherEntries, 2u);
    EXPECT_EQ(inventory.entriesPastEnd, 2u);
    EXPECT_EQ(inventory.entryCount, 10);
}

// A block that decodes but that the conversion refuses for where it lies shows the same problem.
TEST(WorldInventory, BlockWhoseStatedSizeRunsPastTheEndIsBad) {
    worldgen::GeneratedWorld image;
    const std::uint32_t base = image.append(test::stripBlock(3, {6}));
    image.appendTable(std::vector<std::uint32_t>{image.appendRecord(base)});
    // The stated size reaches 0x40 bytes beyond the end of the image. It must be stored after the
    // record and table are appended, as these still lengthen the world.
    storeU16(image.bytes.data() + base + 0x10, static_cast<std::uint16_t>(image.bytes.size() - base + 0x40));

    const WorldInventory inventory = takeInventory(MemoryStream(image.bytes));
    expectBlocks(inventory, {{{0}, BlockForm::Ps2, 0, 0, 0, "runs past the end of the world"}});
}

// A negative entry count lists nothing instead of failing. The image is just its header, hence the
// 32 bytes.
TEST(WorldInventory, WorldsWithoutEntries) {
    worldgen::GeneratedWorld image;
    WorldHeader header = image.header();
    header.entryCount = -5;
    image.setHeader(header);
    const WorldInventory negative = takeInventory(MemoryStream(image.bytes));
    EXPECT_TRUE(negative.blocks.empty());
    EXPECT_EQ(negative.entriesPastEnd, 0u);
    EXPECT_EQ(negative.worldBytes, 32u);
}

// What the conversion refuses as truncated is not a world to list either.
TEST(WorldInventory, TruncatedWorldsAreRefusedAsTheConversionRefusesThem) {
    worldgen::GeneratedWorld image;
    const std::uint32_t block = image.append(test::stripBlock(3, {6}));
    const std::uint32_t slots[] = {image.appendRecord(block)};
    image.appendTable(slots);
    WorldHeader header = image.header();
    header.entryCount = INT_MAX;  // a damaged entry count
    image.setHeader(header);
    // The first world's table would need far more bytes than the image has; the second is shorter
    // than the 32-byte header.
    for (const Bytes& world : {image.bytes, Bytes(20, 0)}) {
        try {
            takeInventory(MemoryStream(world));
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test too.
            ADD_FAILURE() << "listed";
        } catch (const ConvertError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::BadWorld);
            EXPECT_NE(std::string(error.what()).find("truncated"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace bsp
