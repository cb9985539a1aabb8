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

std::string infoText(const WorldFileInfo& info) {
    const WorldInventory& inventory = info.inventory;
    std::string text = info.file + "\n";
    text += std::string("  kind: ") + (info.container ? "container" : "plain world") + "\n";
    text += "  world: " + std::to_string(inventory.worldBytes) + " bytes, " + std::to_string(inventory.entryCount) +
            " entries, table at offset " + hexOffset(inventory.tableOffset) + "\n";
    text += "  blocks: " + std::to_string(inventory.blockCount(BlockForm::Ps2)) + " ps2, " +
            std::to_string(inventory.blockCount(BlockForm::Pc)) + " pc; other entries: " +
            std::to_string(inventory.otherEntries) + "; entries past the end: " +
            std::to_string(inventory.entriesPastEnd) + "\n";
    text += "  geometry: " + std::to_string(inventory.vertexTotal()) + " vertices, " +
            std::to_string(inventory.triangleTotal()) + " triangles\n";
    for (const InventoryBlock& block : inventory.blocks) {
        text += "  " + hexOffset(block.offset) + " " + blockFormName(block.form) + " " + slotList(block.slots) + ": ";
        if (block.error)
            text += "error: " + *block.error + "\n";
        else
            text += counted(block.materials, "material") + ", " + counted(block.vertices, "vertex", "vertices") +
                    ", " + counted(block.triangles, "triangle") + "\n";
    }
    return text;
}

namespace {

nlohmann::ordered_json fileJson(const WorldFileInfo& info, bool withFile) {
        const WorldInventory& inventory = info.inventory;
        nlohmann::ordered_json json;
        if (withFile) json["file"] = info.file;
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
        return json;
}

}  // namespace

std::string infoJsonObject(const WorldFileInfo& info, bool withFile) {
    return fileJson(info, withFile).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string infoJson(std::span<const WorldFileInfo> files) {
    nlohmann::ordered_json document = nlohmann::ordered_json::array();
    for (const WorldFileInfo& info : files) document.push_back(fileJson(info, true));
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace bsp
