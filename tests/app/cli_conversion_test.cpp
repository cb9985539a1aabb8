// Conversions through the real program: converted worlds, and every way a block can be refused.
#include <gtest/gtest.h>

#include <limits>

#include "common/layout_world.h"
#include "common/test_support.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/world_builder.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using worldgen::f32Bits;

// Builds a block of one material with one strip packet per entry of packetSizes, seeded 1, 2 and
// so on. The three position scales differ, so mixing up the axes would change the converted bytes.
worldgen::Ps2BlockSpec stripBlock(std::vector<std::uint32_t> packetSizes) {
    worldgen::Ps2BlockSpec spec;
    spec.positionScaleBits = {f32Bits(10.0f), f32Bits(20.0f), f32Bits(30.0f)};
    worldgen::Ps2MaterialSpec material;
    std::uint32_t seed = 1;
    for (std::uint32_t n : packetSizes) material.packets.push_back(worldgen::makeStripPacket(n, seed++));
    spec.materials = {material};
    return spec;
}

// Skips the container's 8-byte header and inflates the rest, so that tests compare the world
// itself and do not depend on how it was compressed.
Bytes inflatedOutput(const std::filesystem::path& path) {
    const Bytes file = test::readFile(path);
    return test::zlibInflate(Bytes(file.begin() + 8, file.end()));
}

TEST(CliConversion, PlainAndContainerInputsGiveTheConvertedWorld) {
    test::LayoutWorld layout;
    const int first = layout.addBlock(worldgen::buildPs2Block(stripBlock({5, 12})), true);
    const int other = layout.addBlock(Bytes(80, 0x10), false);
    const int second = layout.addBlock(worldgen::buildPs2Block(stripBlock({3})), true);
    // The records, and through them the slots, visit the blocks out of file order: the last block
    // is converted first, and then moves when the first one is replaced. The block between them is
    // not a PS2 block and has to come through as it was. Slot 3 repeats slot 0, so it leads to a
    // block that is already converted.
    const int a = layout.addRecord(second);
    const int b = layout.addRecord(other);
    const int c = layout.addRecord(first);
    layout.addTable({a, b, c, a});
    test::TempDir dir;
    test::writeFile(dir / "plain.bsp", layout.original());
    test::writeFile(dir / "packed.bsp", test::containerOf(layout.original()));
    // Four slots give slot * 100 / 4, so the progress ends at 75 and does not reach 100.
    const std::string progress = test::progressLines({0, 25, 50, 75});
    for (const char* name : {"plain", "packed"}) {
        const std::string input = std::string(name) + ".bsp";
        const auto result = test::runProgram(test::converterPath(), {input}, {dir.path()});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.out, test::oneFileRunText(input, progress, std::string(name) + "_pc.bsp"));
        EXPECT_EQ(inflatedOutput(dir / (std::string(name) + "_pc.bsp")), layout.converted()) << name;
    }
}

// A world of one entry whose block is `block`, with the table behind it.
Bytes worldOf(const Bytes& block) {
    // The block is appended first and so lies right behind the 32-byte header, at the offset 0x20
    // that the reports below name.
    worldgen::GeneratedWorld image;
    const std::uint32_t base = image.append(block);
    image.appendTable(std::vector<std::uint32_t>{image.appendRecord(base)});
    return image.bytes;
}

TEST(CliConversion, BlocksThatCannotBeConvertedEndTheRunWithoutOutput) {
    struct Case {
        const char* name;
        Bytes world;
        const char* report;  // how standard error begins, without "bspconvert: " and the file's name
    };
    std::vector<Case> cases;
    {
        worldgen::Ps2BlockSpec spec = stripBlock({4});
        // The packet claims 500 vertices but holds 4, so its positions would run past the end of
        // the world. The expected text stops before the exact offset, since only the beginning of
        // the report is compared.
        spec.materials[0].packets[0].countOverride = 500;
        cases.push_back({"past-end", worldOf(worldgen::buildPs2Block(spec)),
                         "invalid geometry block: entry slot 0, block at offset 0x20: material 0: the packet's "
                         "positions at offset 0x"});
        spec.materials[0].packets[0].countOverride = -1;
        cases.push_back({"negative", worldOf(worldgen::buildPs2Block(spec)),
                         "invalid geometry block: entry slot 0, block at offset 0x20: material 0: the packet at "
                         "offset 0x"});
        // One more than the limit of 65536. The world holds far fewer vertices than that, so this
        // report also shows that the limit is tested before the packet's positions are looked for.
        spec.materials[0].packets[0].countOverride = 65537;
        cases.push_back({"too-many-vertices", worldOf(worldgen::buildPs2Block(spec)),
                         "invalid geometry block: entry slot 0, block at offset 0x20: material 0: the block has "
                         "more than 65536 vertices"});
    }
    {
        // A strip of n vertices gives n - 2 triangles of three indices each. 21848 vertices stay
        // below the vertex limit, so it is the index count that is refused.
        worldgen::Ps2BlockSpec spec = stripBlock({21848});  // 21846 triangles: 65538 indices
        spec.blockSizeOverride = 0xFFF0;
        cases.push_back({"index-count", worldOf(worldgen::buildPs2Block(spec)),
                         "invalid geometry block: entry slot 0, block at offset 0x20: material 0 has 65538 indices"});
        // Material 0 has (21847 - 2) * 3 = 65535 indices and passes. Material 1 starts at 65535
        // and adds 3, so material 2 would start at 65538, and that start is refused although each
        // material's own count is small enough.
        worldgen::Ps2BlockSpec split = stripBlock({21847});  // 65535 indices
        split.materials.push_back(split.materials[0]);
        split.materials[1].packets = {worldgen::makeStripPacket(3, 9)};
        split.materials.push_back(split.materials[1]);
        split.blockSizeOverride = 0xFFF0;
        cases.push_back({"first-index", worldOf(worldgen::buildPs2Block(split)),
                         "invalid geometry block: entry slot 0, block at offset 0x20: material 2 starts at index 65538"});
    }
    {
        worldgen::Ps2BlockSpec spec = stripBlock({3});
        spec.materials[0].uScaleBits = 0x7F800001;  // signalling NaN
        cases.push_back({"snan-scale", worldOf(worldgen::buildPs2Block(spec)),
                         "invalid floating-point operation: entry slot 0, block at offset 0x20: material 0:"});
        spec = stripBlock({3});
        spec.positionScaleBits[1] = 0x7F800000;  // infinity
        // Infinity times a nonzero number is just infinity, but infinity times zero is an invalid
        // operation. The zero is in the y of vertex 2, where the scale is infinite, so the report
        // must name that vertex.
        spec.materials[0].packets[0].positions[2][1] = 0;
        cases.push_back({"inf-times-zero", worldOf(worldgen::buildPs2Block(spec)),
                         "invalid floating-point operation: entry slot 0, block at offset 0x20: vertex 2:"});
        spec = stripBlock({3});
        const std::uint32_t largest = f32Bits(std::numeric_limits<float>::max());
        spec.positionScaleBits = {largest, largest, largest};
        spec.positionOffsetBits = {largest, largest, largest};
        // With scale and offset both at the largest float, a coordinate at the top of its range
        // gives a sum that no float can hold, already at vertex 0.
        spec.materials[0].packets[0].positions[0] = {32767, 32767, 32767};
        cases.push_back({"overflow", worldOf(worldgen::buildPs2Block(spec)),
                         "floating-point overflow: entry slot 0, block at offset 0x20: vertex 0:"});
    }
    {
        worldgen::GeneratedWorld image;
        // Reserves the one-slot table in front of the block. The slot is filled in below, once the
        // record behind the block has an offset, and the header is then pointed at this table by
        // hand.
        const std::uint32_t table = image.append(Bytes(4, 0));
        const std::uint32_t base = image.append(worldgen::buildPs2Block(stripBlock({3})));
        image.putU32(table, image.appendRecord(base));
        WorldHeader header = image.header();
        header.tableOffset = table;
        header.entryCount = 1;
        image.setHeader(header);
        cases.push_back({"table-first", image.bytes,
                         "invalid world: entry slot 0, block at offset 0x30: the entry table (offset 0x20) lies "
                         "before the PS2 block"});
    }

    {
        // The bad block behind two that grow, and in front of one that is converted before it:
        // the report names the offsets of the world as given, plain or inflated from a container.
        worldgen::Ps2BlockSpec bad = stripBlock({4, 4});
        bad.materials[0].packets[1].countOverride = -7;
        worldgen::GeneratedWorld image;
        const std::uint32_t first = image.append(worldgen::buildPs2Block(stripBlock({12, 9})));
        const std::uint32_t second = image.append(worldgen::buildPs2Block(stripBlock({30})));
        const std::uint32_t badBase = image.append(worldgen::buildPs2Block(bad));
        const std::uint32_t third = image.append(worldgen::buildPs2Block(stripBlock({20})));
        // Slot order is not file order. By slot 3 the two blocks in front of the bad one have been
        // replaced and have moved it, while the one behind it has been replaced without moving it.
        // The report has to undo exactly the first two shifts to arrive at badBase.
        const std::uint32_t slots[] = {image.appendRecord(first), image.appendRecord(third), image.appendRecord(second),
                                       image.appendRecord(badBase)};
        image.appendTable(slots);
        // One material: its data area lies behind the 48-byte record, its packets 16 bytes in.
        static const std::string report = "invalid geometry block: entry slot 3, block at offset " + hexOffset(badBase) +
                                          ": material 0: the packet at offset " +
                                          hexOffset(badBase + 0x50 + 48 + 16 + worldgen::ps2PacketBytes(4)) +
                                          " has a negative vertex count (-7)";
        // Case keeps only a pointer to the text, so the string is static to outlive this scope.
        // The offset it names is that of the second packet, behind a first packet of 4 vertices.
        cases.push_back({"later-plain", image.bytes, report.c_str()});
        // The same report is expected for the container, because offsets count from the start of
        // the inflated world and not of the file.
        cases.push_back({"later-container", test::containerOf(image.bytes), report.c_str()});
    }

    test::TempDir dir;
    for (const Case& c : cases) {
        // All cases share one folder, so their names must differ; the count at the end relies on
        // it.
        const std::string input = std::string(c.name) + ".bsp";
        test::writeFile(dir / input, c.world);
        const auto result = test::runProgram(test::converterPath(), {input}, {dir.path()});
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        // rfind with position 0 can match only at the start, which makes this a test for a prefix.
        EXPECT_EQ(result.err.rfind(test::reportFor(input, c.report), 0), 0u) << c.name << ": " << result.err;
        EXPECT_EQ(result.out.find("Compressing"), std::string::npos) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.name) + "_pc.bsp"))) << c.name;
    }
    // One entry per input means that no run left an output or a temporary file behind.
    EXPECT_EQ(test::entriesIn(dir.path()),
              cases.size());
}

}  // namespace
}  // namespace bsp
