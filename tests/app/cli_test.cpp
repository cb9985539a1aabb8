// The converter run as a user runs it: a separate process, standard input closed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/test_support.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "worldgen/world_builder.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::runProgram;


using test::noPs2BlockNote;
using test::worldWithoutPs2Blocks;

// Takes input, output, progress in the order a test reads best; oneFileRunText wants the output
// last.
std::string successOutput(const std::string& input, const std::string& output, const std::string& progress) {
    return test::oneFileRunText(input, progress, output);
}

// Checks the container's header and returns the world packed in it. The tag takes bytes 0 to 3,
// the size of the unpacked world bytes 4 to 7, and the zlib stream runs from byte 8 to the end.
// For a world of 1000 bytes the second field must therefore hold 1000.
Bytes inflatedWorld(const std::filesystem::path& containerPath) {
    const Bytes file = test::readFile(containerPath);
    EXPECT_GE(file.size(), 8u);
    EXPECT_EQ(loadU32(file.data()), fourCC("YVRK"));
    const Bytes world = test::zlibInflate(Bytes(file.begin() + 8, file.end()));
    EXPECT_EQ(loadU32(file.data() + 4), world.size());
    return world;
}

TEST(Cli, NoArgumentDoesNothing) {
    const auto result = runProgram(test::converterPath(), {});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

TEST(Cli, MissingFileIsReportedAfterTheBanner) {
    test::TempDir dir;
    // The argument is relative, but the message names the full path, so the expected text is built
    // from the temporary folder.
    const auto result = runProgram(test::converterPath(), {"Missing.BSP"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, test::bannerText());
    EXPECT_EQ(result.err, "bspconvert: file open error: Cannot open file \"" + (dir / "Missing.BSP").string() +
                              "\": No such file or directory\r\n");
}

TEST(Cli, FolderWithoutWorldsIsReported) {
    test::TempDir dir;
    // The folder itself carries a world's name, so the run must go by what the path is and not by
    // how it ends.
    std::filesystem::create_directory(dir / "level.bsp");
    // A world that would convert if named directly, but its name ends like an output of the
    // program, in capitals here. The search of a folder passes over it, which leaves nothing to
    // convert.
    test::writeFile(dir / "level.bsp" / "old_PC.BSP", worldWithoutPs2Blocks());
    const auto result = runProgram(test::converterPath(), {"level.bsp"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, test::bannerText());
    EXPECT_EQ(result.err, "bspconvert: file open error: The folder \"level.bsp\" holds no world file (no name ending "
                          "in \".bsp\")\r\n");
    // Still one entry: no output was made from the file passed over.
    EXPECT_EQ(test::entriesIn(dir / "level.bsp"), 1u);
}

TEST(Cli, PlainWorldAndContainerConvertToTheSameContainer) {
    test::TempDir dir;
    const Bytes world = worldWithoutPs2Blocks();
    test::writeFile(dir / "Harbour.BSP", world);
    test::writeFile(dir / "Packed.bsp", test::containerOf(world));
    const std::string progress = test::progressLines({0, 50});

    // A relative input is reported with a relative output name; the absolute one below gets an
    // absolute output beside its input, with no working directory set for that run.
    const auto plain = runProgram(test::converterPath(), {"Harbour.BSP"}, {dir.path()});
    EXPECT_EQ(plain.exitStatus, 0) << plain.err;
    EXPECT_EQ(plain.out, successOutput("Harbour.BSP", "harbour_pc.bsp", progress));
    EXPECT_EQ(plain.err, noPs2BlockNote("Harbour.BSP"));
    EXPECT_EQ(inflatedWorld(dir / "harbour_pc.bsp"), world);

    const std::string absolute = (dir / "Packed.bsp").string();
    const auto packed = runProgram(test::converterPath(), {absolute});
    EXPECT_EQ(packed.exitStatus, 0) << packed.err;
    EXPECT_EQ(packed.out, successOutput(absolute, (dir / "packed_pc.bsp").string(), progress));
    EXPECT_EQ(inflatedWorld(dir / "packed_pc.bsp"), world);
}

TEST(Cli, SkippedSlotsAreCountedInAWarning) {
    test::TempDir dir;
    worldgen::GeneratedWorld image;
    const std::uint32_t block = image.append(Bytes(96, 0x33));
    // Three slots: the first leads through its record to the 96-byte block, the second points to a
    // record far past the end, and the third has a record inside the world whose block lies past
    // the end. The last two are the 2 in the warning.
    const std::uint32_t slots[] = {image.appendRecord(block), 0x7FFFFFF0u, image.appendRecord(0x7FFFFFF0u)};
    image.appendTable(slots);
    test::writeFile(dir / "level.bsp", image.bytes);
    const auto result = runProgram(test::converterPath(), {"level.bsp"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "bspconvert: warning: level.bsp: 2 entry slots were skipped: the entry record or block "
                          "marker lies past the end of the world\r\n" + noPs2BlockNote("level.bsp"));
    // Skipped slots are still carried over: the packed world equals the input byte for byte.
    EXPECT_EQ(inflatedWorld(dir / "level_pc.bsp"), image.bytes);
}

TEST(Cli, ExistingOutputIsOverwritten) {
    test::TempDir dir;
    const Bytes world = worldWithoutPs2Blocks();
    // A name that already ends in _pc is accepted when given directly, and the suffix is added
    // again, giving level_pc_pc.bsp.
    test::writeFile(dir / "level_pc.bsp", world);
    // These bytes do not begin with the container's tag, so the check in inflatedWorld passes only
    // if the old file was really replaced.
    test::writeFile(dir / "level_pc_pc.bsp", Bytes(100000, 0x77));
    const auto result = runProgram(test::converterPath(), {"level_pc.bsp"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(inflatedWorld(dir / "level_pc_pc.bsp"), world);
    EXPECT_EQ(test::entriesIn(dir.path()), 2u);
}

TEST(Cli, OutputPathThatIsADirectoryFails) {
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", worldWithoutPs2Blocks());
    // A folder takes the place where the output would go, so saving must fail.
    std::filesystem::create_directory(dir / "level_pc.bsp");
    const auto result = runProgram(test::converterPath(), {"level.bsp"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("Is a directory"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "level_pc.bsp"));
    // The input and the folder are all that remain, so the failed save left no partial file beside
    // them.
    EXPECT_EQ(test::entriesIn(dir.path()), 2u);
}

}  // namespace
}  // namespace bsp
