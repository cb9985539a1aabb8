// The read-only views of a world image (the inventory and the glTF export), which read every
// block that a slot reaches, in either form. Oracle: every block of the inventory is either a mesh
// of the export or named as left out, and the .glb's stated length is its length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "inspect/gltf_export.h"
#include "inspect/world_inventory.h"
#include "support/byte_order.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bsp::MemoryStream world(std::vector<std::uint8_t>(data, data + size));
    try {
        const bsp::GltfExport exported = bsp::exportGltf(world);
        const auto glb = exported.glb.span();
        if (glb.size() < 20 || bsp::loadU32(glb.data() + 8) != glb.size()) __builtin_trap();
        const bsp::WorldInventory inventory = bsp::takeInventory(world);
        if (exported.meshes + exported.leftOut.size() != inventory.blocks.size()) __builtin_trap();
    } catch (const bsp::ConvertError&) {
        // Only a .glb that would pass 4 GiB, which an input of this size cannot give.
        __builtin_trap();
    }
    return 0;
}
