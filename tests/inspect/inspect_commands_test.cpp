// --info and --gltf on files: what they print, what they write and their exit status.
#include "app/inspect_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"
#include "inspect/inspect_fixtures.h"
#include "support/errors.h"
#include "worldgen/world_builder.h"

namespace bsp {
namespace {

using test::Bytes;

// The status starts at -1, so a run that was never filled in cannot pass for one that succeeded.
struct CommandRun {
    int status = -1;
    std::string out, err;
};

// The command gets two separate captured streams and their text is read only after it returns. How
// lines on one stream fell between lines on the other is therefore not recorded.
template <typename Command>
CommandRun run(Command&& command) {
    test::CapturedOutput out, err;
    CommandRun result;
    result.status = command(out.file(), err.file());
    result.out = out.text();
    result.err = err.text();
    return result;
}

// A PS2 block that two slots reach, a block of neither form, and a PS2 block that cannot be read.
struct SmallWorld {
    Bytes bytes;
    std::uint32_t good = 0, bad = 0;
};

// The table reads good, other, bad, good, so the good block has slots 0 and 3 and the bad one slot
// 2. Strips of 4 and 3 vertices make the 7 vertices and 2 + 1 = 3 triangles that the tests below
// expect. The blocks are appended in the order in which a report by offset lists them.
SmallWorld smallWorld() {
    SmallWorld world;
    worldgen::GeneratedWorld image;
    world.good = image.append(test::stripBlock(9, {4, 3}));
    const std::uint32_t other = image.append(test::otherBlock());
    worldgen::Ps2BlockSpec broken = test::stripBlockSpec(2, {5});
    // The packet is built from 5 vertices but states -7, which is the number the error messages
    // quote.
    broken.materials[0].packets[0].countOverride = -7;
    world.bad = image.append(worldgen::buildPs2Block(broken));
    const std::uint32_t record = image.appendRecord(world.good);
    // The initialisers in braces are evaluated from left to right, so the records are appended in
    // slot order. Slots 0 and 3 share one record, not merely one block.
    const std::uint32_t slots[] = {record, image.appendRecord(other), image.appendRecord(world.bad), record};
    image.appendTable(slots);
    world.bytes = image.bytes;
    return world;
}

TEST(InfoCommand, TextReportOfAWorldAndOfAContainer) {
    const test::TempDir dir;
    const SmallWorld world = smallWorld();
    const std::string plain = (dir / "Small.BSP").string();
    const std::string packed = (dir / "small_packed.bsp").string();
    test::writeFile(plain, world.bytes);
    test::writeFile(packed, test::containerOf(world.bytes));
    const std::string files[] = {plain, packed};

    const CommandRun info = run([&](std::FILE* out, std::FILE* err) { return runInfo(files, false, out, err); });
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "");
    // The expected text is derived from the built world, so it follows the offsets if the blocks
    // change size. The bad packet lies 0x50 + 48 + 16 = 0x90 bytes into its block. Both files must
    // give the size of the world itself, also where the file is a container.
    const auto report = [&](const std::string& path, const char* kind) {
        return path + "\n  kind: " + kind + "\n  world: " + std::to_string(world.bytes.size()) +
               " bytes, 4 entries, table at offset " + hexOffset(loadU32(world.bytes.data() + 12)) +
               "\n  blocks: 2 ps2, 0 pc; other entries: 1; entries past the end: 0\n  geometry: 7 vertices, 3 triangles\n  " +
               hexOffset(world.good) + " ps2 slots 0, 3: 1 material, 7 vertices, 3 triangles\n  " + hexOffset(world.bad) +
               " ps2 slot 2: error: material 0: the packet at offset " + hexOffset(world.bad + 0x50 + 48 + 16) +
               " has a negative vertex count (-7)\n";
    };
    EXPECT_EQ(info.out, report(plain, "plain world") + "\n" + report(packed, "container"));

    // A blank line between two reports, however the files before them fared and however often a
    // file is named.
    const std::string missing = (dir / "missing.bsp").string();
    // The failing file comes first: it must leave status 1 and a message, but no blank line ahead
    // of the first report.
    const std::string again[] = {missing, plain, plain};
    const CommandRun twice = run([&](std::FILE* out, std::FILE* err) { return runInfo(again, false, out, err); });
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find(missing), std::string::npos) << twice.err;
    EXPECT_EQ(twice.out, report(plain, "plain world") + "\n" + report(plain, "plain world"));
}

TEST(InfoCommand, JsonReportAndFilesThatAreNotWorlds) {
    const test::TempDir dir;
    const SmallWorld world = smallWorld();
    // A name that JSON must escape, with a byte that is not UTF-8.
    const std::string odd = (dir / "say \"hi\"\\\xE9.bsp").string();
    test::writeFile(odd, test::containerOf(world.bytes));
    const std::string notAWorld = (dir / "notes.bsp").string();
    test::writeFile(notAWorld, {'h', 'e', 'l', 'l', 'o'});
    // The readable world stands between two files that fail, so the test shows that a failure
    // neither stops the run nor leaves an element in the array.
    const std::string files[] = {(dir / "missing.bsp").string(), odd, notAWorld};

    const CommandRun info = run([&](std::FILE* out, std::FILE* err) { return runInfo(files, true, out, err); });
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.err.find("bspconvert: file open error: Cannot open file \"" + files[0] + "\""), std::string::npos)
        << info.err;
    EXPECT_NE(info.err.find("bspconvert: invalid world: " + notAWorld + ": not a world file"), std::string::npos)
        << info.err;

    // The parser rejects invalid UTF-8, so this would throw if the raw 0xE9 byte of the name had
    // reached the output.
    const nlohmann::json json = nlohmann::json::parse(info.out);
    ASSERT_EQ(json.size(), 1u);
    const auto& file = json[0];
    std::string shown = odd;
    // The one invalid byte becomes the three bytes of U+FFFD; the quotes and the backslash come
    // back unchanged through the parser.
    shown.replace(shown.find('\xE9'), 1, "\xEF\xBF\xBD");  // U+FFFD
    EXPECT_EQ(file.at("file"), shown);
    EXPECT_EQ(file.at("container"), true);
    EXPECT_EQ(file.at("worldBytes"), world.bytes.size());
    EXPECT_EQ(file.at("entryCount"), 4);
    EXPECT_EQ(file.at("tableOffset"), loadU32(world.bytes.data() + 12));
    EXPECT_EQ(file.at("otherEntries"), 1);
    // The raw strings need the delimiter j because the text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string. Parsed values are compared, so the
    // order of keys does not matter here, but the order of blocks does.
    EXPECT_EQ(file.at("blocks"), nlohmann::json::parse(
        R"j([{"offset":)j" + std::to_string(world.good) +
        R"j(,"slots":[0,3],"form":"ps2","materials":1,"vertices":7,"triangles":3},{"offset":)j" +
        std::to_string(world.bad) + R"j(,"slots":[2],"form":"ps2","error":"material 0: the packet at offset )j" +
        hexOffset(world.bad + 0x50 + 48 + 16) + R"j( has a negative vertex count (-7)"}])j"));
}

// The names of the exports are expected in lower case, Harbour.BSP giving harbour.glb in the same
// folder. The file that is not a world sits in the middle: the status becomes 1, yet the file
// after it is still exported.
TEST(GltfCommand, WritesBesideEachWorldAndWarnsOfWhatItLeavesOut) {
    const test::TempDir dir;
    const SmallWorld world = smallWorld();
    std::filesystem::create_directory(dir / "maps");
    const std::string plain = (dir / "maps" / "Harbour.BSP").string();
    const std::string packed = (dir / "maps" / "Packed.bsp").string();
    const std::string notAWorld = (dir / "maps" / "notes.bsp").string();
    test::writeFile(plain, world.bytes);
    test::writeFile(packed, test::containerOf(world.bytes));
    test::writeFile(notAWorld, {'h', 'e', 'l', 'l', 'o'});
    const std::string files[] = {plain, notAWorld, packed};

    const CommandRun gltf = run([&](std::FILE* out, std::FILE* err) { return runGltfExport(files, out, err); });
    EXPECT_EQ(gltf.status, 1);
    const std::string harbour = (dir / "maps" / "harbour.glb").string();
    const std::string packedGlb = (dir / "maps" / "packed.glb").string();
    // The good block is reached by two slots but makes one mesh, so its 7 vertices are counted
    // once.
    EXPECT_EQ(gltf.out, harbour + ": 1 meshes, 7 vertices, 3 triangles\n" + packedGlb +
                            ": 1 meshes, 7 vertices, 3 triangles\n");
    const std::string leftOut = ": left out of the glTF: block at offset " + hexOffset(world.bad) +
                                " (entry slot 2): material 0: the packet at offset ";
    // Position 0 makes this the first message of the run, with no banner or other text ahead of
    // it.
    EXPECT_EQ(gltf.err.find("bspconvert: warning: " + plain + leftOut), 0u) << gltf.err;
    EXPECT_NE(gltf.err.find("bspconvert: invalid world: " + notAWorld + ": not a world file"), std::string::npos);
    EXPECT_NE(gltf.err.find("bspconvert: warning: " + packed + leftOut), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "maps" / "notes.glb"));

    const Bytes glb = test::readFile(harbour);
    EXPECT_EQ(test::readFile(packedGlb), glb);  // the same world gives the same file
    const test::Glb parsed = test::parseGlb(glb);
    // A mesh is named after the block's offset and its first slot only, although slot 3 reaches it
    // as well.
    EXPECT_EQ(parsed.json.at("meshes").at(0).at("name"), "block " + hexOffset(world.good) + " slot 0");
}

// The real program: no banner, no wait, the report (or with --json the events) on standard output.
TEST(InspectProgram, InfoAndGltfRunWithoutBannerOrWait) {
    const test::TempDir dir;
    test::writeFile(dir / "level.bsp", smallWorld().bytes);
    // The program runs inside the temporary folder, so the relative name is what the report must
    // print.
    const auto info = test::runProgram(test::converterPath(), {"level.bsp", "--info"}, {dir.path()});
    EXPECT_EQ(info.exitStatus, 0);
    EXPECT_EQ(info.out.rfind("level.bsp\n  kind: plain world\n", 0), 0u) << info.out;
    // The world has a block that cannot be read, but that is a line of the report: standard error
    // stays empty and the status is 0.
    EXPECT_EQ(info.err, "");

    const auto gltf = test::runProgram(test::converterPath(), {"--gltf", "."}, {dir.path()});
    EXPECT_EQ(gltf.exitStatus, 0) << gltf.err;
    EXPECT_EQ(gltf.out, "./level.glb: 1 meshes, 7 vertices, 3 triangles\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "level.glb"));
    // The name a conversion would have saved under; its absence shows that --gltf exported without
    // converting.
    EXPECT_FALSE(std::filesystem::exists(dir / "level_pc.bsp"));

    // With --json, the same export told as events (the bad block's warning too), and nothing else
    // on standard output; standard error as without it.
    const auto events = test::runProgram(test::converterPath(), {"--gltf", "--json", "."}, {dir.path()});
    EXPECT_EQ(events.exitStatus, 0) << events.err;
    // The offsets are literal here, unlike in the tests above, so a change to smallWorld() that
    // moves the bad block must be carried over: 0x240 + 0x90 = 0x2D0. The count of one file shows
    // that level.glb from the previous run was not taken as an input.
    EXPECT_EQ(events.out, "{\"event\":\"start\",\"input\":\"./level.bsp\"}\n"
                          "{\"event\":\"remark\",\"input\":\"./level.bsp\",\"word\":\"warning\",\"text\":\"left out "
                          "of the glTF: block at offset 0x240 (entry slot 2): material 0: the packet at offset 0x2D0 "
                          "has a negative vertex count (-7)\"}\n"
                          "{\"event\":\"saved\",\"input\":\"./level.bsp\",\"output\":\"./level.glb\",\"bytes\":" +
                              std::to_string(std::filesystem::file_size(dir / "level.glb")) +
                              ",\"meshes\":1,\"vertices\":7,\"triangles\":3}\n"
                              "{\"event\":\"done\",\"files\":1,\"saved\":1,\"failed\":0,\"exitStatus\":0}\n");
    EXPECT_EQ(events.err, gltf.err);

    // A world named like its export is not replaced by it.
    std::filesystem::rename(dir / "level.bsp", dir / "level.glb");
    const Bytes world = test::readFile(dir / "level.glb");
    const auto self = test::runProgram(test::converterPath(), {"--gltf", "level.glb"}, {dir.path()});
    EXPECT_EQ(self.exitStatus, 1);
    EXPECT_EQ(self.err, "bspconvert: file create error: Cannot create file \"" + (dir / "level.glb").string() +
                            "\": it is the input file\r\n");
    EXPECT_EQ(test::readFile(dir / "level.glb"), world);
}

}  // namespace
}  // namespace bsp
