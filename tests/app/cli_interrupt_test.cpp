// The real program interrupted in the middle of a save (Ctrl+C, a kill, the terminal gone): it
// removes its temporary file and ends as the signal ends it, and an output that was there before
// stays as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "common/test_support.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The longest that a run may take to reach its save, or to end after the signal, before the test
// gives up on it: far more than either takes.
constexpr auto kPatience = 120s;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Whether the save's temporary file ("<output>.tmp-" and 16 hexadecimal digits) is in the folder.
bool temporaryFileIn(const fs::path& folder, const std::string& output) {
    for (const std::string& name : namesIn(folder))
        if (name.starts_with(output + ".tmp-")) return true;
    return false;
}

// How the program stands, without reaping it: stopped, ended, or running (0).
int stateOf(int processId, int options) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(processId), &info, options | WNOWAIT) != 0) return -1;
    return info.si_pid == 0 ? 0 : info.si_code;
}

// Waits for the program's temporary file to appear, then stops the program and, once it has
// stopped with the temporary file still there (the save not yet in place), sends it `signal`,
// which it takes as it goes on: so the signal always comes in the middle of the save, however fast
// or slow the machine. The folder is looked at again every few milliseconds, for kPatience at most.
void interruptTheSave(int processId, const fs::path& folder, const std::string& output, int signal) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Whatever went wrong, the program does not stay stopped or run on for the test to wait for.
    auto giveUp = [processId] { ::kill(processId, SIGKILL); };
    while (!temporaryFileIn(folder, output)) {
        if (stateOf(processId, WEXITED | WNOHANG) != 0) {
            ADD_FAILURE() << "the program ended before its temporary file appeared";
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            giveUp();
            ADD_FAILURE() << "no temporary file appeared in " << kPatience.count() << " s";
            return;
        }
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(::kill(processId, SIGSTOP), 0);
    const int state = stateOf(processId, WSTOPPED | WEXITED);
    if (state != CLD_STOPPED) {
        giveUp();
        ADD_FAILURE() << "the program ended before it could be stopped in its save";
        return;
    }
    if (!temporaryFileIn(folder, output)) {
        giveUp();
        ADD_FAILURE() << "the save was complete before the program could be stopped in it; a larger world is needed";
        return;
    }
    ASSERT_EQ(::kill(processId, signal), 0);
    ASSERT_EQ(::kill(processId, SIGCONT), 0);
}

// A world whose save lasts long beyond the moment its temporary file appears.
void writeLargeWorld(const fs::path& path) {
    test::writeFile(path,
                    worldgen::makeRandomWorld({.seed = 4242, .targetBytes = std::uint64_t{64} << 20, .ps2Blocks = 1024}));
}

TEST(CliInterrupt, AnInterruptedSaveLeavesNothingBehind) {
    struct Case {
        int signal;
        bool outputBefore;  // an output from an earlier run is in the folder
    };
    const Case cases[] = {
        {SIGINT, false}, {SIGINT, true}, {SIGTERM, false}, {SIGTERM, true}, {SIGHUP, false}, {SIGHUP, true},
    };
    test::TempDir dir;
    writeLargeWorld(dir / "level.bsp");
    const Bytes old(5000, 0x5A);
    for (const Case& c : cases) {
        const std::string what = std::string(::strsignal(c.signal)) + (c.outputBefore ? ", output before" : "");
        std::error_code ignored;
        fs::remove(dir / "level_pc.bsp", ignored);
        if (c.outputBefore) test::writeFile(dir / "level_pc.bsp", old);
        const std::set<std::string> before = namesIn(dir.path());

        test::ProgramOptions options{dir.path()};
        options.whileRunning = [&](int processId) {
            interruptTheSave(processId, dir.path(), "level_pc.bsp", c.signal);
        };
        const auto result = test::runProgram(test::converterPath(), {"--no-wait", "level.bsp"}, options);

        EXPECT_EQ(result.signal, c.signal) << what << "; exit status " << result.exitStatus << ", " << result.err;
        EXPECT_EQ(result.out.find("File saved as"), std::string::npos) << what;
        EXPECT_EQ(namesIn(dir.path()), before) << what;
        if (c.outputBefore) {
            EXPECT_EQ(test::readFile(dir / "level_pc.bsp"), old) << what;
        }
    }
}

// A signal that the program was started with ignored (nohup ignores SIGHUP, a script's background
// job SIGINT) stays ignored: the save goes on to its end as if nothing had come.
TEST(CliInterrupt, ASignalIgnoredFromTheStartStaysIgnored) {
    test::TempDir dir;
    writeLargeWorld(dir / "level.bsp");
    test::ProgramOptions options{dir.path()};
    options.ignoredSignals = {SIGHUP};
    options.whileRunning = [&](int processId) { interruptTheSave(processId, dir.path(), "level_pc.bsp", SIGHUP); };
    const auto result = test::runProgram(test::converterPath(), {"--no-wait", "level.bsp"}, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("File saved as: level_pc.bsp"), std::string::npos) << result.out;
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"level.bsp", "level_pc.bsp"}));
}

}  // namespace
}  // namespace bsp
