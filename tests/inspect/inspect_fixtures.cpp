/*
 * Builds PS2 blocks and converts or decodes whole worlds for the inspection tests, and takes .glb
 * files apart again. A block starts as a spec that a test may damage before it is turned into
 * bytes; stripBlock() does both steps at once. On the reading side parseGlb() checks the frame and
 * fills the two chunks, after which the accessor methods look up views in the JSON and cut their
 * bytes out of the binary chunk. Their checks are EXPECTs, which record a failure and go on.
 */
#include "inspect/inspect_fixtures.h"

#include <gtest/gtest.h>

#include "inspect/world_inventory.h"
#include "support/byte_order.h"
#include "world/section_mesh.h"
#include "world/world_conversion.h"

namespace bsp::test {

// Each axis has its own scale and offset, so mixed-up axes would give other positions. The seed
// advances with each packet, so two packets of the same size are still built from different seeds.
worldgen::Ps2BlockSpec stripBlockSpec(std::uint16_t materialId, std::vector<std::uint32_t> packetSizes,
                                      std::uint32_t seed) {
    worldgen::Ps2BlockSpec spec;
    spec.positionScaleBits = {worldgen::f32Bits(100.0f), worldgen::f32Bits(50.0f), worldgen::f32Bits(25.0f)};
    spec.positionOffsetBits = {worldgen::f32Bits(-3.0f), 0, worldgen::f32Bits(7.5f)};
    worldgen::Ps2MaterialSpec material;
    material.materialId = materialId;
    material.uScaleBits = worldgen::f32Bits(2.0f);
    for (std::uint32_t n : packetSizes) material.packets.push_back(worldgen::makeStripPacket(n, seed++));
    spec.materials = {material};
    return spec;
}

Bytes stripBlock(std::uint16_t materialId, std::vector<std::uint32_t> packetSizes, std::uint32_t seed) {
    return worldgen::buildPs2Block(stripBlockSpec(materialId, std::move(packetSizes), seed));
}

// The filler alone would leave the marker at byte 64 to chance reading; a definite tag is stored
// there instead.
Bytes otherBlock() {
    Bytes bytes(96, 0x5A);
    storeU32(bytes.data() + 64, fourCC("TDE_"));
    return bytes;
}

Bytes convertedWorld(const Bytes& world) {
    MemoryStream stream(world);
    SectionMesh mesh;
    convertWorld(stream, mesh);
    return Bytes(stream.bytes().begin(), stream.bytes().end());
}

std::vector<PcGeometry> decodedBlocks(const Bytes& world) {
    std::vector<PcGeometry> blocks;
    takeInventory(MemoryStream(world), [&](const InventoryBlock&, const PcGeometry& geometry) { blocks.push_back(geometry); });
    return blocks;
}

// The length is count times components times component size: 7 VEC3 elements of 4-byte floats take
// 7 * 3 * 4 = 84 bytes. Component types 5121 and 5123 are glTF's unsigned byte and unsigned short;
// the others are taken as 4 bytes wide, and an unlisted type as having 4 components.
Bytes Glb::accessorBytes(std::size_t index) const {
    const auto& accessor = json.at("accessors").at(index);
    const auto& view = json.at("bufferViews").at(accessor.at("bufferView").get<std::size_t>());
    EXPECT_FALSE(view.contains("byteStride"));
    const std::size_t componentBytes = accessor.at("componentType") == 5121 ? 1 : accessor.at("componentType") == 5123 ? 2 : 4;
    const std::string type = accessor.at("type");
    const std::size_t components = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : 4;
    const std::size_t start = view.at("byteOffset").get<std::size_t>() + accessor.value("byteOffset", std::size_t{0});
    const std::size_t length = accessor.at("count").get<std::size_t>() * components * componentBytes;
    EXPECT_LE(start - view.at("byteOffset").get<std::size_t>() + length, view.at("byteLength").get<std::size_t>());
    EXPECT_LE(start + length, bin.size());
    // The EXPECT above does not end the function, so this return keeps the copy within the chunk.
    if (start + length > bin.size()) return {};
    return Bytes(bin.begin() + static_cast<std::ptrdiff_t>(start), bin.begin() + static_cast<std::ptrdiff_t>(start + length));
}

std::vector<std::uint32_t> Glb::u32s(std::size_t accessor) const {
    const Bytes bytes = accessorBytes(accessor);
    std::vector<std::uint32_t> values;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) values.push_back(loadU32(bytes.data() + i));
    return values;
}

std::vector<std::uint32_t> Glb::indices(std::size_t accessor) const {
    if (json.at("accessors").at(accessor).at("componentType") == 5125) return u32s(accessor);
    const Bytes bytes = accessorBytes(accessor);
    std::vector<std::uint32_t> values;
    for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) values.push_back(loadU16(bytes.data() + i));
    return values;
}

Glb parseGlb(const Bytes& file) {
    Glb glb;
    EXPECT_GE(file.size(), 20u);
    // The first 20 bytes are the 12-byte file header and the 8-byte header of the JSON chunk; the
    // reads below need all of them.
    if (file.size() < 20) return glb;
    EXPECT_EQ(loadU32(file.data()), fourCC("glTF"));
    EXPECT_EQ(loadU32(file.data() + 4), 2u);
    EXPECT_EQ(loadU32(file.data() + 8), file.size());
    const std::uint32_t jsonBytes = loadU32(file.data() + 12);
    EXPECT_EQ(loadU32(file.data() + 16), fourCC("JSON"));
    EXPECT_EQ(jsonBytes % 4, 0u);
    // The sum is made in 64 bits, since a damaged length near the u32 limit would wrap to a small
    // number and pass.
    EXPECT_LE(20 + std::uint64_t{jsonBytes}, file.size());
    if (20 + std::uint64_t{jsonBytes} > file.size()) return glb;
    glb.json = nlohmann::json::parse(file.begin() + 20, file.begin() + 20 + jsonBytes);
    const std::size_t binChunk = 20 + std::size_t{jsonBytes};
    // A file may end after its JSON; the binary chunk then stays empty.
    if (binChunk == file.size()) return glb;
    EXPECT_LE(binChunk + 8, file.size());
    const std::uint32_t binBytes = loadU32(file.data() + binChunk);
    EXPECT_EQ(loadU32(file.data() + binChunk + 4), 0x004E4942u);
    EXPECT_EQ(binChunk + 8 + binBytes, file.size());
    glb.bin.assign(file.begin() + static_cast<std::ptrdiff_t>(binChunk + 8), file.end());
    return glb;
}

}  // namespace bsp::test
