// The whole conversion of worlds: blocks replaced in place and the offsets behind them relocated.
#include <gtest/gtest.h>

#include <set>

#include "common/layout_world.h"
#include "common/test_support.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"
#include "world/splice.h"
#include "world/world_conversion.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/sample_world.h"
#include "worldgen/world_builder.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes convert(const Bytes& world) {
    MemoryStream stream(world);
    static SectionMesh mesh;
    convertWorld(stream, mesh);
    return Bytes(stream.bytes().begin(), stream.bytes().end());
}

ConvertError conversionError(const Bytes& world) {
    try {
        convert(world);
    } catch (const ConvertError& error) {
        return error;
    }
    ADD_FAILURE() << "the world was converted";
    return ConvertError(ErrorKind::BadWorld, "");
}

Bytes ps2Block(std::uint32_t seed, std::vector<std::uint32_t> packetSizes, std::uint32_t trailingBytes = 0) {
    worldgen::Ps2BlockSpec spec;
    spec.positionScaleBits = {worldgen::f32Bits(100.0f), worldgen::f32Bits(50.0f), worldgen::f32Bits(25.0f)};
    spec.positionOffsetBits = {worldgen::f32Bits(-3.0f), 0, worldgen::f32Bits(7.5f)};
    worldgen::Ps2MaterialSpec material;
    material.materialId = static_cast<std::uint16_t>(seed);
    for (std::uint32_t n : packetSizes) material.packets.push_back(worldgen::makeStripPacket(n, seed++));
    spec.materials = {material, worldgen::Ps2MaterialSpec{}};
    spec.trailingBytes = trailingBytes;
    return worldgen::buildPs2Block(spec);
}

// A PS2 block whose PC form is exactly as long as itself.
Bytes ps2BlockOfItsPcLength() {
    const Bytes plain = ps2Block(70, {6});
    const std::size_t pcLength = test::pcFormOf(plain).size();
    const Bytes sized = ps2Block(70, {6}, static_cast<std::uint32_t>(pcLength - plain.size()));
    EXPECT_EQ(sized.size(), pcLength);
    return sized;
}

Bytes otherBlock(std::size_t length, std::uint8_t value) {
    Bytes block(length, value);
    block[64] = 'P';  // any marker but "D2SP"
    return block;
}

TEST(Conversion, BlocksAreReplacedAndEveryOffsetFollowsItsPiece) {
    test::LayoutWorld layout;
    const int early = layout.addRecord(0);  // lies before the blocks; pointed at the last one below
    const int grows = layout.addBlock(ps2Block(1, {5, 9}), true);
    const int other = layout.addBlock(otherBlock(96, 0x21), false);
    const int shrinks = layout.addBlock(ps2Block(2, {3}, 3000), true);
    const int same = layout.addBlock(ps2BlockOfItsPcLength(), true);
    layout.addFiller(40, 0x5A);
    const int last = layout.addBlock(ps2Block(3, {40, 2, 17}), true);
    const int toLast = layout.addRecord(last);
    const int toGrows = layout.addRecord(grows);
    const int toGrowsAgain = layout.addRecord(grows);  // a block that two records name
    const int toOther = layout.addRecord(other);
    const int toShrinks = layout.addRecord(shrinks);
    const int toSame = layout.addRecord(same);
    // Table order differs from block order; one record is named by two slots.
    layout.addTable({toLast, toOther, toGrows, toShrinks, toGrows, toSame, toGrowsAgain, early});
    layout.word2 = 40;
    layout.word4 = 0x10000;
    layout.retarget(early, last);
    const Bytes original = layout.original();
    const Bytes converted = convert(original);
    EXPECT_EQ(converted, layout.converted());
    EXPECT_NE(converted.size(), original.size());
}

TEST(Conversion, RecordBeforeItsBlockAndTheSecondBlockThroughTheShiftedTable) {
    test::LayoutWorld layout;
    const int first = layout.addBlock(ps2Block(5, {8}), true);
    const int second = layout.addBlock(ps2Block(6, {4, 4}), true);
    const int early = layout.addRecord(second);
    const int late = layout.addRecord(first);
    layout.addTable({late, early});
    // Record pieces come after the blocks here; a record in front of its block is built by hand
    // below with the world builder.
    EXPECT_EQ(convert(layout.original()), layout.converted());

    worldgen::GeneratedWorld image;
    const std::uint32_t record = image.appendRecord(0);
    const Bytes block = ps2Block(7, {10});
    const std::uint32_t base = image.append(block);
    const std::uint32_t tail = image.append(Bytes(32, 0x77));
    image.putU32(record, base);
    const std::uint32_t toTail = image.appendRecord(tail);
    const std::uint32_t slots[] = {record, toTail};
    image.appendTable(slots);
    const Bytes converted = convert(image.bytes);
    const auto delta = static_cast<std::uint32_t>(test::pcFormOf(block).size() - block.size());
    EXPECT_EQ(loadU32(converted.data() + record), base);  // equal to blockBase: stays
    EXPECT_EQ(loadU32(converted.data() + toTail + delta), tail + delta);
    EXPECT_EQ(Bytes(converted.begin() + tail + delta, converted.begin() + tail + delta + 32), Bytes(32, 0x77));
    EXPECT_EQ(loadU32(converted.data() + 12), image.header().tableOffset + delta);
}

// The world of a relocation test: header, block area, records and table, laid out by hand so
// that relocateEntries can be called on it as the splice leaves it.
struct RelocationWorld {
    Bytes bytes = Bytes(512, 0);
    WorldHeader header;
    void put(std::uint32_t offset, std::uint32_t value) { storeU32(bytes.data() + offset, value); }
    std::uint32_t at(std::uint32_t offset) const { return loadU32(bytes.data() + offset); }
};

TEST(Relocation, ShiftsOnlyValuesAboveTheBlockAndEachRecordOnce) {
    constexpr std::uint32_t kBlockBase = 100;
    constexpr std::int32_t kDelta = 64;
    RelocationWorld w;
    w.header.magic = kWorldMagic;
    w.header.word2 = 0xFFFFFFF0;  // wraps around
    w.header.word4 = 5;           // below the block, shifted all the same
    w.header.tableOffset = 400 - kDelta;  // the table now lies at 400
    w.header.entryCount = 7;
    const std::uint32_t slots[] = {
        300,         // record after the block
        300,         // the same record again: its pointer is not shifted a second time
        40,          // record before the block
        0x80000010,  // top bit set: never shifted (and past the end: skipped)
        100,         // equal to blockBase: stays
        48,          // record whose pointer has its top bit set
        508,         // record whose pointer lies past the end
    };
    for (std::uint32_t i = 0; i < 7; ++i) w.put(400 + 4 * i, slots[i]);
    w.put(300 + kDelta, 250);  // the record at 300 moved to 364 with the block's growth
    w.put(40, 200);
    w.put(100, 90);
    w.put(48, 0xF0000000);
    MemoryStream stream(w.bytes);
    WorldHeader header = w.header;
    relocateEntries(stream, header, kBlockBase, kDelta);
    RelocationWorld out{Bytes(stream.bytes().begin(), stream.bytes().end()), header};

    EXPECT_EQ(header.word2, 0x30u);
    EXPECT_EQ(header.word4, 69u);
    EXPECT_EQ(header.tableOffset, 400u);
    EXPECT_EQ(out.at(8), 0x30u);  // the header is written back
    EXPECT_EQ(out.at(12), 400u);
    const std::uint32_t expectedSlots[] = {364, 364, 40, 0x80000010, 100, 48, 572};
    for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(out.at(400 + 4 * i), expectedSlots[i]) << "slot " << i;
    EXPECT_EQ(out.at(364), 314u);  // shifted once although two slots name it
    EXPECT_EQ(out.at(40), 264u);   // a record before the block pointing after it
    EXPECT_EQ(out.at(100), 90u);   // below blockBase: stays
    EXPECT_EQ(out.at(48), 0xF0000000u);
    EXPECT_EQ(out.bytes.size(), 512u);  // nothing was written past the end
}

TEST(SpliceHistory, NamesOffsetsOfTheChangedWorldAsTheyWereGiven) {
    // Block A at 0x100 (0x80 bytes) grew to 0x200; then block B, given at 0x400 (0x100 bytes) and
    // so found at 0x580, shrank to 0x40.
    SpliceHistory history;
    history.add(0x100, 0x80, 0x200);
    history.add(0x580, 0x100, 0x40);
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0x0, 0x0},     {0xFF, 0xFF},                    // in front of both
        {0x100, 0x100}, {0x150, 0x150}, {0x2FF, 0x180},  // inside A's PC form: at most A's end
        {0x300, 0x180}, {0x57F, 0x3FF},                  // between them
        {0x580, 0x400}, {0x5BF, 0x43F},                  // inside B's PC form
        {0x5C0, 0x500}, {0x10000, 0xFF40},               // behind both
    };
    for (const auto& [changed, given] : cases) EXPECT_EQ(history.originalOffset(changed), given) << changed;
    EXPECT_EQ(SpliceHistory().originalOffset(0x1234), 0x1234u);
}

TEST(Conversion, TableBeforeTheBlockIsRejectedBeforeAnythingChanges) {
    worldgen::GeneratedWorld image;
    const std::uint32_t tableSpace = image.append(Bytes(8, 0));
    const std::uint32_t base = image.append(ps2Block(9, {5}));
    const std::uint32_t record = image.appendRecord(base);
    image.putU32(tableSpace, record);
    WorldHeader header = image.header();
    header.tableOffset = tableSpace;
    header.entryCount = 1;
    image.setHeader(header);
    const ConvertError error = conversionError(image.bytes);
    EXPECT_EQ(error.kind(), ErrorKind::BadWorld);
    EXPECT_EQ(std::string(error.what()),
              "entry slot 0, block at offset 0x30: the entry table (offset 0x20) lies before the PS2 block, so "
              "its offsets cannot be relocated");
}

TEST(Conversion, BlockWhoseStatedSizeRunsPastTheEndIsRefused) {
    worldgen::GeneratedWorld image;
    const Bytes block = ps2Block(11, {5});
    const std::uint32_t base = image.append(block);  // right after the header, at 0x20
    image.appendTable(std::vector<std::uint32_t>{image.appendRecord(base)});
    // The block's stated size runs past the end of the world; its packets do not.
    const auto pastTheEnd = static_cast<std::uint16_t>(image.bytes.size() - base + 0x40);
    storeU16(image.bytes.data() + base + 0x10, pastTheEnd);
    const ConvertError error = conversionError(image.bytes);
    EXPECT_EQ(error.kind(), ErrorKind::BadBlock);
    EXPECT_EQ(std::string(error.what()), "entry slot 0, block at offset 0x20: the block's stated size (" +
                                             hexOffset(ps2BlockLength(pastTheEnd)) +
                                             " bytes) runs past the end of the world (" + hexOffset(image.bytes.size()) +
                                             " bytes)");
}

TEST(Conversion, TwoSlotsNamingOneBlockConvertItOnce) {
    test::LayoutWorld layout;
    const int block = layout.addBlock(ps2Block(12, {7}), true);
    const int a = layout.addRecord(block);
    const int b = layout.addRecord(block);
    layout.addTable({a, b, a});
    EXPECT_EQ(convert(layout.original()), layout.converted());
}

TEST(Conversion, BlockOfStatedSizeJustUnder64KiBIsRemovedWhole) {
    // A stated size of 0xFFF1 rounds to 0x10000, which a u16 cannot hold; the whole block must
    // still make way for its PC form.
    const Bytes small = ps2Block(13, {4});
    const Bytes block = ps2Block(13, {4}, static_cast<std::uint32_t>(0xFFF1 - small.size()));
    ASSERT_EQ(loadU16(block.data() + 0x10), 0xFFF1);
    ASSERT_EQ(block.size(), 0x10000u);
    test::LayoutWorld layout;
    const int piece = layout.addBlock(block, true);
    layout.addFiller(16, 0x42);
    layout.addTable({layout.addRecord(piece)});
    EXPECT_EQ(convert(layout.original()), layout.converted());
}

// Decodes the PC blocks of a converted world with nothing of the converter but the byte helpers,
// and checks that each is consistent: its length field, its material records and its indices.
void expectConsistentPcWorld(const Bytes& world, std::size_t expectedBlocks) {
    const WorldHeader header = WorldHeader::parse(std::span<const std::uint8_t, 32>(world.data(), 32));
    std::set<std::uint32_t> seen;
    for (std::int32_t slot = 0; slot < header.entryCount; ++slot) {
        const std::uint32_t record = loadU32(world.data() + header.tableOffset + 4 * static_cast<std::uint32_t>(slot));
        const std::uint32_t base = loadU32(world.data() + record);
        ASSERT_LE(base + 68u, world.size());
        EXPECT_NE(loadU32(world.data() + base + 64), fourCC("D2SP")) << "slot " << slot;
        if (loadU32(world.data() + base) != 0x0045D454 || !seen.insert(base).second) continue;
        const std::uint8_t* p = world.data() + base;
        const std::uint32_t length = loadU32(p + 4), materials = loadU32(p + 12), indices = loadU32(p + 16),
                            vertices = loadU32(p + 48);
        ASSERT_EQ(length, 148 + 44 * materials + 2 * indices + 40 * vertices) << "slot " << slot;
        ASSERT_LE(base + length, world.size());
        std::uint32_t nextIndex = 0;
        for (std::uint32_t m = 0; m < materials; ++m) {
            const std::uint8_t* r = p + 148 + 44 * m;
            EXPECT_EQ(loadU16(r + 28), nextIndex) << "slot " << slot << " material " << m;
            nextIndex += loadU16(r + 24);
        }
        EXPECT_EQ(nextIndex, indices);
        const std::uint8_t* list = p + 148 + 44 * materials;
        for (std::uint32_t i = 0; i < indices; ++i) ASSERT_LT(loadU16(list + 2 * i), vertices);
        for (std::uint32_t v = 0; v < vertices; ++v)
            EXPECT_EQ(loadU32(list + 2 * indices + 40 * v + 12), 0x7C6EE517u);
    }
    EXPECT_EQ(seen.size(), expectedBlocks);
}

TEST(Conversion, SampleWorldBecomesAConsistentPcWorld) {
    const Bytes converted = convert(worldgen::makeSampleWorld());
    expectConsistentPcWorld(converted, 4);
}

}  // namespace
}  // namespace bsp
