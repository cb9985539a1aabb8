#include "inspect/info_report.h"

#include <nlohmann/json.hpp>

#include "support/errors.h"

namespace bsp {
namespace {

std::string slotList(const std::vector<std::int32_t>& slots) {
    std::string text = slots.size() == 1 ? "slot" : "slots";
    for (std::size_t i = 0; i < slots.size(); ++i) text += (i == 0 ? " " : ", ") + std::to_string(slots[i]);
    return text;
}

// "1 material", "2 materials".
std::string counted(std::uint64_t n, const std::string& one, const std::string& many = {}) {
    return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

nlohmann::ordered_json blockJson(const InventoryBlock& block) {
    nlohmann::ordered_json json;
    json["offset"] = block.offset;
    json["slots"] = block.slots;
    json["form"] = blockFormName(block.form);
    if (block.error) {
        json["error"] = *block.error;
    } else {
        json["materials"] = block.materials;
        json["vertices"] = block.vertices;
        json["triangles"] = block.triangles;
    }
    return json;
}

}  // namespace

void writeInfoText(std::FILE* out, const WorldFileInfo& info) {
    const WorldInventory& inventory = info.inventory;
    std::fprintf(out, "%s\n", info.file.c_str());
    std::fprintf(out, "  kind: %s\n", info.container ? "container" : "plain world");
    std::fprintf(out, "  world: %llu bytes, %ld entries, table at offset %s\n",
                 static_cast<unsigned long long>(inventory.worldBytes), static_cast<long>(inventory.entryCount),
                 hexOffset(inventory.tableOffset).c_str());
    std::fprintf(out, "  blocks: %llu ps2, %llu pc; other entries: %llu; entries past the end: %llu\n",
                 static_cast<unsigned long long>(inventory.blockCount(BlockForm::Ps2)),
                 static_cast<unsigned long long>(inventory.blockCount(BlockForm::Pc)),
                 static_cast<unsigned long long>(inventory.otherEntries),
                 static_cast<unsigned long long>(inventory.entriesPastEnd));
    std::fprintf(out, "  geometry: %llu vertices, %llu triangles\n",
                 static_cast<unsigned long long>(inventory.vertexTotal()),
                 static_cast<unsigned long long>(inventory.triangleTotal()));
    for (const InventoryBlock& block : inventory.blocks) {
        std::fprintf(out, "  %s %s %s: ", hexOffset(block.offset).c_str(), blockFormName(block.form),
                     slotList(block.slots).c_str());
        if (block.error)
            std::fprintf(out, "error: %s\n", block.error->c_str());
        else
            std::fprintf(out, "%s, %s, %s\n", counted(block.materials, "material").c_str(),
                         counted(block.vertices, "vertex", "vertices").c_str(),
                         counted(block.triangles, "triangle").c_str());
    }
}

std::string infoJson(std::span<const WorldFileInfo> files) {
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const WorldFileInfo& info : files) {
        const WorldInventory& inventory = info.inventory;
        nlohmann::ordered_json json;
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
        nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
        for (const InventoryBlock& block : inventory.blocks) blocks.push_back(blockJson(block));
        json["blocks"] = std::move(blocks);
        document.push_back(std::move(json));
    }
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace bsp
