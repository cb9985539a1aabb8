// The PS2 block reader alone (and the PC writer on what it decoded), on a block at offset 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/errors.h"
#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bsp::SectionMesh mesh;  // one mesh for the whole run, as in the converter
    const bsp::MemoryStream world(std::vector<std::uint8_t>(data, data + size));
    try {
        bsp::readPs2Geometry(world, 0, mesh);
        std::vector<std::uint8_t> block(bsp::pcBlockLength(mesh));
        bsp::writePcGeometryInto(mesh, block.data());
        if (block.size() % 16 != 0) __builtin_trap();
    } catch (const bsp::ConvertError&) {
    }
    return 0;
}
