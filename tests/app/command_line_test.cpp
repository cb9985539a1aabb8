/*
 * Checks how a list of arguments, without the program's name, becomes a CommandLine, or a
 * UsageError when it makes no sense. The parser is called directly, so no process is started and
 * the files named need not exist. Accepted command lines are compared field by field from tables,
 * rejected ones by the exact text of the error. The range check behind numeric options and the
 * help text are tested on their own at the end.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace bsp {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineParse, OptionsAndInputsInAnyOrder) {
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        bool noWait;
        std::vector<std::string> inputs;
    };
    // Everything after "--" is an input even if it looks like an option, and a lone "-" is an
    // input too. Help wins over --version in either order and over --gltf. The value of --output
    // is taken up by the option and must not turn up among the inputs.
    const Case cases[] = {
        {{"a.bsp", "b.bsp"}, Action::Convert, false, {"a.bsp", "b.bsp"}},
        {{"--no-wait", "a.bsp"}, Action::Convert, true, {"a.bsp"}},
        {{"a.bsp", "--no-wait", "b.bsp"}, Action::Convert, true, {"a.bsp", "b.bsp"}},
        {{"--", "--no-wait", "-h"}, Action::Convert, false, {"--no-wait", "-h"}},
        {{"-", "a.bsp"}, Action::Convert, false, {"-", "a.bsp"}},
        {{"a.bsp", "-h"}, Action::Help, false, {"a.bsp"}},
        {{"--version", "--help"}, Action::Help, false, {}},
        {{"--help", "--version"}, Action::Help, false, {}},
        {{"--version"}, Action::Version, false, {}},
        {{"--info", "a.bsp"}, Action::Info, false, {"a.bsp"}},
        {{"a.bsp", "--json", "--info"}, Action::Info, false, {"a.bsp"}},
        {{"a.bsp", "--gltf"}, Action::Gltf, false, {"a.bsp"}},
        {{"--gltf", "--help"}, Action::Help, false, {}},
        {{"-o", "out", "a.bsp"}, Action::Convert, false, {"a.bsp"}},
        {{"a.bsp", "--gltf", "--output=x.glb"}, Action::Gltf, false, {"a.bsp"}},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.arguments);
        EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.arguments);
        EXPECT_EQ(line.noWait, c.noWait) << testing::PrintToString(c.arguments);
        EXPECT_EQ(line.inputs, c.inputs) << testing::PrintToString(c.arguments);
    }
    // No --output leaves the field without a value, which callers can tell apart from any path
    // given.
    EXPECT_EQ(parseCommandLine(std::vector<std::string>{"a.bsp"}).output, std::nullopt);
    // A value may hold spaces, and when the option is repeated in its short and long forms the
    // last one counts.
    EXPECT_EQ(parseCommandLine(std::vector<std::string>{"-o", "x y.bsp", "a.bsp", "--output", "z.bsp"}).output, "z.bsp");
}

TEST(CommandLineParse, JsonGoesWithEveryAction) {
    // With --info the report's form; with a conversion, --import-gltf or --gltf the run's events.
    const std::pair<std::vector<std::string>, Action> cases[] = {
        {{"--json", "a.bsp"}, Action::Convert},
        {{"a.bsp", "--json", "--info"}, Action::Info},
        {{"--gltf", "--json", "a.bsp"}, Action::Gltf},
        {{"--json", "--import-gltf", "e.glb", "a.bsp"}, Action::Convert},
    };
    // --json only sets a flag: the action stays what the other options make it, and --import-gltf
    // remains a Convert.
    for (const auto& [arguments, action] : cases) {
        const CommandLine line = parseCommandLine(arguments);
        EXPECT_EQ(line.action, action) << testing::PrintToString(arguments);
        EXPECT_TRUE(line.json) << testing::PrintToString(arguments);
    }
    EXPECT_FALSE(parseCommandLine(std::vector<std::string>{"a.bsp"}).json);
    EXPECT_EQ(parseCommandLine(std::vector<std::string>{"--import-gltf", "e.glb", "a.bsp"}).importGltf, "e.glb");
}

TEST(CommandLineParse, ThreadsTakeACountInAnyForm) {
    // 0 stands for no --threads at all. It cannot be confused with a user's choice, because the
    // parser rejects a typed 0.
    const std::pair<std::vector<std::string>, unsigned> cases[] = {
        {{"a.bsp"}, 0},
        {{"--threads", "3", "a.bsp"}, 3},
        {{"a.bsp", "--threads=1"}, 1},
        {{"--threads=256", "a.bsp"}, 256},  // the most, whatever the machine's cores
        {{"--threads", "2", "--threads", "5"}, 5},  // the last one counts
    };
    for (const auto& [arguments, threads] : cases) {
        const CommandLine line = parseCommandLine(arguments);
        EXPECT_EQ(line.threads, threads) << testing::PrintToString(arguments);
        EXPECT_EQ(line.action, Action::Convert);
    }
}

TEST(CommandLineParse, WrongCommandLinesAreUsageErrors) {
    // Short options are not bundled, so "-hh" is unknown as a whole. An unknown option is an error
    // even after --help, and "-o" is reported under its long name. Both ends of the thread range
    // are covered: 0 and 257 fail here, while 1 and 256 pass in the test above.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus", "a.bsp"}, "unknown option \"--bogus\""},
        {{"a.bsp", "-x"}, "unknown option \"-x\""},
        {{"-hh"}, "unknown option \"-hh\""},
        {{"--no-wait=yes"}, "option \"--no-wait\" takes no value"},
        {{"--help", "--nope"}, "unknown option \"--nope\""},
        {{"--gltf", "--info", "a.bsp"}, "options \"--info\" and \"--gltf\" cannot be given together"},
        {{"--info=text", "a.bsp"}, "option \"--info\" takes no value"},
        {{"a.bsp", "--threads"}, "option \"--threads\" needs a value"},
        {{"--threads", "0", "a.bsp"}, "option \"--threads\" needs a whole number from 1 to 256, not \"0\""},
        {{"--threads=many"}, "option \"--threads\" needs a whole number from 1 to 256, not \"many\""},
        {{"--threads=257"}, "option \"--threads\" needs a whole number from 1 to 256, not \"257\""},
        {{"--threads", "1024", "a.bsp"}, "option \"--threads\" needs a whole number from 1 to 256, not \"1024\""},
        {{"a.bsp", "-o"}, "option \"--output\" needs a value"},
        {{"--info", "-o", "out", "a.bsp"}, "option \"--output\" cannot be given with \"--info\""},
    };
    for (const auto& [arguments, message] : cases) {
        try {
            parseCommandLine(arguments);
            // Reached only if the parser did not throw; without this line a wrongly accepted
            // command line would pass unnoticed.
            ADD_FAILURE() << "accepted " << testing::PrintToString(arguments);
        } catch (const UsageError& error) {
            // The message is compared without the program's name and the hint at --help, which the
            // cases that run the program expect around it.
            EXPECT_EQ(error.what(), message);
        }
    }
}

// Both limits belong to the range: with 1 to 64, the values 1 and 64 are accepted while 0 and 65
// are not.
TEST(CommandLineParse, CountsAreWholeNumbersInTheirRange) {
    EXPECT_EQ(parseCount("--n", "1", 1, 64), 1u);
    EXPECT_EQ(parseCount("--n", "64", 1, 64), 64u);
    // Besides values out of range, this covers what lenient number parsers let through: an empty
    // text, digits followed by a letter, a leading sign, and a number too large for 32 bits.
    for (const char* bad : {"", "0", "65", "abc", "4x", "-1", "+3", "99999999999"})
        EXPECT_THROW(parseCount("--n", bad, 1, 64), UsageError) << bad;
}

TEST(CommandLineHelp, NamesEveryOptionAndTheExitStatuses) {
    std::string text;
    // The newline after each line keeps a needle from matching across the end of one line and the
    // start of the next.
    for (const std::string& line : helpText()) text += line + "\n";
    // The spaces around 2 keep the exit status from being found inside a longer number, and the
    // comma in "-h," ties the match to the short form as the list of options writes it.
    for (const char* needle : {"--help", "-h,", "--version", "--no-wait", "--threads N", "1 to 256", "_pc.bsp",
                               "-o, --output PATH",
                               "Exit status", " 2 "})
        EXPECT_NE(text.find(needle), std::string::npos) << needle;
}

}  // namespace
}  // namespace bsp
