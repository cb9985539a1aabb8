// The read-only views of a world image (the inventory and the glTF export), which read every
// block that a slot reaches, in either form. Oracle: every block of the inventory is either a mesh
// of the export or named as left out, the .glb's stated length is its length, and a world that one
// view refuses (as truncated) the other refuses too.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gltf/gltf_export.h"
#include "inspect/world_inventory.h"
#include "support/byte_order.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bsp::MemoryStream world(std::vector<std::uint8_t>(data, data + size));
    std::optional<bsp::GltfExport> exported;
    try {
        exported = bsp::exportGltf(world);
    } catch (const bsp::ConvertError&) {
    }
    std::optional<bsp::WorldInventory> inventory;
    try {
        inventory = bsp::takeInventory(world);
    } catch (const bsp::ConvertError&) {
    }
    if (exported.has_value() != inventory.has_value()) __builtin_trap();
    if (!exported) return 0;
    const auto glb = exported->glb.span();
    if (glb.size() < 20 || bsp::loadU32(glb.data() + 8) != glb.size()) __builtin_trap();
    if (exported->meshes + exported->leftOut.size() != inventory->blocks.size()) __builtin_trap();
    return 0;
}
