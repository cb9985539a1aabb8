// A run of many files on several threads converts several of them at once: what it prints, reports
// and saves is byte for byte what converting them one after another gives (--threads 1), in the
// inputs' order, each file's lines and reports together.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "common/test_support.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every file of a folder (and its subfolders) by its relative path, with its bytes.
std::map<std::string, Bytes> filesIn(const fs::path& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = test::readFile(entry.path());
    return files;
}

// "w<number>.bsp" (built piece by piece: GCC 12 warns wrongly about "w" + std::to_string(number)).
std::string worldName(std::uint32_t number) {
    std::string name = "w";
    name += std::to_string(number);
    name += ".bsp";
    return name;
}

// A folder of small worlds, good and damaged mixed: worlds with PS2 blocks, one without any (a note
// on standard error between its lines), a container, a truncated world, a file that is no world, a
// world large enough to be compressed on several threads, and a world that another input's output
// would collide with under --output.
void writeMixedFolder(const fs::path& dir) {
    fs::create_directories(dir / "maps");
    fs::create_directories(dir / "other");
    fs::create_directories(dir / "out");
    for (std::uint32_t seed = 1; seed <= 8; ++seed)
        test::writeFile(dir / "maps" / worldName(seed),
                        worldgen::makeRandomWorld({.seed = seed, .targetBytes = 300u << 10, .ps2Blocks = 12}));
    test::writeFile(dir / "maps" / "c_none.bsp", test::worldWithoutPs2Blocks());
    test::writeFile(dir / "maps" / "d_container.bsp",
                    test::containerOf(worldgen::makeRandomWorld({.seed = 20, .targetBytes = 200u << 10, .ps2Blocks = 5})));
    Bytes truncated = worldgen::makeRandomWorld({.seed = 21, .targetBytes = 200u << 10, .ps2Blocks = 5});
    truncated.resize(truncated.size() / 2);
    test::writeFile(dir / "maps" / "e_truncated.bsp", truncated);
    test::writeFile(dir / "maps" / "f_junk.bsp", Bytes{'j', 'u', 'n', 'k'});
    test::writeFile(dir / "maps" / "g_large.bsp",
                    worldgen::makeRandomWorld({.seed = 22, .targetBytes = 6u << 20, .ps2Blocks = 40}));
    test::writeFile(dir / "other" / "w3.bsp", worldgen::makeRandomWorld({.seed = 23, .targetBytes = 100u << 10}));
}

// What a run leaves: its console text and reports (apart and as one terminal shows them), its
// status and every file of the folder afterwards.
struct RunOutcome {
    test::ProgramResult apart;
    std::string together;
    int togetherStatus = -1;
    std::map<std::string, Bytes> files;
};

RunOutcome runAndCollect(const fs::path& dir, const std::vector<std::string>& arguments) {
    RunOutcome outcome;
    const fs::path saved = dir.parent_path() / (dir.filename().string() + "-before");
    fs::remove_all(saved);
    fs::copy(dir, saved, fs::copy_options::recursive);
    outcome.apart = test::runProgram(test::converterPath(), arguments, {dir});
    outcome.files = filesIn(dir);
    // Again from the same files, with standard error on standard output's pipe: the order in which
    // text and reports meet.
    fs::remove_all(dir);
    fs::copy(saved, dir, fs::copy_options::recursive);
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", test::converterPath()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    const auto together = test::runProgram("/bin/sh", shell, {dir});
    outcome.together = together.out;
    outcome.togetherStatus = together.exitStatus;
    EXPECT_EQ(together.err, "");
    fs::remove_all(dir);
    fs::rename(saved, dir);
    return outcome;
}

TEST(CliFilesAtOnce, AFolderOnSeveralThreadsGivesTheTextReportsAndFilesOfOneAfterAnother) {
    const std::vector<std::vector<std::string>> commands = {
        {"--no-wait", "maps"},
        // Inputs on the command line, a missing one among them, and outputs in one folder, where the
        // second "w3.bsp" collides with the first and fails.
        {"--no-wait", "--output", "out", "maps/w3.bsp", "missing.bsp", "maps", "other/w3.bsp"},
    };
    test::TempDir top;
    const fs::path dir = top / "run";
    writeMixedFolder(dir);
    for (const auto& command : commands) {
        std::vector<std::string> sequential{"--threads", "1"};
        sequential.insert(sequential.end(), command.begin(), command.end());
        const RunOutcome expected = runAndCollect(dir, sequential);
        // The run is one of many files, some saved and some failed, with reports between the lines.
        ASSERT_EQ(expected.apart.exitStatus, 1) << expected.apart.err;
        EXPECT_NE(expected.apart.out.find("files converted, "), std::string::npos) << expected.apart.out;
        EXPECT_NE(expected.apart.err.find("f_junk.bsp: not a world file"), std::string::npos) << expected.apart.err;
        EXPECT_NE(expected.apart.err.find("note: "), std::string::npos) << expected.apart.err;
        EXPECT_GT(expected.files.size(), filesIn(dir).size() + 8);
        for (const char* threads : {"2", "3", "4", "8"}) {
            std::vector<std::string> atOnce{"--threads", threads};
            atOnce.insert(atOnce.end(), command.begin(), command.end());
            const RunOutcome got = runAndCollect(dir, atOnce);
            const std::string what = "--threads " + std::string(threads) + " " + command.back();
            EXPECT_EQ(got.apart.exitStatus, expected.apart.exitStatus) << what;
            EXPECT_EQ(got.apart.out, expected.apart.out) << what;
            EXPECT_EQ(got.apart.err, expected.apart.err) << what;
            EXPECT_EQ(got.togetherStatus, expected.togetherStatus) << what;
            EXPECT_EQ(got.together, expected.together) << what;
            EXPECT_TRUE(got.files == expected.files) << what << ": other files or other bytes saved";
        }
    }
}

// --info (text and JSON) and --gltf (lines and events) read several files at once, and write what
// one after another writes: the reports in the inputs' order, each failure where it stands.
TEST(CliFilesAtOnce, InfoAndGltfOfAFolderOnSeveralThreadsAreThoseOfOneAfterAnother) {
    const std::vector<std::vector<std::string>> commands = {
        {"--info", "maps", "missing.bsp", "other"},
        {"--info", "--json", "maps", "other"},
        {"--gltf", "maps", "other/w3.bsp"},
        {"--gltf", "--json", "maps", "missing.bsp"},
        {"--gltf", "--output", "out", "maps", "other/w3.bsp"},
    };
    test::TempDir top;
    const fs::path dir = top / "run";
    writeMixedFolder(dir);
    const std::size_t inputFiles = filesIn(dir).size();
    for (const auto& command : commands) {
        std::string what;
        for (const std::string& argument : command) what += argument + " ";
        std::vector<std::string> sequential{"--threads", "1"};
        sequential.insert(sequential.end(), command.begin(), command.end());
        const RunOutcome expected = runAndCollect(dir, sequential);
        ASSERT_EQ(expected.apart.exitStatus, 1) << what << expected.apart.err;
        EXPECT_NE(expected.apart.err.find("f_junk.bsp"), std::string::npos) << what << expected.apart.err;
        EXPECT_GT(expected.apart.out.size(), 500u) << what << expected.apart.out;
        if (command.front() == "--gltf") {
            EXPECT_GT(expected.files.size(), inputFiles + 8) << what;
        }
        for (const char* threads : {"2", "4"}) {
            std::vector<std::string> atOnce{"--threads", threads};
            atOnce.insert(atOnce.end(), command.begin(), command.end());
            const RunOutcome got = runAndCollect(dir, atOnce);
            EXPECT_EQ(got.apart.exitStatus, expected.apart.exitStatus) << what << threads;
            EXPECT_EQ(got.apart.out, expected.apart.out) << what << threads;
            EXPECT_EQ(got.apart.err, expected.apart.err) << what << threads;
            EXPECT_EQ(got.together, expected.together) << what << threads;
            EXPECT_TRUE(got.files == expected.files) << what << threads << ": other files or other bytes saved";
        }
    }
}

// The events of a file come as one block, the files in the inputs' order, "done" last; apart from
// the progress events, whose number depends on time, they are those of one file after another.
TEST(CliFilesAtOnce, EachFilesEventsComeWholeInTheInputsOrder) {
    test::TempDir top;
    const fs::path dir = top / "run";
    writeMixedFolder(dir);
    auto eventsOf = [&](const char* threads) {
        const RunOutcome outcome = runAndCollect(dir, {"--json", "--threads", threads, "maps"});
        EXPECT_EQ(outcome.apart.exitStatus, 1) << threads;
        std::vector<nlohmann::json> events;
        std::istringstream lines(outcome.apart.out);
        for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
        return events;
    };
    auto withoutProgress = [](const std::vector<nlohmann::json>& events) {
        std::vector<nlohmann::json> kept;
        for (const auto& event : events)
            if (event["event"] != "progress") kept.push_back(event);
        return kept;
    };
    // The inputs in the order their blocks of events come; an input seen again after another's
    // events is a block broken up.
    auto blockOrder = [](const std::vector<nlohmann::json>& events) {
        std::vector<std::string> order;
        std::set<std::string> seen;
        for (const auto& event : events) {
            if (!event.contains("input")) continue;
            const std::string input = event["input"];
            if (!order.empty() && order.back() == input) continue;
            EXPECT_TRUE(seen.insert(input).second) << input << "'s events are broken up";
            order.push_back(input);
        }
        return order;
    };
    const auto sequential = eventsOf("1");
    ASSERT_FALSE(sequential.empty());
    ASSERT_EQ(sequential.back()["event"], "done");
    EXPECT_EQ(sequential.back()["files"], 13);
    for (const char* threads : {"2", "4"}) {
        const auto atOnce = eventsOf(threads);
        ASSERT_FALSE(atOnce.empty()) << threads;
        EXPECT_EQ(atOnce.back()["event"], "done") << threads;
        EXPECT_EQ(withoutProgress(atOnce), withoutProgress(sequential)) << threads;
        EXPECT_EQ(blockOrder(atOnce), blockOrder(sequential)) << threads;
        std::size_t progress = 0;
        for (const auto& event : atOnce) progress += event["event"] == "progress";
        EXPECT_GT(progress, 0u) << threads;
    }
}

// Whether any save's temporary file ("<output>.tmp-" and 16 hexadecimal digits) is in the folder.
bool anyTemporaryFileIn(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
}

// Stops the program once one of its temporary files is there, and sends it SIGINT while it is
// stopped with the file still there; a save that was complete by the time the program stopped lets
// it go on, to be caught in the next.
void interruptASave(int processId, const fs::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(processId), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
            ADD_FAILURE() << "the program ended before one of its saves could be interrupted";
            return;
        }
        if (!anyTemporaryFileIn(folder)) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        ASSERT_EQ(::kill(processId, SIGSTOP), 0);
        info = {};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(processId), &info, WSTOPPED | WEXITED | WNOWAIT), 0);
        if (info.si_code != CLD_STOPPED) {
            ADD_FAILURE() << "the program ended before it could be stopped in a save";
            return;
        }
        if (anyTemporaryFileIn(folder)) {
            ASSERT_EQ(::kill(processId, SIGINT), 0);
            ASSERT_EQ(::kill(processId, SIGCONT), 0);
            return;
        }
        ASSERT_EQ(::kill(processId, SIGCONT), 0);
    }
    ::kill(processId, SIGKILL);
    ADD_FAILURE() << "no save could be interrupted in 120 s";
}

TEST(CliFilesAtOnce, AnInterruptedRunLeavesNoTemporaryFile) {
    test::TempDir dir;
    for (std::uint32_t seed = 1; seed <= 12; ++seed)
        test::writeFile(dir / worldName(seed),
                        worldgen::makeRandomWorld({.seed = seed, .targetBytes = 3u << 20, .ps2Blocks = 30}));
    test::ProgramOptions options{dir.path()};
    options.whileRunning = [&](int processId) { interruptASave(processId, dir.path()); };
    const auto result = test::runProgram(test::converterPath(), {"--no-wait", "--threads", "4", "."}, options);
    EXPECT_EQ(result.signal, SIGINT) << "exit status " << result.exitStatus << ", " << result.err;
    EXPECT_FALSE(anyTemporaryFileIn(dir.path()));
    // Whatever was saved is whole: each output is a container that the program reads back.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with("_pc.bsp")) continue;
        const auto info = test::runProgram(test::converterPath(), {"--info", name}, {dir.path()});
        EXPECT_EQ(info.exitStatus, 0) << name << ": " << info.err;
    }
}

}  // namespace
}  // namespace bsp
