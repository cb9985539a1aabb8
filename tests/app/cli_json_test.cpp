// The real program with --json on a conversion, --import-gltf and --gltf: the events alone on
// standard output, standard error and the exit status as without it; and a reader of its output
// that stops early (a closed pipe) leaves no temporary file, with or without --json.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "common/test_support.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;
using test::runProgram;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The events of a run's standard output, each line parsed; a line that is not one JSON object
// fails the test.
std::vector<Json> eventsOf(const std::string& out) {
    std::vector<Json> events;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        Json event = Json::parse(line, nullptr, false);
        EXPECT_TRUE(event.is_object() && event.contains("event")) << "not an event: " << line;
        events.push_back(std::move(event));
    }
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line has no line end";
    return events;
}

// The ends of the files in order: "saved <input>" or "failed <input> <kind>".
std::vector<std::string> endsOf(const std::vector<Json>& events) {
    std::vector<std::string> ends;
    for (const Json& event : events) {
        if (event["event"] == "saved") ends.push_back("saved " + event["input"].get<std::string>());
        if (event["event"] == "failed")
            ends.push_back("failed " + event["input"].get<std::string>() + " " + event["kind"].get<std::string>());
    }
    return ends;
}

const Json* savedEventOf(const std::vector<Json>& events, const std::string& input) {
    for (const Json& event : events)
        if (event["event"] == "saved" && event["input"] == input) return &event;
    return nullptr;
}

// A folder of good and damaged worlds, as a user's maps folder may be.
void writeMixedFolder(const fs::path& folder) {
    fs::create_directory(folder);
    const Bytes good = worldgen::makeRandomWorld({.seed = 21, .targetBytes = 1u << 20, .ps2Blocks = 24});
    test::writeFile(folder / "a_good.bsp", good);
    test::writeFile(folder / "b_cut.bsp", Bytes(good.begin(), good.begin() + 200));
    test::writeFile(folder / "c_noblocks.bsp", test::worldWithoutPs2Blocks());
    test::writeFile(folder / "d_text.bsp", Bytes{'h', 'e', 'l', 'l', 'o'});
    test::writeFile(folder / "e_container.bsp", test::containerOf(good));
}

TEST(CliJson, AFolderRunTellsEachFileAndEndsWithDoneAsTheConsoleRunWould) {
    test::TempDir dir;
    writeMixedFolder(dir / "maps");
    const auto console = runProgram(test::converterPath(), {"--no-wait", "maps"}, {dir.path()});
    std::map<std::string, Bytes> consoleOutputs;
    for (const auto& entry : fs::directory_iterator(dir / "maps"))
        if (entry.path().filename().string().ends_with("_pc.bsp")) {
            consoleOutputs[entry.path().filename().string()] = test::readFile(entry.path());
            fs::remove(entry.path());
        }

    const auto json = runProgram(test::converterPath(), {"--json", "maps"}, {dir.path()});
    // Standard error and the exit status are the console run's, byte for byte.
    EXPECT_EQ(json.exitStatus, 1);
    EXPECT_EQ(json.exitStatus, console.exitStatus);
    EXPECT_EQ(json.err, console.err);
    // Nothing of the console's text, and no wait for Enter (without --no-wait, standard input closed).
    EXPECT_EQ(json.out.find("Vortalin"), std::string::npos);
    EXPECT_EQ(json.out.find("Press Enter"), std::string::npos);
    EXPECT_EQ(json.out.find('\r'), std::string::npos);

    const std::vector<Json> events = eventsOf(json.out);
    ASSERT_FALSE(events.empty());
    const std::string maps = "maps/";
    const std::vector<std::string> expectedEnds = {
        "saved " + maps + "a_good.bsp",
        "failed " + maps + "b_cut.bsp invalid world",
        "saved " + maps + "c_noblocks.bsp",
        "failed " + maps + "d_text.bsp invalid world",
        "saved " + maps + "e_container.bsp",
    };
    EXPECT_EQ(endsOf(events), expectedEnds) << json.out;
    EXPECT_EQ(events.back(), Json::parse(R"({"event":"done","files":5,"saved":3,"failed":2,"exitStatus":1})"));

    // Each file: its start, then only its own progress and remarks, then its one end.
    std::string current;
    for (const Json& event : events) {
        const std::string kind = event["event"];
        if (kind == "done") break;
        if (kind == "start") {
            EXPECT_EQ(current, "") << "a start before the end of " << current;
            current = event["input"];
            continue;
        }
        EXPECT_EQ(event["input"], current) << event.dump();
        if (kind == "saved" || kind == "failed") current.clear();
    }
    // The note of the world without PS2 blocks, as standard error has it.
    const Json note = {{"event", "remark"},
                       {"input", maps + "c_noblocks.bsp"},
                       {"word", "note"},
                       {"text", "no PS2 geometry block was found; the world is saved unchanged in the PC container"}};
    EXPECT_NE(std::find(events.begin(), events.end(), note), events.end());
    EXPECT_NE(json.err.find("bspconvert: note: maps/c_noblocks.bsp: " + note["text"].get<std::string>()),
              std::string::npos);
    // The failure's message is the report's, without the file's name.
    for (const Json& event : events) {
        if (event["event"] != "failed") continue;
        EXPECT_NE(json.err.find("bspconvert: invalid world: " + event["input"].get<std::string>() + ": " +
                                event["message"].get<std::string>()),
                  std::string::npos)
            << event.dump();
    }
    // Each saved output is the console run's, with its length told.
    for (const auto& [name, bytes] : consoleOutputs) {
        const std::string input = maps + name.substr(0, name.size() - 7) + ".bsp";
        const Json* saved = savedEventOf(events, input);
        ASSERT_NE(saved, nullptr) << input;
        EXPECT_EQ((*saved)["output"], maps + name);
        EXPECT_EQ((*saved)["bytes"], bytes.size());
        EXPECT_EQ(test::readFile(dir / "maps" / name), bytes) << name;
    }
    // A world's progress: both stages, each never going down and reaching 100.
    std::map<std::string, int> lastPercent;
    for (const Json& event : events) {
        if (event["event"] != "progress" || event["input"] != maps + "a_good.bsp") continue;
        const std::string stage = event["stage"];
        const int percent = event["percent"];
        if (lastPercent.contains(stage)) {
            EXPECT_GT(percent, lastPercent[stage]) << stage;
        }
        lastPercent[stage] = percent;
    }
    // The conversion's last share is the console's last progress line of the world; the
    // compression reaches 100.
    const std::size_t opened = console.out.find("Opened File: maps/a_good.bsp");
    const std::size_t savedLine = console.out.find("File saved as", opened);
    ASSERT_NE(savedLine, std::string::npos) << console.out;
    int consoleLast = -1;
    const std::string section = console.out.substr(opened, savedLine - opened);
    const std::regex processing("Processing: +([0-9]+) % complete");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), processing); it != std::sregex_iterator(); ++it)
        consoleLast = std::stoi((*it)[1].str());
    EXPECT_EQ(lastPercent, (std::map<std::string, int>{{"converting", consoleLast}, {"compressing", 100}}));
}

TEST(CliJson, GltfAndImportRunsTellTheirCounts) {
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", worldgen::makeRandomWorld({.seed = 5, .targetBytes = 1u << 19, .ps2Blocks = 12}));

    // --gltf: the counts that the console line shows.
    const auto shown = runProgram(test::converterPath(), {"--gltf", "level.bsp", "-o", "shown.glb"}, {dir.path()});
    ASSERT_EQ(shown.exitStatus, 0) << shown.err;
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(shown.out, counts, std::regex(": ([0-9]+) meshes, ([0-9]+) vertices, ([0-9]+) triangles")));
    const auto exported = runProgram(test::converterPath(), {"--gltf", "--json", "level.bsp"}, {dir.path()});
    ASSERT_EQ(exported.exitStatus, 0) << exported.err;
    EXPECT_EQ(exported.err, shown.err);
    const std::vector<Json> gltfEvents = eventsOf(exported.out);
    const Json* glb = savedEventOf(gltfEvents, "level.bsp");
    ASSERT_NE(glb, nullptr) << exported.out;
    EXPECT_EQ((*glb)["output"], "level.glb");
    EXPECT_EQ((*glb)["bytes"], fs::file_size(dir / "level.glb"));
    EXPECT_EQ(test::readFile(dir / "level.glb"), test::readFile(dir / "shown.glb"));
    EXPECT_EQ((*glb)["meshes"].get<std::uint64_t>(), std::stoull(counts[1]));
    EXPECT_EQ((*glb)["vertices"].get<std::uint64_t>(), std::stoull(counts[2]));
    EXPECT_EQ((*glb)["triangles"].get<std::uint64_t>(), std::stoull(counts[3]));
    EXPECT_FALSE(glb->contains("replacedBlocks"));
    EXPECT_EQ(gltfEvents.back(), Json::parse(R"({"event":"done","files":1,"saved":1,"failed":0,"exitStatus":0})"));

    // --import-gltf of that .glb: the blocks that the console lines name, by slot and counts.
    const auto console = runProgram(test::converterPath(), {"--no-wait", "--import-gltf", "level.glb", "level.bsp", "-o", "console_pc.bsp"},
                                    {dir.path()});
    ASSERT_EQ(console.exitStatus, 0) << console.err;
    std::vector<std::string> consoleBlocks;
    const std::regex line("Replaced block of slot ([0-9]+): ([0-9,]+) vert(?:ex|ices), ([0-9,]+) triangles?");
    for (auto it = std::sregex_iterator(console.out.begin(), console.out.end(), line); it != std::sregex_iterator(); ++it)
        consoleBlocks.push_back((*it)[1].str() + " " + std::regex_replace((*it)[2].str(), std::regex(","), "") + " " +
                                std::regex_replace((*it)[3].str(), std::regex(","), ""));
    ASSERT_FALSE(consoleBlocks.empty()) << console.out;
    const auto imported = runProgram(test::converterPath(), {"--json", "--import-gltf", "level.glb", "level.bsp"}, {dir.path()});
    ASSERT_EQ(imported.exitStatus, 0) << imported.err;
    const std::vector<Json> importEvents = eventsOf(imported.out);
    const Json* saved = savedEventOf(importEvents, "level.bsp");
    ASSERT_NE(saved, nullptr) << imported.out;
    EXPECT_EQ((*saved)["output"], "level_pc.bsp");
    EXPECT_EQ(test::readFile(dir / "level_pc.bsp"), test::readFile(dir / "console_pc.bsp"));
    std::vector<std::string> eventBlocks;
    std::set<std::uint64_t> offsets;
    for (const Json& block : (*saved)["replacedBlocks"]) {
        eventBlocks.push_back(std::to_string(block["slot"].get<int>()) + " " + std::to_string(block["vertices"].get<std::uint64_t>()) +
                              " " + std::to_string(block["triangles"].get<std::uint64_t>()));
        offsets.insert(block["offset"].get<std::uint64_t>());
    }
    EXPECT_EQ(eventBlocks, consoleBlocks);
    EXPECT_EQ(offsets.size(), eventBlocks.size()) << "each block is replaced once, at its own offset";

    // A .glb that cannot be read: the world's failure of that kind.
    test::writeFile(dir / "broken.glb", Bytes{'g', 'l', 'T', 'F', 2, 0, 0, 0});
    const auto broken = runProgram(test::converterPath(), {"--json", "--import-gltf", "broken.glb", "level.bsp"}, {dir.path()});
    EXPECT_EQ(broken.exitStatus, 1);
    const std::vector<Json> brokenEvents = eventsOf(broken.out);
    EXPECT_EQ(endsOf(brokenEvents), std::vector<std::string>{"failed level.bsp invalid glTF file"});
    ASSERT_FALSE(brokenEvents.empty());
    EXPECT_EQ(brokenEvents.back()["exitStatus"], 1);
}

TEST(CliJson, ACommandLineThatCannotBeFollowedPrintsNoEvent) {
    test::TempDir dir;
    fs::create_directory(dir / "maps");
    test::writeFile(dir / "a.bsp", test::worldWithoutPs2Blocks());
    const std::vector<std::string> cases[] = {
        {"--json", "--info", "--gltf", "a.bsp"},
        {"--json", "--bogus", "a.bsp"},
        {"--json", "--import-gltf", "x.glb", "maps"},
        {"--json", "a.bsp", "maps", "-o", "missing-folder"},
    };
    for (const auto& arguments : cases) {
        const auto result = runProgram(test::converterPath(), arguments, {dir.path()});
        EXPECT_EQ(result.exitStatus, 2) << testing::PrintToString(arguments);
        EXPECT_EQ(result.out, "") << testing::PrintToString(arguments);
        EXPECT_EQ(result.err.rfind("bspconvert: usage error: ", 0), 0u) << result.err;
    }
    // No file at all is a run of none.
    const auto none = runProgram(test::converterPath(), {"--json"}, {dir.path()});
    EXPECT_EQ(none.exitStatus, 0);
    EXPECT_EQ(none.out, "{\"event\":\"done\",\"files\":0,\"saved\":0,\"failed\":0,\"exitStatus\":0}\n");
    EXPECT_FALSE(fs::exists(dir / "a_pc.bsp"));
}

// --- A reader that stops early ----------------------------------------------------------------

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool temporaryFileIn(const fs::path& folder, const std::string& output) {
    for (const std::string& name : namesIn(folder))
        if (name.starts_with(output + ".tmp-")) return true;
    return false;
}

// The converter running in `folder` with standard input closed and standard output (and, with
// `errorsToo`, standard error) going into a pipe whose read end the test holds.
struct PipedRun {
    pid_t pid = -1;
    int readEnd = -1;
};

PipedRun startPiped(std::vector<std::string> arguments, const fs::path& folder, bool errorsToo) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    std::string program = test::converterPath();
    std::vector<char*> argv{program.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(0);
        ::dup2(ends[1], 1);
        if (errorsToo) {
            ::dup2(ends[1], 2);
        } else {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
        }
        // A pipe's writer ends by SIGPIPE unless the program does something about it.
        ::signal(SIGPIPE, SIG_DFL);
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    return {pid, ends[0]};
}

// How the run ended: the signal that ended it, or 0.
int signalOfEnd(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(CliBrokenPipe, AReaderGoneBeforeTheFirstWriteLeavesNothingBehind) {
    // `bspconvert level.bsp 2>&1 | true`: the world's note is the run's first write, made while its
    // save is in flight (standard output keeps its text until the file is done).
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", test::worldWithoutPs2Blocks());
    const Bytes old(3000, 0x5A);
    for (const bool outputBefore : {false, true}) {
        std::error_code ignored;
        fs::remove(dir / "level_pc.bsp", ignored);
        if (outputBefore) test::writeFile(dir / "level_pc.bsp", old);
        const std::set<std::string> before = namesIn(dir.path());
        const PipedRun run = startPiped({"--no-wait", "level.bsp"}, dir.path(), true);
        ::close(run.readEnd);
        EXPECT_EQ(signalOfEnd(run.pid), SIGPIPE) << "output before: " << outputBefore;
        EXPECT_EQ(namesIn(dir.path()), before) << "output before: " << outputBefore;
        if (outputBefore) {
            EXPECT_EQ(test::readFile(dir / "level_pc.bsp"), old);
        }
    }
}

TEST(CliBrokenPipe, AnEventReaderThatStopsInTheMiddleOfASaveLeavesNothingBehind) {
    // `bspconvert --json level.bsp | head -1` on a world whose save lasts: the reader goes while the
    // temporary file is there, and the next event's write meets the closed pipe.
    test::TempDir dir;
    test::writeFile(dir / "level.bsp",
                    worldgen::makeRandomWorld({.seed = 4242, .targetBytes = std::uint64_t{64} << 20, .ps2Blocks = 1024}));
    const Bytes old(5000, 0x5A);
    for (const bool outputBefore : {false, true}) {
        const std::string what = outputBefore ? "output before" : "no output before";
        std::error_code ignored;
        fs::remove(dir / "level_pc.bsp", ignored);
        if (outputBefore) test::writeFile(dir / "level_pc.bsp", old);
        const std::set<std::string> before = namesIn(dir.path());
        const PipedRun run = startPiped({"--json", "level.bsp"}, dir.path(), false);
        // The program is held still while the reader goes, so that the temporary file is surely there
        // when the next write comes.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!temporaryFileIn(dir.path(), "level_pc.bsp") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(::kill(run.pid, SIGSTOP), 0);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(run.pid), &info, WSTOPPED | WEXITED | WNOWAIT);
        const bool stoppedInTheSave = info.si_code == CLD_STOPPED && temporaryFileIn(dir.path(), "level_pc.bsp");
        ::close(run.readEnd);
        ::kill(run.pid, SIGCONT);
        const int signal = signalOfEnd(run.pid);
        ASSERT_TRUE(stoppedInTheSave) << what << ": the program could not be stopped in its save";
        EXPECT_EQ(signal, SIGPIPE) << what;
        EXPECT_EQ(namesIn(dir.path()), before) << what;
        if (outputBefore) {
            EXPECT_EQ(test::readFile(dir / "level_pc.bsp"), old) << what;
        }
    }
}

}  // namespace
}  // namespace bsp
