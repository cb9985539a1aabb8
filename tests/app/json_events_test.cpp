// The writer of --json's events: the exact lines it writes, the pacing of progress, and text that
// is not UTF-8.
#include "app/json_events.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace bsp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock that the test moves by hand.
struct ManualClock {
    Clock::time_point now{};
    JsonEvents::Clock function() {
        return [this] { return now; };
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(JsonEvents, EachEventIsOneCompactLineWithItsMembersInOrder) {
    test::CapturedOutput out;
    ManualClock clock;
    JsonEvents events(out.file(), clock.function());
    events.start("maps/a.bsp");
    events.progress("maps/a.bsp", "converting", 0);
    events.remark("maps/a.bsp", "note", "no PS2 geometry block was found");
    events.saved({"maps/a.bsp", "maps/a_pc.bsp", 1234, {{{3, 0x40, 12, 7}, {9, 0x1000, 0, 0}}}, std::nullopt});
    events.start("b \"quoted\".bsp");
    events.failed("b \"quoted\".bsp", "invalid world", "the entry table lies past the end");
    events.start("c.bsp");
    events.saved({"c.bsp", "out/c.glb", 99, std::nullopt, ExportCounts{2, 30, 40}});
    events.start("d.bsp");
    events.saved({"d.bsp", "d_pc.bsp", 5, std::vector<ReplacedBlockEvent>{}, std::nullopt});
    events.done(1);
    const std::vector<std::string> expected = {
        R"({"event":"start","input":"maps/a.bsp"})",
        R"({"event":"progress","input":"maps/a.bsp","stage":"converting","percent":0})",
        R"({"event":"remark","input":"maps/a.bsp","word":"note","text":"no PS2 geometry block was found"})",
        R"({"event":"saved","input":"maps/a.bsp","output":"maps/a_pc.bsp","bytes":1234,"replacedBlocks":)"
        R"([{"slot":3,"offset":64,"vertices":12,"triangles":7},{"slot":9,"offset":4096,"vertices":0,"triangles":0}]})",
        R"({"event":"start","input":"b \"quoted\".bsp"})",
        R"({"event":"failed","input":"b \"quoted\".bsp","kind":"invalid world","message":"the entry table lies past the end"})",
        R"({"event":"start","input":"c.bsp"})",
        R"({"event":"saved","input":"c.bsp","output":"out/c.glb","bytes":99,"meshes":2,"vertices":30,"triangles":40})",
        R"({"event":"start","input":"d.bsp"})",
        R"({"event":"saved","input":"d.bsp","output":"d_pc.bsp","bytes":5,"replacedBlocks":[]})",
        // The counts are the ends told: three saved, one failed.
        R"({"event":"done","files":4,"saved":3,"failed":1,"exitStatus":1})",
    };
    const std::string text = out.text();
    EXPECT_EQ(linesOf(text), expected);
    // JSON Lines: LF alone ends each line, the last one included, and there is no blank line.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

TEST(JsonEvents, TextThatIsNotUtf8GetsReplacementCharactersAndNeverThrows) {
    test::CapturedOutput out;
    JsonEvents events(out.file());
    const std::string latin1Name = "caf\xE9.bsp";       // a name written in another encoding
    const std::string cut = "\xE2\x82";                  // a UTF-8 sequence cut short
    EXPECT_NO_THROW(events.start(latin1Name));
    EXPECT_NO_THROW(events.failed(latin1Name, "file open error", "Cannot open \"" + latin1Name + "\"" + cut));
    events.start("caf\xC3\xA9 \xE2\x82\xAC.bsp");  // real UTF-8 stays as it is, unescaped
    const std::vector<std::string> lines = linesOf(out.text());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(lines[0]).at("input"), "caf\xEF\xBF\xBD.bsp");
    EXPECT_EQ(nlohmann::json::parse(lines[1]).at("message"), "Cannot open \"caf\xEF\xBF\xBD.bsp\"\xEF\xBF\xBD");
    EXPECT_EQ(lines[2], "{\"event\":\"start\",\"input\":\"caf\xC3\xA9 \xE2\x82\xAC.bsp\"}");
}

// What a run of progress calls writes: "stage percent" per event told.
std::vector<std::string> toldProgress(const std::string& text) {
    std::vector<std::string> told;
    for (const std::string& line : linesOf(text)) {
        const nlohmann::json event = nlohmann::json::parse(line);
        if (event.at("event") != "progress") continue;
        told.push_back(event.at("input").get<std::string>() + " " + event.at("stage").get<std::string>() + " " +
                       std::to_string(event.at("percent").get<int>()));
    }
    return told;
}

TEST(JsonEvents, ProgressIsPacedNeverGoesDownAndEndsEachStageWhereItEnded) {
    struct Call {
        std::chrono::milliseconds at;
        const char* input;
        const char* stage;
        unsigned percent;
    };
    const Call calls[] = {
        {0ms, "a", "converting", 0},      // a stage's first share: told
        {10ms, "a", "converting", 5},     // too soon: held back
        {60ms, "a", "converting", 9},     // too soon: held back
        {100ms, "a", "converting", 12},   // the interval has passed: told
        {150ms, "a", "converting", 40},   // too soon: held back
        {180ms, "a", "converting", 12},   // no move: dropped
        {190ms, "a", "converting", 11},   // lower than told: dropped
        {280ms, "a", "converting", 100},  // 100: told at once
        {281ms, "a", "converting", 100},  // told already
        {282ms, "a", "compressing", 0},   // a new stage: told at once
        {290ms, "a", "compressing", 50},  // too soon: held back
        {400ms, "a", "compressing", 60},  // told
        {401ms, "a", "compressing", 100},  // 100: told at once
        {402ms, "b", "converting", 3},     // another file's first share: told at once
        {600ms, "b", "converting", 2},     // lower: dropped
        {601ms, "b", "converting", 4},     // told
        {602ms, "b", "converting", 7},     // too soon: held back...
        {603ms, "b", "converting", 9},     // ...and this one too,
        {604ms, "b", "compressing", 0},    // told as the stage ends, before the next stage's first
        {605ms, "b", "compressing", 8},    // too soon: held back, and the file ends without it
        {606ms, "c", "converting", 1},     // another file: nothing of b's is told for it
    };
    test::CapturedOutput out;
    ManualClock clock;
    JsonEvents events(out.file(), clock.function());
    for (const Call& call : calls) {
        clock.now = Clock::time_point{} + call.at;
        events.progress(call.input, call.stage, call.percent);
    }
    const std::vector<std::string> expected = {
        "a converting 0",   "a converting 12",  "a converting 100", "a compressing 0", "a compressing 60",
        "a compressing 100", "b converting 3",  "b converting 4",   "b converting 9",  "b compressing 0",
        "c converting 1",
    };
    EXPECT_EQ(toldProgress(out.text()), expected);
}

TEST(JsonEvents, ProgressOfAFileStartedAgainBeginsAfresh) {
    // The same input twice in one run (named twice on the command line): its second start tells
    // its first share again, though it is lower than the last one told.
    test::CapturedOutput out;
    ManualClock clock;
    JsonEvents events(out.file(), clock.function());
    events.start("a");
    events.progress("a", "converting", 50);
    events.start("a");
    events.progress("a", "converting", 10);
    const std::vector<std::string> expected = {"a converting 50", "a converting 10"};
    EXPECT_EQ(toldProgress(out.text()), expected);
}

}  // namespace
}  // namespace bsp
