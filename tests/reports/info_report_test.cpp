// The --info report rendered from an inspection, as text and as JSON: every member in its place,
// numbers at their limits, and names and messages that need escaping or are not UTF-8, spelled as
// the program has always printed them.
#include "reports/info_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bsp {
namespace {

using bspconvert::BlockForm;
using bspconvert::BlockInfo;
using bspconvert::Inspection;

// A world of two decoded blocks (one reached by two slots, one holding one of everything) and one
// that cannot be decoded, with a message that needs escaping.
Inspection levelOne() {
    Inspection info;
    info.worldBytes = 70015;
    info.entryCount = 5;
    info.tableOffset = 0x10F30;
    info.ps2Blocks = 2;
    info.pcBlocks = 1;
    info.otherEntries = 1;
    info.entriesPastEnd = 1;
    info.vertices = 181;
    info.triangles = 169;
    info.blocks = {
        BlockInfo{0x30, {0, 3}, BlockForm::Ps2, 1, 1, 1, std::nullopt},
        BlockInfo{0x1F40, {5}, BlockForm::Pc, 3, 180, 168, std::nullopt},
        BlockInfo{0x2A00, {2}, BlockForm::Ps2, 0, 0, 0, "material 0: \"odd\" packet\tat 0x2A60"},
    };
    return info;
}

TEST(InfoReport, TextOfAWorld) {
    EXPECT_EQ(infoText(levelOne(), "maps/level1.bsp"),
              "maps/level1.bsp\n"
              "  kind: plain world\n"
              "  world: 70015 bytes, 5 entries, table at offset 0x10F30\n"
              "  blocks: 2 ps2, 1 pc; other entries: 1; entries past the end: 1\n"
              "  geometry: 181 vertices, 169 triangles\n"
              "  0x30 ps2 slots 0, 3: 1 material, 1 vertex, 1 triangle\n"
              "  0x1F40 pc slot 5: 3 materials, 180 vertices, 168 triangles\n"
              "  0x2A00 ps2 slot 2: error: material 0: \"odd\" packet\tat 0x2A60\n");
    Inspection empty;
    empty.container = true;
    empty.tableOffset = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(infoText(empty, ""),
              "\n"
              "  kind: container\n"
              "  world: 0 bytes, 0 entries, table at offset 0xFFFFFFFF\n"
              "  blocks: 0 ps2, 0 pc; other entries: 0; entries past the end: 0\n"
              "  geometry: 0 vertices, 0 triangles\n");
}

TEST(InfoReport, JsonObjectWithAndWithoutTheFile) {
    const std::string members =
        "\"container\":false,\"worldBytes\":70015,\"entryCount\":5,\"tableOffset\":69424,\"ps2Blocks\":2,"
        "\"pcBlocks\":1,\"otherEntries\":1,\"entriesPastEnd\":1,\"vertices\":181,\"triangles\":169,\"blocks\":["
        "{\"offset\":48,\"slots\":[0,3],\"form\":\"ps2\",\"materials\":1,\"vertices\":1,\"triangles\":1},"
        "{\"offset\":8000,\"slots\":[5],\"form\":\"pc\",\"materials\":3,\"vertices\":180,\"triangles\":168},"
        "{\"offset\":10752,\"slots\":[2],\"form\":\"ps2\",\"error\":\"material 0: \\\"odd\\\" packet\\tat 0x2A60\"}]}";
    EXPECT_EQ(infoJsonObject(levelOne(), "maps/level1.bsp"), "{\"file\":\"maps/level1.bsp\"," + members);
    EXPECT_EQ(infoJsonObject(levelOne()), "{" + members);
}

TEST(InfoReport, JsonNumbersAtTheirLimits) {
    Inspection info;
    info.worldBytes = std::numeric_limits<std::uint64_t>::max();
    info.entryCount = std::numeric_limits<std::int32_t>::min();
    info.tableOffset = std::numeric_limits<std::uint32_t>::max();
    info.otherEntries = std::numeric_limits<std::uint64_t>::max();
    info.blocks = {BlockInfo{std::numeric_limits<std::uint32_t>::max(), {0x7FFFFFFF, -1}, BlockForm::Pc,
                             std::numeric_limits<std::uint64_t>::max(), 1u << 31, 0, std::nullopt}};
    EXPECT_EQ(infoJsonObject(info),
              "{\"container\":false,\"worldBytes\":18446744073709551615,\"entryCount\":-2147483648,"
              "\"tableOffset\":4294967295,\"ps2Blocks\":0,\"pcBlocks\":0,\"otherEntries\":18446744073709551615,"
              "\"entriesPastEnd\":0,\"vertices\":0,\"triangles\":0,\"blocks\":[{\"offset\":4294967295,"
              "\"slots\":[2147483647,-1],\"form\":\"pc\",\"materials\":18446744073709551615,"
              "\"vertices\":2147483648,\"triangles\":0}]}");
}

// How a file's name is spelled in the JSON: quotes, backslashes and control characters escaped
// (lowercase hex), UTF-8 as it is, and U+FFFD for each sequence that is not UTF-8.
TEST(InfoReport, JsonFileNamesAreEscapedAndMadeUtf8) {
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        std::string name;
        std::string spelled;
    } cases[] = {
        {"say \"hi\"\\.bsp", "say \\\"hi\\\"\\\\.bsp"},
        {"tab\there\r\n\x01\x1F\x7F.bsp", "tab\\there\\r\\n\\u0001\\u001f\x7F.bsp"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.bsp", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.bsp"},
        {"a\xFF" "b.bsp", "a" + replacement + "b.bsp"},
        {"cut \xE2\x82", "cut " + replacement},
        {"broken \xE2\x82X", "broken " + replacement + "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelled);
        const std::string object = infoJsonObject(Inspection{}, c.name);
        EXPECT_EQ(object.substr(0, object.find(",\"container\"")), "{\"file\":\"" + c.spelled + "\"");
        EXPECT_EQ(nlohmann::json::parse(object).at("file").get<std::string>().find('\xFF'), std::string::npos);
    }
}

TEST(InfoReport, JsonDocumentIsAnArrayOnOneLine) {
    EXPECT_EQ(infoJsonDocument({}), "[]\n");
    const std::vector<std::string> objects = {infoJsonObject(levelOne(), "a.bsp"),
                                              infoJsonObject(Inspection{}, "b.bsp")};
    const std::string document = infoJsonDocument(objects);
    EXPECT_EQ(document, "[" + objects[0] + "," + objects[1] + "]\n");
    const nlohmann::json parsed = nlohmann::json::parse(document);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].at("file"), "b.bsp");
}

}  // namespace
}  // namespace bsp
