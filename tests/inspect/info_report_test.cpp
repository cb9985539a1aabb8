// The --info --json document and one file's object of it, against the document that nlohmann-json
// wrote from the same report.
#include "inspect/info_report.h"

#include "app/inspect_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bsp {
namespace {

using Ordered = nlohmann::ordered_json;

std::string dumped(const Ordered& json) { return json.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

// The document as nlohmann-json wrote it: keys in insertion order, compact, invalid UTF-8 replaced.
std::string nlohmannInfoJson(std::span<const WorldFileInfo> files) {
    Ordered document = Ordered::array();
    for (const WorldFileInfo& info : files) {
        const WorldInventory& inventory = info.inventory;
        // An ordered_json keeps its keys in the order of assignment, so the order of the lines
        // below is part of the expected text.
        Ordered json;
        json["file"] = info.file;
        json["container"] = info.container;
        json["worldBytes"] = inventory.worldBytes;
        json["entryCount"] = inventory.entryCount;
        json["tableOffset"] = inventory.tableOffset;
        json["ps2Blocks"] = inventory.blockCount(BlockForm::Ps2);
        json["pcBlocks"] = inventory.blockCount(BlockForm::Pc);
        json["otherEntries"] = inventory.otherEntries;
        json["entriesPastEnd"] = inventory.entriesPastEnd;
        json["vertices"] = inventory.vertexTotal();
        json["triangles"] = inventory.triangleTotal();
        Ordered blocks = Ordered::array();
        for (const InventoryBlock& block : inventory.blocks) {
            Ordered entry;
            entry["offset"] = block.offset;
            entry["slots"] = block.slots;
            entry["form"] = blockFormName(block.form);
            // A block carries either its error or its three counts, so the set of keys tells the
            // two cases apart.
            if (block.error) {
                entry["error"] = *block.error;
            } else {
                entry["materials"] = block.materials;
                entry["vertices"] = block.vertices;
                entry["triangles"] = block.triangles;
            }
            blocks.push_back(std::move(entry));
        }
        json["blocks"] = std::move(blocks);
        document.push_back(std::move(json));
    }
    // The final newline belongs to the document but not to dump(), so it is added here.
    return dumped(document) + "\n";
}

// The numbers follow from the arguments, so the reports differ from each other: "maps/level1.bsp"
// has 15 characters and three blocks, which gives 70015 world bytes and 5 entries. The name's
// length is read from info.file because `name` has been moved from by then, and the blocks are
// moved last because their count is needed first.
WorldFileInfo fileInfo(std::string name, bool container, std::vector<InventoryBlock> blocks) {
    WorldFileInfo info;
    info.file = std::move(name);
    info.container = container;
    info.inventory.worldBytes = 70000 + info.file.size();
    info.inventory.entryCount = static_cast<std::int32_t>(blocks.size()) + 2;
    info.inventory.tableOffset = 0x10F30;
    info.inventory.otherEntries = 1;
    info.inventory.entriesPastEnd = info.container ? 0 : 1;
    info.inventory.blocks = std::move(blocks);
    return info;
}

// Reports of every shape: names that need escaping or are not UTF-8, blocks that decode and blocks
// that do not (with a message that needs escaping), shared blocks, a world without blocks, and the
// limits of each number.
std::vector<WorldFileInfo> reports() {
    const InventoryBlock ps2{.offset = 0x30, .slots = {0, 3}, .form = BlockForm::Ps2, .error = std::nullopt,
                             .materials = 1, .vertices = 7, .triangles = 3};
    const InventoryBlock pc{.offset = 0x1F40, .slots = {5}, .form = BlockForm::Pc, .error = std::nullopt,
                            .materials = 3, .vertices = 180, .triangles = 168};
    const InventoryBlock broken{.offset = 0x2A00, .slots = {2},
                                .form = BlockForm::Ps2,
                                .error = "material 0: \"odd\" packet\tat 0x2A60\n\\ \xE9",
                                .materials = 0, .vertices = 0, .triangles = 0};
    // The slots are the largest int32 and a negative one, materials is the largest uint64, and 1u
    // << 31 is 2147483648, one more than an int32 holds. A writer that narrowed or changed the
    // sign of a value would print other digits.
    const InventoryBlock huge{.offset = std::numeric_limits<std::uint32_t>::max(), .slots = {0x7FFFFFFF, -1},
                              .form = BlockForm::Pc, .error = std::nullopt,
                              .materials = std::numeric_limits<std::uint64_t>::max(), .vertices = 1u << 31,
                              .triangles = 0};
    // The third name has control characters and valid sequences of two, three and four bytes. The
    // fourth has only broken ones: an encoded surrogate, a value above U+10FFFF, an overlong form,
    // a lone continuation byte, a byte that never occurs in UTF-8, and a sequence cut off by the
    // end of the string.
    std::vector<WorldFileInfo> files = {
        fileInfo("maps/level1.bsp", false, {ps2, pc, broken}),
        fileInfo("say \"hi\"\\\xE9.bsp", true, {ps2}),
        fileInfo("tab\there\x01\x1F\x7F/\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80.bsp", false, {}),
        fileInfo("\xED\xA0\x80\xF4\x90\x80\x80\xC0\xAF\x80\xF5 cut \xE2\x82", true, {broken, huge}),
        fileInfo("", false, {pc}),
    };
    // These come after fileInfo(), which would otherwise set its own values. The index 4 is the
    // report with the empty name, so the list above must keep its order.
    files[4].inventory.worldBytes = std::numeric_limits<std::uint64_t>::max();
    files[4].inventory.entryCount = std::numeric_limits<std::int32_t>::min();
    files[4].inventory.tableOffset = std::numeric_limits<std::uint32_t>::max();
    files[4].inventory.otherEntries = std::numeric_limits<std::uint64_t>::max();
    return files;
}

// The document that --info --json prints: the objects of the files (as the library gives them for
// a file with its name) in one array.
std::string documentOf(std::span<const WorldFileInfo> files) {
    std::vector<std::string> objects;
    for (const WorldFileInfo& info : files) objects.push_back(infoJsonObject(info, true));
    return jsonDocumentOf(objects);
}

// The whole list is compared first and then each report alone, so that a difference is traced to
// its file. The empty list has a literal expectation.
TEST(InfoJson, DocumentIsTheOneNlohmannWrote) {
    const std::vector<WorldFileInfo> files = reports();
    EXPECT_EQ(documentOf(files), nlohmannInfoJson(files));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const std::span<const WorldFileInfo> one(&files[i], 1);
        EXPECT_EQ(documentOf(one), nlohmannInfoJson(one));
    }
    EXPECT_EQ(documentOf({}), "[]\n");
}

// One file's object is the document's, with or without its "file" key.
TEST(InfoJson, ObjectOfOneFileWithAndWithoutItsName) {
    const std::vector<WorldFileInfo> files = reports();
    const std::string document = nlohmannInfoJson(files);
    // Parsing works because the text already has U+FFFD in place of the invalid bytes. The ordered
    // type keeps the key order, so dumping an element again gives its exact text.
    const Ordered parsed = Ordered::parse(document);
    // An assertion that stops the test, since the loop indexes `parsed` by the positions of
    // `files`.
    ASSERT_EQ(parsed.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const std::string withFile = infoJsonObject(files[i], true);
        const std::string withoutFile = infoJsonObject(files[i], false);
        EXPECT_EQ(withFile, dumped(parsed[i]));
        Ordered withoutKey = parsed[i];
        // erase() returns the number of keys removed; the 1 proves that the key was there, and the
        // other keys keep their order.
        ASSERT_EQ(withoutKey.erase("file"), 1u);
        EXPECT_EQ(withoutFile, dumped(withoutKey));
        // Without "file" the object must open directly with "container", with no comma left before
        // it. rfind with position 0 tests for a prefix.
        EXPECT_EQ(withoutFile.rfind("{\"container\":", 0), 0u) << withoutFile;
    }
}

}  // namespace
}  // namespace bsp
