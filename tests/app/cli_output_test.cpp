// --output: where a run saves its outputs when they are not to go beside their inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bspconvert/bspconvert.h"
#include "common/test_support.h"
#include "worldgen/sample_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::runProgram;
namespace fs = std::filesystem;

// The expected bytes come from calling the library inside the test process, so the cases below
// hold the separate program to exactly what the library makes of the same world.
Bytes containerOf(const Bytes& world) { return bspconvert::convert(world).container; }
Bytes glbOf(const Bytes& world) { return bspconvert::exportGltf(world).glb; }

// Every file below `dir`, relative to it, in order.
std::vector<std::string> filesIn(const fs::path& dir) {
    // Folders are not listed, so an empty "out" leaves no trace in the result, and
    // generic_string() gives forward slashes on every platform, as the expected lists spell them.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).generic_string());
    // The directory iterator promises no order. Sorting by byte value puts capitals first, so an
    // expected list has "Level.BSP" before "edited.bsp" and "maps/B.bsp" before "maps/a.bsp".
    std::sort(files.begin(), files.end());
    return files;
}

// Each case starts from the same three worlds in a new folder, runs the program once and checks
// the whole file list, the saved bytes and the line that reports the save.
TEST(CliOutput, SavesAsThePathOrInsideTheFolderGiven) {
    const Bytes sample = worldgen::makeSampleWorld();
    // The two worlds differ, so a run over several inputs that saved one input's result under the
    // other's name would fail the byte comparison.
    const Bytes plain = test::worldWithoutPs2Blocks();
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::vector<std::string> files;              // every file of the folder after the run
        std::vector<std::pair<std::string, Bytes>> saved;  // what the outputs hold
    };
    // An output path that is an existing folder gets names made from the inputs, in lower case:
    // Level.BSP becomes out/level_pc.bsp, and with --gltf maps/B.bsp becomes out/b.glb, without
    // the suffix. Any other path here is used exactly as given.
    const Case cases[] = {
        {"a file", {"-o", "edited.bsp", "Level.BSP"}, {"Level.BSP", "edited.bsp", "maps/B.bsp", "maps/a.bsp"},
         {{"edited.bsp", containerOf(sample)}}},
        {"the long form", {"--output=out/x.bsp", "Level.BSP"},
         {"Level.BSP", "maps/B.bsp", "maps/a.bsp", "out/x.bsp"}, {{"out/x.bsp", containerOf(sample)}}},
        {"a folder", {"--output", "out", "Level.BSP"}, {"Level.BSP", "maps/B.bsp", "maps/a.bsp", "out/level_pc.bsp"},
         {{"out/level_pc.bsp", containerOf(sample)}}},
        {"a folder for several", {"Level.BSP", "maps/B.bsp", "-o", "out"},
         {"Level.BSP", "maps/B.bsp", "maps/a.bsp", "out/b_pc.bsp", "out/level_pc.bsp"},
         {{"out/level_pc.bsp", containerOf(sample)}, {"out/b_pc.bsp", containerOf(plain)}}},
        {"a folder for a folder", {"-o", "out", "maps"}, {"Level.BSP", "maps/B.bsp", "maps/a.bsp", "out/a_pc.bsp", "out/b_pc.bsp"},
         {{"out/a_pc.bsp", containerOf(sample)}, {"out/b_pc.bsp", containerOf(plain)}}},
        {"the input itself", {"-o", "Level.BSP", "Level.BSP"}, {"Level.BSP", "maps/B.bsp", "maps/a.bsp"},
         {{"Level.BSP", containerOf(sample)}}},
        {"a .glb", {"--gltf", "-o", "level-edit.glb", "Level.BSP"},
         {"Level.BSP", "level-edit.glb", "maps/B.bsp", "maps/a.bsp"}, {{"level-edit.glb", glbOf(sample)}}},
        {"a folder of .glb files", {"--gltf", "-o", "out", "maps"},
         {"Level.BSP", "maps/B.bsp", "maps/a.bsp", "out/a.glb", "out/b.glb"},
         {{"out/a.glb", glbOf(sample)}, {"out/b.glb", glbOf(plain)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directories(dir / "maps");
        // "out" has to exist before the run: that is what makes "-o out" mean a folder, and it
        // gives out/x.bsp a parent to be saved in.
        fs::create_directories(dir / "out");
        test::writeFile(dir / "Level.BSP", sample);
        test::writeFile(dir / "maps" / "a.bsp", sample);
        test::writeFile(dir / "maps" / "B.bsp", plain);
        std::vector<std::string> arguments = {"--no-wait"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // The program runs with the temporary folder as its working directory, so the relative
        // paths of a case, inputs and outputs alike, resolve inside it.
        const auto result = runProgram(test::converterPath(), arguments, {dir.path()});
        // A failed ASSERT leaves the test function, so the cases after a failing one do not run;
        // the EXPECT checks below let the loop go on.
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(filesIn(dir.path()), c.files);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files' bytes; the name
        // is enough to find it.
        for (const auto& [name, bytes] : c.saved) EXPECT_TRUE(test::readFile(dir / name) == bytes) << name;
        // The kind of run is read from the first argument alone, so a new .glb case must put
        // --gltf first. For those the path must begin a line of the output; the newline put in
        // front of the text lets the very first line match too.
        if (c.arguments[0] != "--gltf")
            EXPECT_NE(result.out.find("File saved as: " + c.saved[0].first + "\r\n"), std::string::npos) << result.out;
        else
            EXPECT_NE(("\n" + result.out).find("\n" + c.saved[0].first + ": "), std::string::npos) << result.out;
    }
}

// A refused run must leave the folder as it was, whether it is refused for its command line, with
// status 2, or for a file, with status 1.
TEST(CliOutput, WhatItCannotTakeSavesNothing) {
    const Bytes sample = worldgen::makeSampleWorld();
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string err;  // the whole of standard error, or its start for file errors
    };
    // Stops right after the opening quote, so each case adds the path as it was typed, "missing/"
    // with its slash included.
    const std::string severalNeedAFolder = "bspconvert: usage error: option \"--output\" needs a folder that exists "
                                           "for several inputs or a folder, not \"";
    // The last case stops at the quote because the message goes on with a path in the temporary
    // folder, which the table cannot know.
    const Case cases[] = {
        {"two files into a file", {"-o", "x.bsp", "a.bsp", "b.bsp"}, 2,
         severalNeedAFolder + "x.bsp\"; see \"bspconvert --help\"\r\n"},
        {"a folder into a file", {"-o", "x.bsp", "maps"}, 2, severalNeedAFolder + "x.bsp\"; see \"bspconvert --help\"\r\n"},
        {"two files into a missing folder", {"-o", "missing/", "a.bsp", "b.bsp"}, 2,
         severalNeedAFolder + "missing/\"; see \"bspconvert --help\"\r\n"},
        {"with --info", {"--info", "-o", "out", "a.bsp"}, 2,
         "bspconvert: usage error: option \"--output\" cannot be given with \"--info\"; see \"bspconvert --help\"\r\n"},
        {"a .glb over its world", {"--gltf", "-o", "a.bsp", "a.bsp"}, 1, "bspconvert: file create error: Cannot create file \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directories(dir / "maps");
        // All the inputs are worlds that convert, which leaves the output option as the only
        // reason for a run to fail.
        test::writeFile(dir / "a.bsp", sample);
        test::writeFile(dir / "b.bsp", sample);
        test::writeFile(dir / "maps" / "c.bsp", sample);
        std::vector<std::string> arguments = {"--no-wait"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = runProgram(test::converterPath(), arguments, {dir.path()});
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        // Only as many characters as the case gives are compared. Error text shorter than that
        // still fails, since substr() then returns less than expected.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.bsp", "b.bsp", "maps/c.bsp"}));
        // In the .glb case a.bsp is both input and output, and the file list would look the same
        // if it had been overwritten, so its bytes are compared as well.
        EXPECT_TRUE(test::readFile(dir / "a.bsp") == sample);
    }
}

// Two inputs of one run whose outputs would meet in the folder: the first is saved, the second
// fails rather than replace it, and the run goes on.
TEST(CliOutput, TwoInputsOfOneNameDoNotReplaceOneAnother) {
    const Bytes sample = worldgen::makeSampleWorld();
    // With different worlds behind the two clashing names, the bytes of level_pc.bsp tell which
    // input was saved there.
    const Bytes plain = test::worldWithoutPs2Blocks();
    test::TempDir dir;
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    fs::create_directories(dir / "out");
    test::writeFile(dir / "x" / "level.bsp", sample);
    // The names differ in case only, and output names are made in lower case, so both inputs lead
    // to out/level_pc.bsp.
    test::writeFile(dir / "y" / "LEVEL.bsp", plain);
    test::writeFile(dir / "z.bsp", plain);
    // z.bsp comes after the input that fails, so its output shows that the run went on.
    const auto result =
        runProgram(test::converterPath(), {"--no-wait", "-o", "out", "x/level.bsp", "y/LEVEL.bsp", "z.bsp"}, {dir.path()});
    // One failed input is enough for status 1, although the other two were saved.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("bspconvert: file create error: Cannot create file \"" + (dir / "out" / "level_pc.bsp").string() +
                              "\": another input of this run was saved there\r\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("2 of 3 files converted, 1 failed."), std::string::npos) << result.out;
    EXPECT_TRUE(test::readFile(dir / "out" / "level_pc.bsp") == containerOf(sample));
    EXPECT_TRUE(test::readFile(dir / "out" / "z_pc.bsp") == containerOf(plain));
}

}  // namespace
}  // namespace bsp
