#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/test_support.h"
#include "support/errors.h"

namespace bsp {
namespace {

std::string errorOf(const std::function<void()>& action, ErrorKind expectedKind) {
    try {
        action();
    } catch (const ConvertError& error) {
        EXPECT_EQ(error.kind(), expectedKind);
        return error.what();
    }
    ADD_FAILURE() << "no error";
    return {};
}

TEST(FileIo, ReadErrorsNameTheAbsolutePathAndTheReason) {
    test::TempDir dir;
    const std::string missing = (dir / "missing.bsp").string();
    const std::string message = errorOf([&] { readWholeFile(missing); }, ErrorKind::FileOpen);
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;

    const std::string directory = errorOf([&] { readWholeFile(dir.path().string()); }, ErrorKind::FileOpen);
    EXPECT_NE(directory.find("Is a directory"), std::string::npos) << directory;
}

TEST(FileIo, FailedSaveLeavesNoFileBehind) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "taken");
    const std::vector<std::uint8_t> bytes(1000, 1);
    const std::string message =
        errorOf([&] { writeFileReplacing((dir / "taken").string(), bytes); }, ErrorKind::FileCreate);
    EXPECT_NE(message.find((dir / "taken").string()), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));

    errorOf([&] { writeFileReplacing((dir / "no-such-dir" / "out.bsp").string(), bytes); },
            ErrorKind::FileCreate);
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
            ErrorKind::FileCreate);
        EXPECT_EQ(message, "Cannot create file \"" + output.string() + "\": Input/output error");
        EXPECT_EQ(seen.back(), failing);
        EXPECT_EQ(test::readFile(output), old);
        EXPECT_EQ(test::entriesIn(dir.path()), 1u) << "step " << static_cast<int>(failing);
    }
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

// A process killed at any point of the save leaves the old output whole; at most its own
// temporary file stays behind.
TEST(FileIo, KilledDuringTheSaveLeavesTheOldOutputIntact) {
    for (const SaveStep stopAt : {SaveStep::Write, SaveStep::Close, SaveStep::Replace}) {
        test::TempDir dir;
        const auto output = dir / "level_pc.bsp";
        const std::vector<std::uint8_t> old(64, 1);
        test::writeFile(output, old);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child never returns into the test runner, whatever the save does.
            try {
                writeFileReplacing(output.string(), std::vector<std::uint8_t>(1 << 20, 2), [&](SaveStep step) {
                    if (step == stopAt) ::kill(::getpid(), SIGKILL);
                    return std::string();
                });
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "step " << static_cast<int>(stopAt);
        EXPECT_EQ(test::readFile(output), old);
        EXPECT_LE(test::entriesIn(dir.path()), 2u);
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
    const std::string message = errorOf([&] { writeFileReplacing(output.string(), bytes); }, ErrorKind::FileCreate);
    EXPECT_EQ(message, "Cannot create file \"" + output.string() + "\": Permission denied");
    EXPECT_EQ(test::readFile(output), old);
}

}  // namespace
}  // namespace bsp
