#include "world/world_scan.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/world_builder.h"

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
        const auto text = progressText(c.slot, c.entryCount);
        if (c.expected < 0) {
            EXPECT_FALSE(text.has_value()) << c.entryCount << "/" << c.slot;
            continue;
        }
        char expected[40];
        std::snprintf(expected, sizeof expected, "Processing: %3d %% complete\r", c.expected);
        ASSERT_TRUE(text.has_value()) << c.entryCount << "/" << c.slot;
        EXPECT_EQ(*text, expected) << c.entryCount << "/" << c.slot;
    }
    EXPECT_EQ(*progressText(7, 1000), "Processing:   0 % complete\r");
}

std::string scan(Bytes& world) {
    test::CapturedOutput out;
    Console console(out.file(), nullptr);
    MemoryStream stream(world);
    WorldHeader header;
    SectionMesh mesh;
    convertWorld(stream, header, console, mesh);
    world.assign(stream.bytes().begin(), stream.bytes().end());
    return out.text();
}

TEST(WorldScan, WorldWithoutPs2BlocksPassesThroughWithProgress) {
    worldgen::WorldImage image;
    Bytes block(128, 0x42);  // marker bytes at 64 are not "D2SP"
    const std::uint32_t blockBase = image.append(block);
    std::vector<std::uint32_t> slots;
    for (int i = 0; i < 3; ++i) slots.push_back(image.appendRecord(blockBase));
    image.appendTable(slots);
    Bytes world = image.bytes;
    const std::string progress = scan(world);
    EXPECT_EQ(world, image.bytes);
    EXPECT_EQ(progress, "Processing:   0 % complete\rProcessing:  33 % complete\rProcessing:  66 % complete\r");
}

TEST(WorldScan, OutOfRangeEntriesAreSkipped) {
    worldgen::WorldImage image;
    const std::uint32_t nearEnd = image.appendRecord(0);  // patched below
    const std::uint32_t slots[] = {
        0xFFFFFFF0,  // entry record past the end
        nearEnd,     // record whose block marker lies past the end
        0x7FFFFFFF,
    };
    image.appendTable(slots);
    image.putU32(nearEnd, static_cast<std::uint32_t>(image.bytes.size()) - 60);  // marker 4 bytes past the end
    WorldHeader header = image.header();
    header.entryCount = 5;  // the last two slots lie past the end of the world
    image.setHeader(header);
    Bytes world = image.bytes;
    scan(world);
    EXPECT_EQ(world, image.bytes);
}

TEST(WorldScan, HugeEntryCountEndsWithTheWorld) {
    // A damaged entry count must not keep the scan (and its progress output) going for billions of
    // slots: the scan stops at the first slot that starts past the end of the world.
    worldgen::WorldImage image;
    const std::uint32_t block = image.append(Bytes(96, 0x42));
    const std::uint32_t slots[] = {image.appendRecord(block), image.appendRecord(block), image.appendRecord(block)};
    image.appendTable(slots);
    image.bytes.push_back(0xAB);  // slot 3 starts inside the world but runs past its end
    WorldHeader header = image.header();
    header.entryCount = 0x7FFFFFFF;
    image.setHeader(header);
    Bytes world = image.bytes;
    EXPECT_EQ(scan(world), "Processing:   0 % complete\rProcessing:   0 % complete\rProcessing:   0 % complete\r"
                           "Processing:   0 % complete\r");
    EXPECT_EQ(world, image.bytes);
}

TEST(WorldScan, HugeEntryCountDoesNotSlowTheRelocation) {
    // Found by fuzzing: every splice walked all 2^31 slots of a damaged entry count. With a PS2
    // block converted, both conversions (one pass and block by block) must end quickly.
    worldgen::WorldImage image;
    worldgen::Ps2BlockSpec spec;
    spec.materials.push_back({});
    spec.materials[0].packets.push_back(worldgen::makeStripPacket(4, 1));
    const std::uint32_t block = image.append(worldgen::buildPs2Block(spec));
    image.appendTable(std::vector<std::uint32_t>{image.appendRecord(block)});
    WorldHeader header = image.header();
    header.entryCount = 0x7F000001;
    image.setHeader(header);
    for (const bool stepByStep : {false, true}) {
        MemoryStream stream(image.bytes);
        WorldHeader scanned;
        SectionMesh mesh;
        Console quiet(nullptr, nullptr);
        if (stepByStep) {
            convertWorldStepByStep(stream, scanned, quiet, mesh);
        } else {
            convertWorld(stream, scanned, quiet, mesh);
        }
        EXPECT_GT(stream.size(), image.bytes.size());  // the block was converted
    }
}

TEST(WorldScan, NoEntriesMeansNothingIsReadOrPrinted) {
    for (std::int32_t count : {0, -1, -1000000}) {
        worldgen::WorldImage image;
        WorldHeader header = image.header();
        header.entryCount = count;
        header.tableOffset = 0xFFFFFFFF;
        image.setHeader(header);
        Bytes world = image.bytes;
        EXPECT_EQ(scan(world), "") << count;
        EXPECT_EQ(world, image.bytes);
    }
    Bytes shortWorld{'D', 'L', 'R', 'W', 1, 2, 3};  // shorter than a header
    EXPECT_EQ(scan(shortWorld), "");
    EXPECT_EQ(shortWorld.size(), 7u);
}

}  // namespace
}  // namespace bsp
