#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "world/pc_geometry_reader.h"
#include "worldgen/ps2_block_builder.h"

// Worlds and blocks for the tests of the inventory, the report and the glTF export, and a reader
// of .glb files written independently of the exporter.

namespace bsp::test {

using Bytes = std::vector<std::uint8_t>;

// A PS2 block of one material (id `materialId`) whose packets have the given vertex counts.
worldgen::Ps2BlockSpec stripBlockSpec(std::uint16_t materialId, std::vector<std::uint32_t> packetSizes,
                                      std::uint32_t seed = 1);
Bytes stripBlock(std::uint16_t materialId, std::vector<std::uint32_t> packetSizes, std::uint32_t seed = 1);

// A block of neither form: a marker that is not "D2SP" and no PC header.
Bytes otherBlock();

// The world converted by the converter.
Bytes convertedWorld(const Bytes& world);

// Every block of the world that decodes, in offset order, as the PC reader gives it.
std::vector<PcGeometry> decodedBlocks(const Bytes& world);

// A parsed .glb: the JSON chunk and the BIN chunk. Fails the test on a malformed frame.
struct Glb {
    nlohmann::json json;
    Bytes bin;

    // The bytes of accessor `index`'s elements, one after another (no stride in these files).
    Bytes accessorBytes(std::size_t index) const;
    std::vector<std::uint32_t> u32s(std::size_t accessor) const;  // f32 bits or u32 indices
    std::vector<std::uint32_t> indices(std::size_t accessor) const;  // u16 or u32
};
Glb parseGlb(const Bytes& file);

}  // namespace bsp::test
