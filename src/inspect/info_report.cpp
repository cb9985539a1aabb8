/*
 * Formats the inventory of a world file as readable text or as a JSON object. Both forms draw on
 * the same WorldInventory and its totals, so a figure added to one usually belongs in the other.
 * Nothing is decoded here: a block that could not be read arrives with its error set, and is shown
 * with that error in place of its counts.
 */
#include "inspect/info_report.h"

#include "gltf/json_writer.h"
#include "support/errors.h"

namespace bsp {
namespace {

// Slots 4 and 9 give "slots 4, 9", and slot 4 alone gives "slot 4".
std::string slotList(const std::vector<std::int32_t>& slots) {
    std::string text = slots.size() == 1 ? "slot" : "slots";
    for (std::size_t i = 0; i < slots.size(); ++i) text += (i == 0 ? " " : ", ") + std::to_string(slots[i]);
    return text;
}

// "1 material", "2 materials".
std::string counted(std::uint64_t n, const std::string& one, const std::string& many = {}) {
    // Without `many` the plural is `one` plus an s, so irregular words must pass it. Zero takes
    // the plural: "0 triangles".
    return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

void writeBlock(JsonWriter& json, const InventoryBlock& block) {
    json.beginObject();
    json.key("offset").integer(block.offset);
    json.key("slots").beginArray();
    for (const std::int32_t slot : block.slots) json.integer(slot);
    json.endArray();
    json.key("form").string(blockFormName(block.form));
    // A reader of the JSON can tell a failed block by its "error" key; the three count keys are
    // then absent, not zero.
    if (block.error) {
        json.key("error").string(*block.error);
    } else {
        json.key("materials").integer(block.materials);
        json.key("vertices").integer(block.vertices);
        json.key("triangles").integer(block.triangles);
    }
    json.endObject();
}

void writeFileInfo(JsonWriter& json, const WorldFileInfo& info, bool withFile) {
    const WorldInventory& inventory = info.inventory;
    json.beginObject();
    if (withFile) json.key("file").string(info.file);
    json.key("container").boolean(info.container);
    json.key("worldBytes").integer(inventory.worldBytes);
    json.key("entryCount").integer(inventory.entryCount);
    json.key("tableOffset").integer(inventory.tableOffset);
    // Blocks are counted once however many slots reach them, and failed ones are included. The two
    // entry figures below count slots, so the block counts and these do not add up to entryCount
    // when slots share a block.
    json.key("ps2Blocks").integer(inventory.blockCount(BlockForm::Ps2));
    json.key("pcBlocks").integer(inventory.blockCount(BlockForm::Pc));
    json.key("otherEntries").integer(inventory.otherEntries);
    json.key("entriesPastEnd").integer(inventory.entriesPastEnd);
    json.key("vertices").integer(inventory.vertexTotal());
    json.key("triangles").integer(inventory.triangleTotal());
    json.key("blocks").beginArray();
    for (const InventoryBlock& block : inventory.blocks) writeBlock(json, block);
    json.endArray();
    json.endObject();
}

}  // namespace

std::string infoText(const WorldFileInfo& info) {
    const WorldInventory& inventory = info.inventory;
    std::string text = info.file + "\n";
    // The std::string is needed because two C strings cannot be joined with +.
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
        // The same choice as in writeBlock: the error or the counts, not both.
        if (block.error)
            text += "error: " + *block.error + "\n";
        else
            text += counted(block.materials, "material") + ", " + counted(block.vertices, "vertex", "vertices") +
                    ", " + counted(block.triangles, "triangle") + "\n";
    }
    return text;
}

std::string infoJsonObject(const WorldFileInfo& info, bool withFile) {
    // Each call has its own writer, so the result is one complete object that a caller can place
    // in an array.
    JsonWriter json;
    writeFileInfo(json, info, withFile);
    return json.release();
}


}  // namespace bsp
