// Files and folders that others can write to, through the real program: special files named as
// worlds, a file too large to be a plain world, a link planted where a save used to write, and
// runs side by side on one file. Each of the three commands (conversion, --info, --gltf).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "common/test_support.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::runProgram;
namespace fs = std::filesystem;

// The commands that read a world: the conversion, --info and --gltf.
const std::vector<std::vector<std::string>> kCommands = {{"--no-wait"}, {"--info"}, {"--gltf"}};

std::vector<std::string> withInput(std::vector<std::string> command, const std::string& input) {
    command.push_back(input);
    return command;
}

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using test::Descriptor;

// A device, a pipe without a writer and a pipe with a world waiting in it are refused at once by
// every command, as a file that cannot be opened: nothing is read (the world is still all in the
// pipe), nothing waits, nothing is written beside them.
TEST(CliHostileFiles, OnlyRegularFilesAreRead) {
    test::TempDir dir;
    const Bytes world = worldgen::makeRandomWorld({.seed = 5, .targetBytes = 16 << 10, .ps2Blocks = 2});
    fs::create_symlink("/dev/zero", dir / "zero.bsp");
    fs::create_symlink("/dev/urandom", dir / "urandom.bsp");
    ASSERT_EQ(::mkfifo((dir / "no-writer.bsp").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "world-behind.bsp").c_str(), 0600), 0);
    // Held open for reading and writing, the pipe has a writer and a world waiting in it.
    const Descriptor pipe(::open((dir / "world-behind.bsp").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(pipe.get(), 0);
    ASSERT_EQ(::write(pipe.get(), world.data(), world.size()), static_cast<ssize_t>(world.size()));
    const std::vector<std::string> before = listing(dir.path());

    const std::pair<const char*, const char*> inputs[] = {{"zero.bsp", "a character device"},
                                                          {"urandom.bsp", "a character device"},
                                                          {"no-writer.bsp", "a pipe"},
                                                          {"world-behind.bsp", "a pipe"}};
    for (const auto& command : kCommands) {
        for (const auto& [name, kind] : inputs) {
            const auto result = runProgram(test::converterPath(), withInput(command, name), {dir.path()});
            EXPECT_EQ(result.exitStatus, 1) << command[0] << " " << name;
            EXPECT_EQ(result.err, "bspconvert: file open error: Cannot open file \"" + (dir / name).string() +
                                      "\": it is not a regular file (" + kind + ")\r\n");
            if (command[0] == "--no-wait") {
                EXPECT_EQ(result.out, test::bannerText()) << name;
            }
        }
    }
    EXPECT_EQ(listing(dir.path()), before);
    Bytes left(world.size() + 1);
    EXPECT_EQ(::read(pipe.get(), left.data(), left.size()), static_cast<ssize_t>(world.size()));
    left.resize(world.size());
    EXPECT_EQ(left, world);
}

// A file that begins as a plain world but has 4 GiB or more cannot be one (a world's offsets are
// 32-bit): every command refuses it by its size, before reading it. The files are sparse.
TEST(CliHostileFiles, APlainWorldOf4GiBOrMoreIsRefusedByItsSize) {
    test::TempDir dir;
    const std::pair<const char*, std::uint64_t> files[] = {{"four.bsp", std::uint64_t{1} << 32},
                                                           {"five.bsp", 5'000'000'000}};
    for (const auto& [name, size] : files) {
        test::writeFile(dir / name, Bytes{'D', 'L', 'R', 'W'});
        fs::resize_file(dir / name, size);
    }
    for (const auto& command : kCommands) {
        for (const auto& [name, size] : files) {
            const auto result = runProgram(test::converterPath(), withInput(command, name), {dir.path()});
            EXPECT_EQ(result.exitStatus, 1) << command[0] << " " << name;
            EXPECT_EQ(result.err, test::reportFor(name, "invalid world: the world is too large: the file is " +
                                                            std::to_string(size) +
                                                            " bytes long, more than a world's 32-bit offsets can "
                                                            "reach (4294967295 bytes)") +
                                      "\r\n");
        }
    }
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"five.bsp", "four.bsp"}));
}

// Saves used to write through "<output>.tmp-<process id>". A link planted under that name, to a
// file in another folder, now changes nothing: the file it leads to keeps its bytes, the link
// stays, and the output is a file of its own.
TEST(CliHostileFiles, ALinkPlantedUnderTheOldTemporaryNameChangesNothing) {
    const std::pair<std::vector<std::string>, const char*> saves[] = {{{"--no-wait"}, "level_pc.bsp"},
                                                                      {{"--gltf"}, "level.glb"}};
    for (const auto& [command, output] : saves) {
        test::TempDir dir;
        test::TempDir elsewhere;
        test::writeFile(dir / "level.bsp", worldgen::makeRandomWorld({.seed = 8, .targetBytes = 64 << 10, .ps2Blocks = 4}));
        const Bytes victim(100, 0x5A);
        test::writeFile(elsewhere / "victim", victim);
        fs::path link;
        const std::string outputName = output;
        test::ProgramOptions options{dir.path()};
        options.beforeStart = [&](int processId) {
            link = dir / (outputName + ".tmp-" + std::to_string(processId));
            fs::create_symlink(elsewhere / "victim", link);
        };
        const auto result = runProgram(test::converterPath(), withInput(command, "level.bsp"), options);
        EXPECT_EQ(result.exitStatus, 0) << output << ": " << result.err;
        EXPECT_EQ(test::readFile(elsewhere / "victim"), victim) << output;
        EXPECT_EQ(fs::read_symlink(link), elsewhere / "victim");
        EXPECT_FALSE(fs::is_symlink(dir / output));
        const Bytes saved = test::readFile(dir / output);
        ASSERT_GE(saved.size(), 4u);
        EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), command[0] == "--gltf" ? "glTF" : "YVRK");
        EXPECT_EQ(test::entriesIn(dir.path()), 3u);  // the input, the output and the link
    }
}

// Four runs converting one file in one folder at the same time: each ends well, the output is a
// whole one (the same bytes as a run alone writes), and no temporary file is left.
TEST(CliHostileFiles, FourRunsSideBySideEachSaveAWholeOutput) {
    const Bytes world = worldgen::makeRandomWorld({.seed = 12, .targetBytes = 512 << 10, .ps2Blocks = 16});
    const std::pair<std::vector<std::string>, const char*> saves[] = {{{"--no-wait"}, "level_pc.bsp"},
                                                                      {{"--gltf"}, "level.glb"}};
    for (const auto& [command, output] : saves) {
        test::TempDir alone;
        test::writeFile(alone / "level.bsp", world);
        ASSERT_EQ(runProgram(test::converterPath(), withInput(command, "level.bsp"), {alone.path()}).exitStatus, 0);
        const Bytes expected = test::readFile(alone / output);

        test::TempDir dir;
        test::writeFile(dir / "level.bsp", world);
        const std::vector<std::string> arguments = withInput(command, "level.bsp");
        std::vector<test::ProgramResult> results(4);
        std::vector<std::thread> runs;
        for (auto& result : results)
            runs.emplace_back([&] { result = runProgram(test::converterPath(), arguments, {dir.path()}); });
        for (auto& run : runs) run.join();
        for (const auto& result : results) {
            EXPECT_EQ(result.exitStatus, 0) << output << ": " << result.err;
            EXPECT_EQ(result.err, "");
        }
        EXPECT_EQ(test::readFile(dir / output), expected) << output;
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"level.bsp", output})) << output;
    }
}

}  // namespace
}  // namespace bsp
