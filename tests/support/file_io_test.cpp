#include "support/file_io.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace bsp
