// --import-gltf GLB WORLD through the real program: an unchanged --gltf export put back gives the
// plain conversion's file, the replaced blocks are named, and what cannot be followed or read
// writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/import_command.h"
#include "bspconvert/bspconvert.h"
#include "common/layout_world.h"
#include "common/test_support.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/random_world.h"
#include "worldgen/sample_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::runProgram;
namespace fs = std::filesystem;

struct NamedWorld {
    std::string name;
    Bytes bytes;
};

// A world whose first and last slots share a PS2 block, with a block of another kind between.
Bytes worldWithSharedBlocks() {
    worldgen::Ps2BlockSpec spec;
    spec.positionScaleBits = {worldgen::f32Bits(10.0f), worldgen::f32Bits(20.0f), worldgen::f32Bits(30.0f)};
    worldgen::Ps2MaterialSpec material;
    material.packets = {worldgen::makeStripPacket(7, 1), worldgen::makeStripPacket(12, 2)};
    spec.materials = {material};
    test::LayoutWorld layout;
    const int shared = layout.addBlock(worldgen::buildPs2Block(spec), true);
    const int other = layout.addBlock(Bytes(80, 0x10), false);
    spec.materials[0].packets = {worldgen::makeStripPacket(5, 3)};
    const int single = layout.addBlock(worldgen::buildPs2Block(spec), true);
    const int a = layout.addRecord(shared);
    const int b = layout.addRecord(other);
    const int c = layout.addRecord(single);
    layout.addTable({a, b, c, a});
    return layout.original();
}

// The generated worlds of the other program tests: realistic and adversarial layouts, blocks
// shared by slots, PS2 and already converted, plain and in the container.
std::vector<NamedWorld> worlds() {
    const Bytes realistic = worldgen::makeRandomWorld({.seed = 11, .targetBytes = 1 << 20, .ps2Blocks = 24});
    const Bytes adversarial =
        worldgen::makeRandomWorld({.seed = 3, .targetBytes = 1 << 20, .ps2Blocks = 24, .adversarial = true});
    const Bytes sample = worldgen::makeSampleWorld();
    return {
        {"realistic.bsp", realistic},
        {"realistic_packed.bsp", test::containerOf(realistic)},
        {"adversarial.bsp", adversarial},
        {"adversarial_packed.bsp", test::containerOf(adversarial)},
        {"shared.bsp", worldWithSharedBlocks()},
        {"sample.bsp", sample},
        {"converted.bsp", bspconvert::convert(sample).container},
    };
}

// The replaced-block line as the program must print it, digits grouped by threes from the right.
std::string grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string replacedLines(const std::vector<bspconvert::ReplacedBlock>& blocks) {
    std::string text;
    for (const bspconvert::ReplacedBlock& block : blocks)
        text += "Replaced block of slot " + std::to_string(block.slot) + ": " + grouped(block.vertices) +
                (block.vertices == 1 ? " vertex, " : " vertices, ") + grouped(block.triangles) +
                (block.triangles == 1 ? " triangle" : " triangles") + "\r\n";
    return text;
}

// `conversionOut` (a run's standard output) with `lines` put in front of its "File saved as: " line.
std::string withLinesBeforeTheSave(std::string conversionOut, const std::string& lines) {
    const std::size_t saved = conversionOut.find("File saved as: ");
    EXPECT_NE(saved, std::string::npos) << conversionOut;
    if (saved != std::string::npos) conversionOut.insert(saved, lines);
    return conversionOut;
}

TEST(CliImport, UnchangedExportPutBackGivesThePlainConversion) {
    for (const NamedWorld& world : worlds()) {
        SCOPED_TRACE(world.name);
        const std::string stem = world.name.substr(0, world.name.size() - 4);
        test::TempDir plain;
        test::TempDir edited;
        test::writeFile(plain / world.name, world.bytes);
        test::writeFile(edited / world.name, world.bytes);
        const auto converted = runProgram(test::converterPath(), {"--no-wait", world.name}, {plain.path()});
        ASSERT_EQ(converted.exitStatus, 0) << converted.err;
        const auto exported = runProgram(test::converterPath(), {"--gltf", world.name}, {edited.path()});
        ASSERT_EQ(exported.exitStatus, 0) << exported.err;

        const auto imported = runProgram(test::converterPath(), {"--import-gltf", stem + ".glb", "--threads", "3", world.name},
                                         {edited.path()});
        ASSERT_EQ(imported.exitStatus, 0) << imported.err;
        const Bytes output = test::readFile(edited / (stem + "_pc.bsp"));
        EXPECT_TRUE(output == test::readFile(plain / (stem + "_pc.bsp")));
        // Every block of the export is put back, in slot order, named before the saved line.
        const bspconvert::Conversion library =
            bspconvert::importGltf(world.bytes, test::readFile(edited / (stem + ".glb")));
        EXPECT_FALSE(library.replacedBlocks.empty());
        EXPECT_TRUE(std::is_sorted(library.replacedBlocks.begin(), library.replacedBlocks.end(),
                                   [](const auto& a, const auto& b) { return a.slot < b.slot; }));
        EXPECT_EQ(imported.out, withLinesBeforeTheSave(converted.out, replacedLines(library.replacedBlocks)));
        // The library's warnings and notes, as the conversion prints its own (a converted world has
        // no PS2 block to note, but its PC blocks are put back).
        std::string remarks;
        for (const bspconvert::Remark& remark : library.remarks)
            remarks += "bspconvert: " + remark.word + ": " + world.name + ": " + remark.text + "\r\n";
        EXPECT_EQ(imported.err, remarks);
        if (world.name != "converted.bsp") {
            EXPECT_EQ(imported.err, converted.err);
        }
        EXPECT_EQ(test::entriesIn(edited.path()), 3u);  // the world, its .glb and the output
    }
}

TEST(CliImport, GlbThatNamesNoBlockIsWarnedOf) {
    // The export of a world without geometry blocks has no node: it replaces nothing.
    test::TempDir dir;
    const Bytes sample = worldgen::makeSampleWorld();
    test::writeFile(dir / "level.bsp", sample);
    test::writeFile(dir / "empty.glb", bspconvert::exportGltf(test::worldWithoutPs2Blocks()).glb);
    const auto result = runProgram(test::converterPath(), {"--no-wait", "--import-gltf", "empty.glb", "level.bsp"},
                                   {dir.path()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err.rfind(test::reportFor("level.bsp", "warning: "), 0), 0u) << result.err;
    EXPECT_EQ(result.out.find("Replaced block"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("File saved as: level_pc.bsp\r\n"), std::string::npos) << result.out;
    EXPECT_TRUE(test::readFile(dir / "level_pc.bsp") == bspconvert::convert(sample).container);
}

TEST(CliImport, SavesWhereOutputSays) {
    const Bytes sample = worldgen::makeSampleWorld();
    const Bytes expected = bspconvert::convert(sample).container;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-o", "edited.bsp"}, "edited.bsp"},
        {{"--output=out"}, "out/level_pc.bsp"},
        {{"-o", "Level.BSP"}, "Level.BSP"},  // into the file it came from
    };
    for (const auto& [output, saved] : cases) {
        SCOPED_TRACE(saved);
        test::TempDir dir;
        fs::create_directories(dir / "out");
        test::writeFile(dir / "Level.BSP", sample);
        test::writeFile(dir / "level.glb", bspconvert::exportGltf(sample).glb);
        std::vector<std::string> arguments = {"--no-wait", "--import-gltf", "level.glb", "Level.BSP"};
        arguments.insert(arguments.end(), output.begin(), output.end());
        const auto result = runProgram(test::converterPath(), arguments, {dir.path()});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(test::readFile(dir / saved) == expected);
        EXPECT_NE(result.out.find("File saved as: " + saved + "\r\n"), std::string::npos) << result.out;
        EXPECT_FALSE(fs::exists(dir / "level_pc.bsp"));
    }
}

TEST(CliImport, CommandLinesItCannotFollowAreUsageErrors) {
    const std::string hint = "; see \"bspconvert --help\"\r\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--import-gltf"}, "option \"--import-gltf\" needs a value"},
        {{"--import-gltf", "level.glb"}, "option \"--import-gltf\" needs a WORLD after its GLB"},
        {{"--import-gltf", "level.glb", "level.bsp", "other.bsp"}, "option \"--import-gltf\" takes one WORLD, not 2"},
        {{"--import-gltf", "level.glb", "maps"}, "option \"--import-gltf\" takes a WORLD file, not the folder \"maps\""},
        {{"--import-gltf", "level.glb", "--info", "level.bsp"},
         "options \"--import-gltf\" and \"--info\" cannot be given together"},
        {{"--gltf", "--import-gltf=level.glb", "level.bsp"},
         "options \"--import-gltf\" and \"--gltf\" cannot be given together"},
        {{"--import-gltf", "level.glb", "level.bsp", "--import-gltf", "other.glb"},
         "option \"--import-gltf\" is given twice: one GLB goes into one WORLD"},
    };
    const Bytes sample = worldgen::makeSampleWorld();
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        test::TempDir dir;
        fs::create_directories(dir / "maps");
        test::writeFile(dir / "maps" / "a.bsp", sample);
        test::writeFile(dir / "level.bsp", sample);
        test::writeFile(dir / "other.bsp", sample);
        test::writeFile(dir / "level.glb", bspconvert::exportGltf(sample).glb);
        std::vector<std::string> withNoWait = {"--no-wait"};
        withNoWait.insert(withNoWait.end(), arguments.begin(), arguments.end());
        const auto result = runProgram(test::converterPath(), withNoWait, {dir.path()});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "bspconvert: usage error: " + message + hint);
        EXPECT_EQ(test::entriesIn(dir.path()), 4u);
        EXPECT_EQ(test::entriesIn(dir / "maps"), 1u);
    }
}

// `glb` with every `was` in its JSON replaced by `now`, of the same length (so that the
// container's lengths still hold).
Bytes replacedText(Bytes glb, const std::string& was, const std::string& now) {
    EXPECT_EQ(was.size(), now.size());
    std::size_t replaced = 0;
    for (auto at = std::search(glb.begin(), glb.end(), was.begin(), was.end()); at != glb.end();
         at = std::search(at, glb.end(), was.begin(), was.end())) {
        at = std::copy(now.begin(), now.end(), at);
        ++replaced;
    }
    EXPECT_GT(replaced, 0u) << was;
    return glb;
}

// `glb` with every node and mesh of slot `from` naming slot `to` instead (digits of one length).
Bytes renamedSlot(const Bytes& glb, const std::string& from, const std::string& to) {
    return replacedText(glb, "slot " + from + "\"", "slot " + to + "\"");
}

// The first `bytes` bytes of `glb`.
Bytes cut(const Bytes& glb, std::size_t bytes) { return Bytes(glb.begin(), glb.begin() + static_cast<std::ptrdiff_t>(bytes)); }

TEST(CliImport, FailuresWriteNothing) {
    const Bytes world = worldWithSharedBlocks();  // slots 0 to 3
    const Bytes glb = bspconvert::exportGltf(world).glb;
    struct Case {
        std::string name;
        std::string glbFile;    // the GLB argument
        Bytes glbBytes;         // written as edit.glb
        std::string worldFile;  // the WORLD argument
        std::string err;        // how standard error begins
        std::uintmax_t sparseSize = 0;  // when not 0, edit.glb is a file of this size, all holes
    };
    const std::string notThere = "bspconvert: file open error: Cannot open file \"";
    const std::string invalid = test::reportFor("edit.glb", "invalid glTF file: ");
    // The GLB's chunk boundaries: its header, the JSON chunk's header, the JSON, the BIN chunk's header.
    const std::size_t jsonEnd = 20 + (std::size_t{glb[12]} | std::size_t{glb[13]} << 8 | std::size_t{glb[14]} << 16);
    // The first index of the first primitive (the export's first BIN bytes are the first block's
    // positions, then its texture coordinates, colours and indices) made to name no vertex.
    Bytes indexPastTheEnd = glb;
    {
        const std::string json(glb.begin() + 20, glb.begin() + static_cast<std::ptrdiff_t>(jsonEnd));
        std::smatch count;  // the first accessor's: the first block's positions
        ASSERT_TRUE(std::regex_search(json, count, std::regex("\"accessors\":\\[\\{[^}]*\"count\":([0-9]+)")));
        const std::size_t vertices = std::stoul(count[1]);
        const std::size_t firstIndex = jsonEnd + 8 + (12 + 8 + 4) * vertices;
        indexPastTheEnd.at(firstIndex) = 0xFE;
        indexPastTheEnd.at(firstIndex + 1) = 0xFF;
    }
    const Case cases[] = {
        {"a .glb cut after its header", "edit.glb", cut(glb, 12), "level.bsp", invalid},
        {"a .glb cut after the JSON chunk's header", "edit.glb", cut(glb, 20), "level.bsp", invalid},
        {"a .glb cut after its JSON", "edit.glb", cut(glb, jsonEnd), "level.bsp", invalid},
        {"a .glb cut after the BIN chunk's header", "edit.glb", cut(glb, jsonEnd + 8), "level.bsp", invalid},
        {"a .glb cut one byte short", "edit.glb", cut(glb, glb.size() - 1), "level.bsp", invalid},
        {"lines, not triangles", "edit.glb", replacedText(glb, "\"mode\":4", "\"mode\":1"), "level.bsp", invalid},
        {"a material without an id", "edit.glb", replacedText(glb, "\"material ", "\"materiaX "), "level.bsp", invalid},
        {"an index past the vertices", "edit.glb", indexPastTheEnd, "level.bsp", invalid},
        {"a missing .glb", "missing.glb", glb, "level.bsp", notThere},
        {"a truncated .glb", "edit.glb", Bytes(glb.begin(), glb.begin() + static_cast<std::ptrdiff_t>(glb.size() / 2)), "level.bsp",
         test::reportFor("edit.glb", "invalid glTF file: ")},
        {"not a .glb", "edit.glb", world, "level.bsp", test::reportFor("edit.glb", "invalid glTF file: ")},
        {"a slot that does not exist", "edit.glb", renamedSlot(glb, "0", "9"), "level.bsp",
         test::reportFor("edit.glb", "invalid glTF file: ")},
        {"a missing world", "edit.glb", glb, "missing.bsp", notThere},
        {"not a world", "edit.glb", glb, "edit.glb", test::reportFor("edit.glb", "invalid world: ")},
        {"larger than a GLB can be", "edit.glb", {}, "level.bsp",
         test::reportFor("edit.glb", "invalid glTF file: the file is 4294967296 bytes long, more than a GLB can be"),
         std::uintmax_t{1} << 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::writeFile(dir / "level.bsp", world);
        test::writeFile(dir / "edit.glb", c.glbBytes);
        if (c.sparseSize != 0) fs::resize_file(dir / "edit.glb", c.sparseSize);
        const auto result = runProgram(test::converterPath(), {"--no-wait", "--import-gltf", c.glbFile, c.worldFile},
                                       {dir.path()});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
        if (c.err == notThere) {
            const std::string missing = (dir / (c.glbFile == "missing.glb" ? c.glbFile : c.worldFile)).string();
            EXPECT_NE(result.err.find(missing + "\": No such file or directory"), std::string::npos) << result.err;
        }
        EXPECT_EQ(result.out.find("File saved as"), std::string::npos) << result.out;
        EXPECT_EQ(test::entriesIn(dir.path()), 2u);  // no output, no temporary file
    }
}

TEST(CliImport, ReplacedBlockLinesGroupTheThousands) {
    const std::pair<bspconvert::ReplacedBlock, std::string> cases[] = {
        {{12, 0x40, 1204, 1988}, "Replaced block of slot 12: 1,204 vertices, 1,988 triangles"},
        {{0, 0x20, 1, 1}, "Replaced block of slot 0: 1 vertex, 1 triangle"},
        {{7, 0x20, 999, 0}, "Replaced block of slot 7: 999 vertices, 0 triangles"},
        {{3, 0x20, 65536, 1000000}, "Replaced block of slot 3: 65,536 vertices, 1,000,000 triangles"},
        {{2147483647, 0x20, 18446744073709551615u, 100000},
         "Replaced block of slot 2147483647: 18,446,744,073,709,551,615 vertices, 100,000 triangles"},
    };
    for (const auto& [block, line] : cases) EXPECT_EQ(replacedBlockLine(block), line);
}

}  // namespace
}  // namespace bsp
