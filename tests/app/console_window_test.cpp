// The run in a console window of its own (a file dropped on the program on Windows) against a
// shared console: what is printed, and whether the run waits for Enter before the window closes.
#include <gtest/gtest.h>

#include "app/driver.h"
#include "common/test_support.h"
#include "app/console.h"

namespace bsp {
namespace {

struct RunResult {
    int exitStatus = -1;
    std::string out;
    std::string err;
    bool waited = false;  // whether the run read a line of its input
};

// Runs the driver in this process with an input that holds one line and then "more".
RunResult run(const std::vector<std::string>& arguments, ConsoleWindow window) {
    test::CapturedOutput out;
    test::CapturedOutput err;
    test::CapturedOutput in;
    std::fputs("\nmore", in.file());
    std::rewind(in.file());
    Console console(out.file(), in.file());
    RunResult result;
    result.exitStatus = runWithErrorReport(arguments, console, err.file(), window);
    result.waited = std::fgetc(in.file()) == 'm';
    result.out = out.text();
    result.err = err.text();
    return result;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

const std::string kPressEnter = "\r\nPress Enter.\r\n";

TEST(ConsoleWindow, AnOwnedWindowWaitsAfterEveryReportAndAtAStartWithNoFile) {
    test::TempDir dir;
    const std::string missing = (dir / "Missing.BSP").string();
    const std::string missingReport =
        "bspconvert: file open error: Cannot open file \"" + missing + "\": No such file or directory\r\n";
    const std::string usageReport = "bspconvert: usage error: unknown option \"--fast\"; see \"bspconvert --help\"\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string sharedOut;  // what a shared console shows; nothing waits there
        std::string ownedOut;   // what a window of its own shows
        bool ownedWaits;
        std::string err;
        int exitStatus;
    };
    const Case cases[] = {
        {"no file", {"bspconvert"}, "", joinedLines(startHintText()) + kPressEnter, true, "", 0},
        {"options but no file", {"bspconvert", "--"}, "", joinedLines(startHintText()) + kPressEnter, true, "", 0},
        {"no file with --no-wait", {"bspconvert", "--no-wait"}, "", "", false, "", 0},
        {"a missing file", {"bspconvert", missing}, test::bannerText(), test::bannerText() + kPressEnter, true,
         missingReport, 1},
        {"a missing file with --no-wait", {"bspconvert", "--no-wait", missing}, test::bannerText(),
         test::bannerText(), false, missingReport, 1},
        {"an unknown option", {"bspconvert", "--fast", missing}, "", kPressEnter, true, usageReport, 2},
    };
    for (const Case& c : cases) {
        const RunResult shared = run(c.arguments, ConsoleWindow::Shared);
        EXPECT_EQ(shared.exitStatus, c.exitStatus) << c.what;
        EXPECT_EQ(shared.out, c.sharedOut) << c.what;
        EXPECT_EQ(shared.err, c.err) << c.what;
        EXPECT_FALSE(shared.waited) << c.what;

        const RunResult owned = run(c.arguments, ConsoleWindow::Owned);
        EXPECT_EQ(owned.exitStatus, c.exitStatus) << c.what;
        EXPECT_EQ(owned.out, c.ownedOut) << c.what;
        EXPECT_EQ(owned.err, c.err) << c.what;
        EXPECT_EQ(owned.waited, c.ownedWaits) << c.what;
    }
}

TEST(ConsoleWindow, TheUsageTextFitsAConsoleWindow) {
    for (const std::string& line : startHintText()) EXPECT_LT(line.size(), 80u) << line;
}

TEST(ConsoleWindow, AConversionRunsAndWaitsOnceWhateverTheWindow) {
    test::TempDir dir;
    const std::string input = (dir / "level.bsp").string();
    test::writeFile(input, test::worldWithoutPs2Blocks());
    const std::vector<std::string> arguments = {"bspconvert", input};

    const RunResult shared = run(arguments, ConsoleWindow::Shared);
    const RunResult owned = run(arguments, ConsoleWindow::Owned);
    EXPECT_EQ(shared.exitStatus, 0);
    EXPECT_TRUE(shared.waited);
    EXPECT_EQ(shared.out.substr(shared.out.size() - 20), "Done! Press Enter.\r\n");
    EXPECT_EQ(owned.exitStatus, 0);
    EXPECT_TRUE(owned.waited);
    EXPECT_EQ(owned.out, shared.out);
    EXPECT_EQ(owned.err, shared.err);
}

}  // namespace
}  // namespace bsp
