#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>

#include "common/test_support.h"
#include "platform/platform.h"
#include "reports/failure_report.h"

namespace bsp {
namespace {

constexpr FileError::Step kOpen = FileError::Step::Open;
constexpr FileError::Step kCreate = FileError::Step::Create;

std::string errorOf(const std::function<void()>& action, FileError::Step expectedStep) {
    try {
        action();
    } catch (const FileError& error) {
        EXPECT_EQ(error.step(), expectedStep);
        return error.what();
    }
    ADD_FAILURE() << "no error";
    return {};
}

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

using test::Descriptor;

// Only regular files are read (a link is followed to what it names). A device, a pipe or a socket
// is refused at once: without a read (the bytes in the pipe are all still there), without waiting
// for a writer, and before the caller's check sees anything.
TEST(FileIo, OnlyRegularFilesAreRead) {
    test::TempDir dir;
    const Bytes world = {'D', 'L', 'R', 'W', 1, 2, 3, 4, 5, 6, 7, 8};
    fs::create_symlink("/dev/zero", dir / "zero.bsp");
    fs::create_symlink("/dev/urandom", dir / "urandom.bsp");
    ASSERT_EQ(::mkfifo((dir / "no-writer.bsp").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "world-behind.bsp").c_str(), 0600), 0);
    // Held open for reading and writing, the pipe has a writer and a world waiting in it.
    const Descriptor pipe(::open((dir / "world-behind.bsp").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    ASSERT_GE(pipe.get(), 0);
    ASSERT_EQ(::write(pipe.get(), world.data(), world.size()), static_cast<ssize_t>(world.size()));
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "socket.bsp").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const std::pair<const char*, const char*> cases[] = {
        {"zero.bsp", "a character device"}, {"urandom.bsp", "a character device"}, {"no-writer.bsp", "a pipe"},
        {"world-behind.bsp", "a pipe"},     {"socket.bsp", "a socket"},
    };
    for (const auto& [name, kind] : cases) {
        const std::string path = (dir / name).string();
        bool checked = false;
        const std::string message = errorOf(
            [&] { readWholeFile(path, [&](std::uint64_t, std::span<const std::uint8_t>) { checked = true; }); },
            kOpen);
        EXPECT_EQ(message, "Cannot open file \"" + path + "\": it is not a regular file (" + kind + ")");
        EXPECT_FALSE(checked) << name;
    }
    Bytes left(world.size() + 1);
    EXPECT_EQ(::read(pipe.get(), left.data(), left.size()), static_cast<ssize_t>(world.size()));
    left.resize(world.size());
    EXPECT_EQ(left, world);

    // A link to a regular file reads as that file.
    test::writeFile(dir / "real.bsp", world);
    fs::create_symlink(dir / "real.bsp", dir / "link.bsp");
    const ByteBuffer read = readWholeFile((dir / "link.bsp").string());
    EXPECT_EQ(Bytes(read.data(), read.data() + read.size()), world);
}

// A file is read as far as the size it had when it was opened: what is added after that (as a
// file that keeps growing would) is not read. The check sees that size and the first bytes.
TEST(FileIo, AFileIsReadOnlyAsFarAsItsSizeWhenOpened) {
    test::TempDir dir;
    const auto path = dir / "growing.bsp";
    Bytes original(3000);
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<std::uint8_t>(i * 7);
    test::writeFile(path, original);
    std::uint64_t checkedSize = 0;
    Bytes checkedHead;
    const ByteBuffer read = readWholeFile(path.string(), [&](std::uint64_t size, std::span<const std::uint8_t> head) {
        checkedSize = size;
        checkedHead.assign(head.begin(), head.end());
        std::ofstream more(path, std::ios::binary | std::ios::app);
        more << std::string(1 << 20, 'x');
    });
    EXPECT_EQ(checkedSize, original.size());
    EXPECT_EQ(checkedHead, Bytes(original.begin(), original.begin() + kFileHeadBytes));
    EXPECT_EQ(Bytes(read.data(), read.data() + read.size()), original);
    EXPECT_EQ(fs::file_size(path), original.size() + (1u << 20));
}

// A name that someone else took before the save (a link to a file elsewhere, a link to nowhere,
// a file, a folder) is left exactly as it was and the save takes another name: the bytes go into
// the output and nowhere else.
TEST(FileIo, ATakenTemporaryNameIsLeftAloneAndAnotherTried) {
    enum class Planted { LinkToAFile, LinkToNowhere, File, Folder };
    for (const Planted planted : {Planted::LinkToAFile, Planted::LinkToNowhere, Planted::File, Planted::Folder}) {
        SCOPED_TRACE(static_cast<int>(planted));
        test::TempDir dir;
        test::TempDir elsewhere;
        const Bytes victimBytes(20, 0x55);
        test::writeFile(elsewhere / "victim", victimBytes);
        const auto taken = dir / "level_pc.bsp.tmp-taken";
        const Bytes takenBytes(5, 0x66);
        switch (planted) {
            case Planted::LinkToAFile: fs::create_symlink(elsewhere / "victim", taken); break;
            case Planted::LinkToNowhere: fs::create_symlink(elsewhere / "nothing", taken); break;
            case Planted::File: test::writeFile(taken, takenBytes); break;
            case Planted::Folder: fs::create_directory(taken); break;
        }
        const auto output = dir / "level_pc.bsp";
        const Bytes bytes(4000, 0x17);
        std::vector<unsigned> attempts;
        writeFileReplacing(output.string(), bytes, {}, [&](unsigned attempt) {
            attempts.push_back(attempt);
            return (attempt == 0 ? taken : dir / "level_pc.bsp.tmp-free").string();
        });
        EXPECT_EQ(attempts, (std::vector<unsigned>{0, 1}));
        EXPECT_FALSE(fs::is_symlink(output));
        EXPECT_EQ(test::readFile(output), bytes);
        EXPECT_EQ(test::readFile(elsewhere / "victim"), victimBytes);
        EXPECT_EQ(test::entriesIn(elsewhere.path()), 1u);  // the link to nowhere still leads nowhere
        switch (planted) {
            case Planted::LinkToAFile: EXPECT_EQ(fs::read_symlink(taken), elsewhere / "victim"); break;
            case Planted::LinkToNowhere: EXPECT_EQ(fs::read_symlink(taken), elsewhere / "nothing"); break;
            case Planted::File: EXPECT_EQ(test::readFile(taken), takenBytes); break;
            case Planted::Folder: EXPECT_TRUE(fs::is_empty(taken)); break;
        }
        EXPECT_EQ(test::entriesIn(dir.path()), 2u);  // the output and what was planted
    }
}

// When every name tried is taken, the save fails with a report that says so and writes nothing:
// the old output, the link and the file it leads to stay as they were.
TEST(FileIo, ASaveWhoseEveryNameIsTakenWritesNothing) {
    test::TempDir dir;
    test::TempDir elsewhere;
    const Bytes victimBytes(20, 0x55);
    test::writeFile(elsewhere / "victim", victimBytes);
    const auto output = dir / "level_pc.bsp";
    const Bytes old(10, 7);
    test::writeFile(output, old);
    const auto taken = dir / "planted";
    fs::create_symlink(elsewhere / "victim", taken);
    unsigned tries = 0;
    const std::string message = errorOf(
        [&] {
            writeFileReplacing(output.string(), Bytes(4000, 0x17), {}, [&](unsigned) {
                ++tries;
                return taken.string();
            });
        },
        kCreate);
    EXPECT_EQ(message, "Cannot create file \"" + output.string() + "\": no temporary file could be created beside it: the " +
                           std::to_string(kTemporaryNameTries) + " names tried were all taken");
    EXPECT_EQ(tries, kTemporaryNameTries);
    EXPECT_EQ(test::readFile(output), old);
    EXPECT_EQ(fs::read_symlink(taken), elsewhere / "victim");
    EXPECT_EQ(test::readFile(elsewhere / "victim"), victimBytes);
    EXPECT_EQ(test::entriesIn(dir.path()), 2u);
}

// Each save writes under a name that nobody could know before: the output's name, ".tmp-" and 16
// random hexadecimal digits (not ending in ".bsp", so a folder run never takes it for a world).
TEST(FileIo, TemporaryNamesAreRandomAndBesideTheOutput) {
    test::TempDir dir;
    const auto output = dir / "level_pc.bsp";
    std::set<std::string> names;
    for (int save = 0; save < 4; ++save) {
        writeFileReplacing(output.string(), Bytes(100, 1), [&](SaveStep step) {
            if (step == SaveStep::Write)
                for (const auto& entry : fs::directory_iterator(dir.path()))
                    if (entry.path() != output) names.insert(entry.path().filename().string());
            return std::string();
        });
    }
    EXPECT_EQ(names.size(), 4u);
    for (const std::string& name : names)
        EXPECT_TRUE(std::regex_match(name, std::regex("level_pc\\.bsp\\.tmp-[0-9a-f]{16}"))) << name;
    EXPECT_EQ(test::entriesIn(dir.path()), 1u);
}

// The output gets the permissions that a new file gets: 0666 less the umask.
TEST(FileIo, TheUmaskDecidesTheOutputsPermissions) {
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{002}, mode_t{0}}) {
        test::TempDir dir;
        const auto output = dir / "level_pc.bsp";
        const mode_t previous = ::umask(mask);
        try {
            writeFileReplacing(output.string(), Bytes(100, 1));
        } catch (...) {
            ::umask(previous);
            throw;
        }
        ::umask(previous);
        struct stat facts {};
        ASSERT_EQ(::stat(output.c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
    }
}

TEST(FileIo, ReadErrorsNameTheAbsolutePathAndTheReason) {
    test::TempDir dir;
    const std::string missing = (dir / "missing.bsp").string();
    const std::string message = errorOf([&] { readWholeFile(missing); }, kOpen);
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;

    const std::string directory = errorOf([&] { readWholeFile(dir.path().string()); }, kOpen);
    EXPECT_NE(directory.find("Is a directory"), std::string::npos) << directory;
}

TEST(FileIo, FailedSaveLeavesNoFileBehind) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "taken");
    const std::vector<std::uint8_t> bytes(1000, 1);
    const std::string message =
        errorOf([&] { writeFileReplacing((dir / "taken").string(), bytes); }, kCreate);
    EXPECT_NE(message.find((dir / "taken").string()), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));

    errorOf([&] { writeFileReplacing((dir / "no-such-dir" / "out.bsp").string(), bytes); },
            kCreate);
    // Only the directory made above is left: no temporary file.
    EXPECT_EQ(test::entriesIn(dir.path()), 1u);
}

// Every step of the save can fail: the report names the output and the reason, the old file stays
// as it was and no temporary file is left.
TEST(FileIo, AFailureAtAnyStepOfTheSaveKeepsTheOldFile) {
    for (const SaveStep failing : {SaveStep::Create, SaveStep::Write, SaveStep::Flush, SaveStep::Close, SaveStep::Replace}) {
        test::TempDir dir;
        const auto output = dir / "level_pc.bsp";
        const std::vector<std::uint8_t> old(10, 7);
        test::writeFile(output, old);
        std::vector<SaveStep> seen;
        const std::string message = errorOf(
            [&] {
                writeFileReplacing(output.string(), std::vector<std::uint8_t>(5000, 1), [&](SaveStep step) {
                    seen.push_back(step);
                    return step == failing ? std::string("Input/output error") : std::string();
                });
            },
            kCreate);
        EXPECT_EQ(message, "Cannot create file \"" + output.string() + "\": Input/output error");
        EXPECT_EQ(seen.back(), failing);
        EXPECT_EQ(test::readFile(output), old);
        EXPECT_EQ(test::entriesIn(dir.path()), 1u) << "step " << static_cast<int>(failing);
    }
}

// A save in pieces: nothing is created before the first piece, the pieces are written as they
// come, and a save dropped before commit() (a failed conversion) leaves the old file and no
// temporary file.
TEST(FileIo, ASaveInPiecesTouchesNothingUntilItsFirstPieceAndNothingWhenDropped) {
    test::TempDir dir;
    const auto output = dir / "level_pc.bsp";
    const std::vector<std::uint8_t> old(10, 7);
    test::writeFile(output, old);
    const std::vector<std::uint8_t> first(3000, 1);
    const std::vector<std::uint8_t> second(5000, 2);
    {
        FileReplacement save(output.string());
        EXPECT_EQ(test::entriesIn(dir.path()), 1u);
        save.write(first);
        EXPECT_EQ(test::entriesIn(dir.path()), 2u);  // the temporary file beside the output
        save.write(second);
    }
    EXPECT_EQ(test::readFile(output), old);
    EXPECT_EQ(test::entriesIn(dir.path()), 1u);

    FileReplacement save(output.string());
    save.write(first);
    save.write(second);
    save.commit();
    std::vector<std::uint8_t> joined(first.size() + second.size());
    std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), joined.begin()));
    EXPECT_EQ(test::readFile(output), joined);
    EXPECT_EQ(test::entriesIn(dir.path()), 1u);
}

TEST(FileIo, ASaveGoesThroughEveryStepInOrder) {
    test::TempDir dir;
    std::vector<SaveStep> seen;
    const std::vector<std::uint8_t> bytes(3000, 9);
    writeFileReplacing((dir / "out.bsp").string(), bytes, [&](SaveStep step) {
        seen.push_back(step);
        return std::string();
    });
    EXPECT_EQ(seen, (std::vector<SaveStep>{SaveStep::Create, SaveStep::Write, SaveStep::Flush, SaveStep::Close,
                                           SaveStep::Replace}));
    EXPECT_EQ(test::readFile(dir / "out.bsp"), bytes);
    EXPECT_EQ(test::entriesIn(dir.path()), 1u);
}

// The wait status of a child process that saves 1 MiB over `output` and, when the save reaches
// `step`, raises `signal`; `prepared`: the child first sets itself up as the program does.
int statusOfSaveStoppedAt(const std::filesystem::path& output, SaveStep step, int signal, bool prepared) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The child never returns into the test runner, whatever the save does.
        if (prepared) platform::initialiseProcess();
        try {
            writeFileReplacing(output.string(), std::vector<std::uint8_t>(1 << 20, 2), [&](SaveStep reached) {
                if (reached == step) ::raise(signal);
                return std::string();
            });
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

// A process killed at any point of the save, or interrupted there in a process prepared as the
// program prepares its own, leaves the old output whole. Killed, at most its own temporary file
// stays behind; interrupted, the temporary file is removed and the process ends by that signal.
// At Replace the temporary file is complete and closed, about to be renamed.
TEST(FileIo, KilledOrInterruptedDuringTheSaveLeavesTheOldOutputIntact) {
    struct Case {
        SaveStep step;
        int signal;
        bool prepared;
        std::size_t mostEntries;  // the old output, and a killed save's temporary file
    };
    const Case cases[] = {
        {SaveStep::Write, SIGKILL, false, 2},  {SaveStep::Close, SIGKILL, false, 2},
        {SaveStep::Replace, SIGKILL, false, 2}, {SaveStep::Write, SIGINT, true, 1},
        {SaveStep::Flush, SIGTERM, true, 1},   {SaveStep::Close, SIGHUP, true, 1},
        {SaveStep::Replace, SIGINT, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(static_cast<int>(c.step)) + ", signal " + std::to_string(c.signal));
        test::TempDir dir;
        const auto output = dir / "level_pc.bsp";
        const std::vector<std::uint8_t> old(64, 1);
        test::writeFile(output, old);
        const int status = statusOfSaveStoppedAt(output, c.step, c.signal, c.prepared);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(test::readFile(output), old);
        if (c.prepared)
            EXPECT_EQ(test::entriesIn(dir.path()), 1u);
        else
            EXPECT_LE(test::entriesIn(dir.path()), c.mostEntries);
    }
}

TEST(FileIo, AReadOnlyOutputIsNotReplacedUnlessTheUserMayWriteIt) {
    test::TempDir dir;
    const auto output = dir / "level_pc.bsp";
    const std::vector<std::uint8_t> old(10, 7);
    test::writeFile(output, old);
    std::filesystem::permissions(output, std::filesystem::perms::owner_read);
    const std::vector<std::uint8_t> bytes(100, 3);
    if (::geteuid() == 0) {
        // Root may write any file, so it may replace this one too.
        writeFileReplacing(output.string(), bytes);
        EXPECT_EQ(test::readFile(output), bytes);
        return;
    }
    const std::string message = errorOf([&] { writeFileReplacing(output.string(), bytes); }, kCreate);
    EXPECT_EQ(message, "Cannot create file \"" + output.string() + "\": Permission denied");
    EXPECT_EQ(test::readFile(output), old);
}

}  // namespace
}  // namespace bsp
