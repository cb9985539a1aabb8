/*
 * Renders one inspection result either as indented text or as a compact JSON object. Both forms
 * give the totals first and then the blocks in their given order, and both put a block's error in
 * place of its counts when it has one. The JSON objects are finished strings, one per file, which
 * a last step joins into an array without parsing them again.
 */
#include "reports/info_report.h"

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace bsp {
namespace {

using Json = nlohmann::ordered_json;

// An offset as the reports show it: "0x1A40".
std::string hexOffset(std::uint64_t offset) {
    // Room for the longest result: "0x", 16 digits and the terminating null take 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, offset);
    return text;
}

// A single slot 3 gives "slot 3", slots 3 and 7 give "slots 3, 7", and an empty list gives just
// "slots".
std::string slotList(const std::vector<std::int32_t>& slots) {
    std::string text = slots.size() == 1 ? "slot" : "slots";
    for (std::size_t i = 0; i < slots.size(); ++i) text += (i == 0 ? " " : ", ") + std::to_string(slots[i]);
    return text;
}

// "1 material", "2 materials".
std::string counted(std::uint64_t n, const std::string& one, const std::string& many = {}) {
    // Without `many` the plural is `one` plus "s"; zero takes the plural too, as in "0 materials".
    return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

Json blockJson(const bspconvert::BlockInfo& block) {
    Json json = Json::object();
    json["offset"] = block.offset;
    json["slots"] = block.slots;
    json["form"] = bspconvert::blockFormName(block.form);
    // A block with an error has no count keys at all, so a script has to test for "error" before
    // it reads them.
    if (block.error) {
        json["error"] = *block.error;
    } else {
        json["materials"] = block.materials;
        json["vertices"] = block.vertices;
        json["triangles"] = block.triangles;
    }
    return json;
}

// Keys come out in the order of the assignments below, because ordered_json keeps insertion order.
// With no `file` the key is left out; an empty name still writes it.
std::string objectOf(const bspconvert::Inspection& info, std::optional<std::string_view> file) {
    Json json = Json::object();
    if (file) json["file"] = std::string(*file);
    json["container"] = info.container;
    json["worldBytes"] = info.worldBytes;
    json["entryCount"] = info.entryCount;
    json["tableOffset"] = info.tableOffset;
    json["ps2Blocks"] = info.ps2Blocks;
    json["pcBlocks"] = info.pcBlocks;
    json["otherEntries"] = info.otherEntries;
    json["entriesPastEnd"] = info.entriesPastEnd;
    json["vertices"] = info.vertices;
    json["triangles"] = info.triangles;
    Json blocks = Json::array();
    for (const bspconvert::BlockInfo& block : info.blocks) blocks.push_back(blockJson(block));
    json["blocks"] = std::move(blocks);
    // Compact; text that is not UTF-8 (a file name) gets U+FFFD for each invalid sequence.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string infoText(const bspconvert::Inspection& info, std::string_view file) {
    std::string text = std::string(file) + "\n";
    text += std::string("  kind: ") + (info.container ? "container" : "plain world") + "\n";
    text += "  world: " + std::to_string(info.worldBytes) + " bytes, " + std::to_string(info.entryCount) +
            " entries, table at offset " + hexOffset(info.tableOffset) + "\n";
    text += "  blocks: " + std::to_string(info.ps2Blocks) + " ps2, " + std::to_string(info.pcBlocks) +
            " pc; other entries: " + std::to_string(info.otherEntries) +
            "; entries past the end: " + std::to_string(info.entriesPastEnd) + "\n";
    text += "  geometry: " + std::to_string(info.vertices) + " vertices, " + std::to_string(info.triangles) +
            " triangles\n";
    for (const bspconvert::BlockInfo& block : info.blocks) {
        text += "  " + hexOffset(block.offset) + " " + std::string(bspconvert::blockFormName(block.form)) + " " +
                slotList(block.slots) + ": ";
        if (block.error)
            text += "error: " + *block.error + "\n";
        else
            text += counted(block.materials, "material") + ", " + counted(block.vertices, "vertex", "vertices") +
                    ", " + counted(block.triangles, "triangle") + "\n";
    }
    return text;
}

std::string infoJsonObject(const bspconvert::Inspection& info, std::string_view file) { return objectOf(info, file); }

std::string infoJsonObject(const bspconvert::Inspection& info) { return objectOf(info, std::nullopt); }

std::string infoJsonDocument(std::span<const std::string> objects) {
    std::string document = "[";
    for (const std::string& object : objects) {
        // Only the opening bracket is there before the first object, so a length above 1 means a
        // comma is due. No objects give "[]" and a line break.
        if (document.size() > 1) document += ',';
        document += object;
    }
    return document + "]\n";
}

}  // namespace bsp
