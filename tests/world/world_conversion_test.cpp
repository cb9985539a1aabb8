#include "world/world_conversion.h"

#include <gtest/gtest.h>

#include "common/conversion_paths.h"
#include "common/test_support.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/world_builder.h"
#include "world/step_by_step_conversion.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Progress, ValuesFollowTheSlotCount) {
    struct Case {
        std::int32_t entryCount;
        std::int32_t slot;
        int expected;  // -1: nothing printed
    };
    const Case cases[] = {
        {1000, 0, 0},   {1000, 9, 0},   {1000, 10, 1},  {1000, 999, 99},
        {250, 0, 0},    {250, 1, 0},    {250, 2, 1},    {250, 199, 99},  {250, 200, 100}, {250, 201, -1},
        {250, 249, -1}, {199, 100, 100}, {199, 101, -1}, {199, 198, -1},
        {100, 0, 0},    {100, 57, 57},  {100, 99, 99},
        {1, 0, 0},      {3, 1, 33},     {3, 2, 66},     {99, 98, 98},    {50, 49, 98},
    };
    for (const Case& c : cases) {
        const auto percent = progressPercent(c.slot, c.entryCount);
        if (c.expected < 0) {
            EXPECT_FALSE(percent.has_value()) << c.entryCount << "/" << c.slot;
            continue;
        }
        ASSERT_TRUE(percent.has_value()) << c.entryCount << "/" << c.slot;
        EXPECT_EQ(*percent, static_cast<unsigned>(c.expected)) << c.entryCount << "/" << c.slot;
    }
}

// Converts `world` in place; returns the shares that the progress was told, in order.
std::vector<unsigned> scan(Bytes& world, WorldConversion* conversion = nullptr) {
    std::vector<unsigned> shares;
    MemoryStream stream(world);
    SectionMesh mesh;
    const WorldConversion result =
        convertWorld(stream, mesh, [&shares](const SlotProgress& slot) { shares.push_back(slot.percent); });
    if (conversion != nullptr) *conversion = result;
    world.assign(stream.bytes().begin(), stream.bytes().end());
    return shares;
}

TEST(WorldScan, WorldWithoutPs2BlocksPassesThroughWithProgress) {
    worldgen::GeneratedWorld image;
    Bytes block(128, 0x42);  // marker bytes at 64 are not "D2SP"
    const std::uint32_t blockBase = image.append(block);
    std::vector<std::uint32_t> slots;
    for (int i = 0; i < 3; ++i) slots.push_back(image.appendRecord(blockBase));
    image.appendTable(slots);
    Bytes world = image.bytes;
    WorldConversion conversion;
    const std::vector<unsigned> progress = scan(world, &conversion);
    EXPECT_EQ(world, image.bytes);
    EXPECT_EQ(progress, (std::vector<unsigned>{0, 33, 66}));
    EXPECT_EQ(conversion.blocksConverted, 0);
    EXPECT_EQ(conversion.slotsSkipped, 0);
    EXPECT_EQ(conversion.header.tableOffset, image.header().tableOffset);
}

TEST(WorldScan, OutOfRangeEntriesAreSkippedAndCounted) {
    worldgen::GeneratedWorld image;
    const std::uint32_t nearEnd = image.appendRecord(0);  // patched below
    const std::uint32_t block = image.append(worldgen::buildPs2Block([] {
        worldgen::Ps2BlockSpec spec;
        spec.materials.resize(1);
        spec.materials[0].packets.push_back(worldgen::makeStripPacket(5, 1));
        return spec;
    }()));
    const std::uint32_t toBlock = image.appendRecord(block);
    const std::uint32_t slots[] = {
        0xFFFFFFF0,  // entry record past the end
        nearEnd,     // record whose block marker lies past the end
        toBlock,
        0x7FFFFFFF,  // entry record past the end
        toBlock,     // the same block again: converted once
    };
    image.appendTable(slots);
    image.putU32(nearEnd, static_cast<std::uint32_t>(image.bytes.size()) - 60);  // marker 4 bytes past the end
    for (const bool stepByStep : {false, true}) {
        MemoryStream stream(image.bytes);
        SectionMesh mesh;
        const WorldConversion conversion =
            stepByStep ? test::convertWorldStepByStep(stream, mesh) : convertWorld(stream, mesh);
        EXPECT_EQ(conversion.slotsSkipped, 3) << stepByStep;
        EXPECT_EQ(conversion.blocksConverted, 1) << stepByStep;
        EXPECT_EQ(loadU32(stream.bytes().data() + 12), conversion.header.tableOffset) << stepByStep;
        // Skipped slots are relocated all the same: a value with the top bit set stays.
        const std::uint64_t table = conversion.header.tableOffset;
        EXPECT_EQ(loadU32(stream.bytes().data() + table), 0xFFFFFFF0u) << stepByStep;
        const auto growth = static_cast<std::uint32_t>(stream.size() - image.bytes.size());
        EXPECT_GT(growth, 0u) << stepByStep;
        EXPECT_EQ(loadU32(stream.bytes().data() + table + 12), 0x7FFFFFFFu + growth) << stepByStep;
    }
}

// A world is refused before anything is printed or changed when it is shorter than its header or
// its entry table runs past its end; both conversions refuse it alike.
TEST(WorldScan, TruncatedWorldsAreRefusedAtOnce) {
    struct Case {
        const char* name;
        Bytes world;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "the world is truncated: it is 0 bytes long, shorter than its 32-byte header"});
    cases.push_back({"short", {'D', 'L', 'R', 'W', 1, 2, 3},
                     "the world is truncated: it is 7 bytes long, shorter than its 32-byte header"});
    {
        // A damaged entry count: found by fuzzing, when the scan went through 2^31 slots.
        worldgen::GeneratedWorld image;
        worldgen::Ps2BlockSpec spec;
        spec.materials.resize(1);
        spec.materials[0].packets.push_back(worldgen::makeStripPacket(4, 1));
        const std::uint32_t block = image.append(worldgen::buildPs2Block(spec));
        const std::uint32_t table = image.appendTable(std::vector<std::uint32_t>{image.appendRecord(block)});
        WorldHeader header = image.header();
        header.entryCount = 0x7F000001;
        image.setHeader(header);
        cases.push_back({"huge-count", image.bytes,
                         "the world is truncated: its entry table at offset " + hexOffset(table) +
                             " with 2130706433 entries runs past its end (the world is " +
                             hexOffset(image.bytes.size()) + " bytes long)"});
        header.entryCount = 2;  // the table's last slot lies just past the end
        image.setHeader(header);
        cases.push_back({"one-slot-more", image.bytes,
                         "the world is truncated: its entry table at offset " + hexOffset(table) +
                             " with 2 entries runs past its end (the world is " + hexOffset(image.bytes.size()) +
                             " bytes long)"});
        image.bytes.push_back(0xAB);  // ... or partly past it
        cases.push_back({"slot-partly-outside", image.bytes,
                         "the world is truncated: its entry table at offset " + hexOffset(table) +
                             " with 2 entries runs past its end (the world is " + hexOffset(image.bytes.size()) +
                             " bytes long)"});
        header.tableOffset = 0xFFFFFFFC;  // offset + 4 * count passes 2^32
        header.entryCount = 0x40000001;
        image.setHeader(header);
        cases.push_back({"wrapping-table", image.bytes,
                         "the world is truncated: its entry table at offset 0xFFFFFFFC with 1073741825 entries runs "
                         "past its end (the world is " + hexOffset(image.bytes.size()) + " bytes long)"});
    }
    for (const Case& c : cases) {
        for (const bool stepByStep : {false, true}) {
            int progressTold = 0;
            const ConversionProgress progress = [&progressTold](const SlotProgress&) { ++progressTold; };
            MemoryStream stream(c.world);
            SectionMesh mesh;
            try {
                stepByStep ? test::convertWorldStepByStep(stream, mesh, progress) : convertWorld(stream, mesh, progress);
                ADD_FAILURE() << c.name << " was converted";
            } catch (const ConvertError& error) {
                EXPECT_EQ(error.kind(), ErrorKind::BadWorld) << c.name;
                EXPECT_EQ(std::string(error.what()), c.message) << c.name;
            }
            EXPECT_EQ(progressTold, 0) << c.name;
            EXPECT_TRUE(std::equal(c.world.begin(), c.world.end(), stream.bytes().begin(), stream.bytes().end()))
                << c.name;
        }
    }
}

TEST(WorldScan, TableEndingWithTheWorldIsRead) {
    worldgen::GeneratedWorld image;
    const std::uint32_t block = image.append(Bytes(96, 0x42));
    const std::uint32_t slots[] = {image.appendRecord(block), image.appendRecord(block)};
    image.appendTable(slots);
    Bytes world = image.bytes;
    EXPECT_EQ(scan(world), (std::vector<unsigned>{0, 50}));
}

TEST(WorldScan, NoEntriesMeansNothingIsReadOrPrinted) {
    for (std::int32_t count : {0, -1, -1000000}) {
        worldgen::GeneratedWorld image;
        WorldHeader header = image.header();
        header.entryCount = count;
        header.tableOffset = 0xFFFFFFFF;
        image.setHeader(header);
        Bytes world = image.bytes;
        WorldConversion conversion;
        EXPECT_TRUE(scan(world, &conversion).empty()) << count;
        EXPECT_EQ(world, image.bytes);
        EXPECT_EQ(conversion.header.entryCount, count);
        EXPECT_EQ(conversion.slotsSkipped, 0);
    }
}

}  // namespace
}  // namespace bsp
