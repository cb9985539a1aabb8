// The command line as people use it: options, several files and folders in one run, and output
// that reaches a pipe before the program waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bspconvert/bspconvert.h"
#include "common/test_support.h"
#include "support/byte_order.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::runProgram;
namespace fs = std::filesystem;

// The progress text that `section` puts into each expected file: the worlds made by
// worldWithoutPs2Blocks(), plain or in a container, show the steps 0 and 50.
const std::string kProgress = test::progressLines({0, 50});

// The expected standard output for one converted file. It fits only worlds whose progress is
// kProgress; a world with other steps needs its own text.
std::string section(const std::string& input, const std::string& output) {
    return test::convertedFileText(input, kProgress, output);
}

TEST(CliOptions, HelpAndVersionPrintAndEnd) {
    for (const char* option : {"--help", "-h"}) {
        // The file named after the option must not be tried: a failure to open it would show in
        // standard error, which has to stay empty.
        const auto result = runProgram(test::converterPath(), {option, "missing.bsp"});
        EXPECT_EQ(result.exitStatus, 0) << option;
        // rfind with position 0 looks only at the start, so this checks a prefix and leaves the
        // rest of the help text free to change.
        EXPECT_EQ(result.out.rfind("Usage: bspconvert [OPTION]... FILE|FOLDER...\r\n", 0), 0u) << result.out;
        EXPECT_NE(result.out.find("--no-wait"), std::string::npos);
        EXPECT_EQ(result.err, "");
    }
    const auto version = runProgram(test::converterPath(), {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "bspconvert " + std::string(bspconvert::version()) + "\r\n");
}

TEST(CliOptions, AnUnknownOptionConvertsNothing) {
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", test::worldWithoutPs2Blocks());
    // The unknown option stands after a good file, so the whole command line has to be checked
    // before the first conversion starts.
    const auto result = runProgram(test::converterPath(), {"level.bsp", "--fast"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "bspconvert: usage error: unknown option \"--fast\"; see \"bspconvert --help\"\r\n");
    EXPECT_FALSE(fs::exists(dir / "level_pc.bsp"));
}

TEST(CliOptions, DoubleDashEndsTheOptions) {
    test::TempDir dir;
    test::writeFile(dir / "-odd.bsp", test::worldWithoutPs2Blocks());
    // `--no-wait` has to come before `--`; after it, the word would be taken as a file name like
    // `-odd.bsp`.
    const auto result = runProgram(test::converterPath(), {"--no-wait", "--", "-odd.bsp"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(fs::exists(dir / "-odd_pc.bsp"));
}

// A world above the size from which compression uses the pool's workers: the number of threads
// changes neither what is printed nor a byte of the output, even with more threads than cores; a
// count out of range converts nothing.
TEST(CliOptions, ThreadCountChangesNeitherOutputNorAByteOfTheContainer) {
    test::TempDir dir;
    const Bytes world = worldgen::makeRandomWorld({.seed = 8, .targetBytes = 5u << 20, .ps2Blocks = 60});
    test::writeFile(dir / "level.bsp", world);
    std::vector<std::pair<std::string, Bytes>> runs;
    for (const char* threads : {"--threads=1", "--threads=2", "--threads=3", "--threads=8", "--threads=256"}) {
        const auto result = runProgram(test::converterPath(), {threads, "--no-wait", "level.bsp"}, {dir.path()});
        ASSERT_EQ(result.exitStatus, 0) << threads << ": " << result.err;
        // Each run replaces the same level_pc.bsp, so its bytes are kept here before the next run
        // starts.
        runs.emplace_back(result.out, test::readFile(dir / "level_pc.bsp"));
    }
    const Bytes& first = runs[0].second;
    // Guards the `begin() + 8` below, which would go past the end of a shorter file.
    ASSERT_GT(first.size(), 8u);
    // The container is 8 bytes of header and then a zlib stream; the header's bytes 4 to 7 hold
    // the length of the inflated world, which the next check compares.
    const Bytes converted = test::zlibInflate(Bytes(first.begin() + 8, first.end()));
    EXPECT_EQ(loadU32(first.data() + 4), converted.size());
    EXPECT_GE(converted.size(), std::size_t{5} << 20);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, runs[0].first);
        EXPECT_TRUE(runs[i].second == first) << "run " << i << " saved other bytes";
    }

    // The last good run left its output; without this removal the checks below could not tell that
    // a refused run wrote nothing.
    fs::remove(dir / "level_pc.bsp");
    // The nearest counts outside 1 to 256. Here the count is a separate argument, while the runs
    // above join it with `=`, so both spellings are covered.
    for (const char* count : {"0", "257"}) {
        const auto refused = runProgram(test::converterPath(), {"--threads", count, "level.bsp"}, {dir.path()});
        EXPECT_EQ(refused.exitStatus, 2) << count;
        EXPECT_EQ(refused.err, "bspconvert: usage error: option \"--threads\" needs a whole number from 1 to 256, "
                               "not \"" + std::string(count) + "\"; see \"bspconvert --help\"\r\n");
        EXPECT_FALSE(fs::exists(dir / "level_pc.bsp")) << count;
    }
}

TEST(CliManyFiles, EachFileInTurnAndOneSummary) {
    test::TempDir dir;
    test::writeFile(dir / "a.bsp", test::worldWithoutPs2Blocks());
    test::writeFile(dir / "b.bsp", Bytes{'n', 'o', 'p', 'e'});
    test::writeFile(dir / "C.BSP", test::containerOf(test::worldWithoutPs2Blocks()));
    const auto result = runProgram(test::converterPath(), {"a.bsp", "b.bsp", "missing.bsp", "C.BSP"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 1);
    // b.bsp is opened and then refused, so it has its "Opened File" line but no progress;
    // missing.bsp never opens and appears only in the count. C.BSP gives an output name in lower
    // case.
    EXPECT_EQ(result.out, test::bannerText() + section("a.bsp", "a_pc.bsp") + "Opened File: b.bsp\r\n" +
                              section("C.BSP", "c_pc.bsp") + "2 of 4 files converted, 2 failed.\r\n\r\nDone! Press Enter.\r\n");
    // The reports follow the order of the arguments. The file that cannot be opened is named by
    // its full path, the others as they were typed.
    EXPECT_EQ(result.err, test::noPs2BlockNote("a.bsp") +
                              test::reportFor("b.bsp", "invalid world: not a world file: it begins with neither \"DLRW\" "
                                                       "(a world) nor \"YVRK\" (a compressed world)") +
                              "\r\nbspconvert: file open error: Cannot open file \"" + (dir / "missing.bsp").string() +
                              "\": No such file or directory\r\n" + test::noPs2BlockNote("C.BSP"));
    EXPECT_TRUE(fs::exists(dir / "a_pc.bsp"));
    EXPECT_TRUE(fs::exists(dir / "c_pc.bsp"));
    EXPECT_FALSE(fs::exists(dir / "b_pc.bsp"));
}

TEST(CliManyFiles, AllConvertedEndsWithStatusZero) {
    test::TempDir dir;
    test::writeFile(dir / "a.bsp", test::worldWithoutPs2Blocks());
    test::writeFile(dir / "b.bsp", test::worldWithoutPs2Blocks());
    const auto result = runProgram(test::converterPath(), {"a.bsp", "b.bsp"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, test::bannerText() + section("a.bsp", "a_pc.bsp") + section("b.bsp", "b_pc.bsp") +
                              "2 of 2 files converted, 0 failed.\r\n\r\nDone! Press Enter.\r\n");
}

TEST(CliManyFiles, AFolderStandsForItsWorldFilesInNameOrder) {
    test::TempDir dir;
    fs::create_directories(dir / "maps" / "sub");
    test::writeFile(dir / "maps" / "b.BSP", test::worldWithoutPs2Blocks());
    // Written after b.BSP, so the order a, b in the expected text does not come from the order of
    // creation.
    test::writeFile(dir / "maps" / "a.bsp", test::worldWithoutPs2Blocks());
    test::writeFile(dir / "maps" / "old_pc.bsp", test::worldWithoutPs2Blocks());   // an earlier run's output
    // The content is a good world: only the name keeps it out of the run.
    test::writeFile(dir / "maps" / "notes.txt", test::worldWithoutPs2Blocks());
    test::writeFile(dir / "maps" / "sub" / "c.bsp", test::worldWithoutPs2Blocks());  // not in a subfolder
    const auto result = runProgram(test::converterPath(), {"maps"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // "2 of 2" also shows that the files passed over are not counted, neither as converted nor as
    // failed.
    EXPECT_EQ(result.out, test::bannerText() + section("maps/a.bsp", "maps/a_pc.bsp") +
                              section("maps/b.BSP", "maps/b_pc.bsp") +
                              "2 of 2 files converted, 0 failed.\r\n\r\nDone! Press Enter.\r\n");
    EXPECT_FALSE(fs::exists(dir / "maps" / "old_pc_pc.bsp"));
    EXPECT_FALSE(fs::exists(dir / "maps" / "sub" / "c_pc.bsp"));
}

// The program with standard input held open by the test, as in a terminal or a pipe that nobody
// writes to.
class HeldInputRun {
public:
    explicit HeldInputRun(const std::vector<std::string>& arguments, const fs::path& dir) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // Standard error is dropped, so text_ holds standard output alone.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            // The child keeps only descriptors 0 to 2 of the pipes. Had it kept in[1], its own
            // copy would hold its standard input open even after the test closed its end.
            for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
            // Done in the child, so the test's own working folder stays as it is. On failure
            // `_exit` leaves without running the exit handlers copied from the test process.
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            std::vector<std::string> argv{test::converterPath()};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            // These pointers lead into the strings of `argv`, so that vector must be complete
            // before they are taken. execv needs the null pointer at the end.
            std::vector<char*> cArgv;
            for (auto& a : argv) cArgv.push_back(a.data());
            cArgv.push_back(nullptr);
            ::execv(cArgv[0], cArgv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    // A copy would close the same descriptors and kill the same process a second time.
    HeldInputRun(const HeldInputRun&) = delete;
    HeldInputRun& operator=(const HeldInputRun&) = delete;
    ~HeldInputRun() {
        if (input_ >= 0) ::close(input_);
        ::close(output_);
        // pid_ is -1 once the process has been reaped, and kill(-1, ...) would signal every
        // process the user may signal. The kill comes before waitpid so that the wait is sure to
        // end.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Reads standard output until it ends with `suffix`; false when nothing more came within 20 s.
    bool readUntil(const std::string& suffix) {
        // The size is compared first because the unsigned subtraction would wrap on a shorter
        // text. Since text_ grows across reads, a suffix that arrives in two pieces, "Done! Press"
        // and then " Enter.\r\n", is still found.
        while (!(text_.size() >= suffix.size() && text_.compare(text_.size() - suffix.size(), suffix.size(), suffix) == 0)) {
            pollfd ready{output_, POLLIN, 0};
            // The 20 s start anew with each piece of output; they do not limit the whole call.
            if (::poll(&ready, 1, 20000) <= 0) return false;
            char buffer[4096];
            const ssize_t got = ::read(output_, buffer, sizeof buffer);
            // 0 means that the program closed its output before the suffix came.
            if (got <= 0) return false;
            text_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // Whether the program ends by itself within 20 s.
    bool endsWithin20Seconds() {
        // 2000 looks, 10 ms apart, make the 20 s.
        for (int i = 0; i < 2000; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process is reaped and its number may be given to another, so the destructor
                // must not signal it.
                pid_ = -1;
                return true;
            }
            ::usleep(10000);
        }
        return false;
    }

    void pressEnter() {
        if (::write(input_, "\n", 1) != 1) throw std::runtime_error("write");
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    // All output read so far; nothing is taken out between calls of readUntil.
    std::string text_;
};

TEST(CliWait, EverythingReachesAPipeBeforeTheWait) {
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", test::worldWithoutPs2Blocks());
    HeldInputRun run({"level.bsp"}, dir.path());
    // Output to a pipe is usually held in a buffer, so the text arrives here only if the program
    // flushes it before it waits; otherwise this times out.
    ASSERT_TRUE(run.readUntil("Done! Press Enter.\r\n"));
    run.pressEnter();
    EXPECT_TRUE(run.endsWithin20Seconds());
}

TEST(CliWait, NoWaitEndsWithoutEnter) {
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", test::worldWithoutPs2Blocks());
    HeldInputRun run({"--no-wait", "level.bsp"}, dir.path());
    // The closing line is printed with `--no-wait` too; only the wait is left out.
    ASSERT_TRUE(run.readUntil("Done! Press Enter.\r\n"));
    // Standard input is still open with nothing written, so a program that read from it would hang
    // and fail here.
    EXPECT_TRUE(run.endsWithin20Seconds());
}

}  // namespace
}  // namespace bsp
