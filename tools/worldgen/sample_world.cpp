#include "worldgen/sample_world.h"

#include "worldgen/ps2_block_builder.h"
#include "worldgen/world_builder.h"

namespace bsp::worldgen {
namespace {

Ps2MaterialSpec material(std::uint16_t id, float uScale, float vScale,
                         std::vector<std::uint32_t> packetSizes, std::uint32_t seed) {
    Ps2MaterialSpec m;
    m.materialId = id;
    m.uScaleBits = f32Bits(uScale);
    m.vScaleBits = f32Bits(vScale);
    for (std::uint32_t n : packetSizes) m.packets.push_back(makeStripPacket(n, seed++));
    return m;
}

Ps2BlockSpec block(float scale, float offset, std::vector<Ps2MaterialSpec> materials) {
    Ps2BlockSpec spec;
    spec.positionScaleBits = {f32Bits(scale), f32Bits(scale * 0.5f), f32Bits(scale * 2.0f)};
    spec.positionOffsetBits = {f32Bits(offset), f32Bits(-offset), f32Bits(0.25f)};
    spec.materials = std::move(materials);
    return spec;
}

// A block of another kind: a PC-style marker at offset 64 and bytes the converter never reads.
std::vector<std::uint8_t> otherBlock(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    bytes[64] = 'T';
    bytes[65] = 'D';
    bytes[66] = 'E';
    bytes[67] = 0;
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> makeSampleWorld() {
    GeneratedWorld world;
    // Reserve room for a record that lies before the blocks; it is filled in below.
    const std::uint32_t earlyRecord = world.appendRecord(0);

    const auto small = buildPs2Block(block(64.0f, 10.0f, {material(3, 1.0f, 1.0f, {5}, 1)}));
    const auto large = buildPs2Block(block(512.0f, -100.0f,
                                           {material(7, 2.0f, 2.0f, {12, 7, 30}, 10),
                                            material(8, 0.5f, 4.0f, {3}, 20),
                                            material(9, 1.0f, 1.0f, {64, 64}, 30)}));
    const auto withEmpty = buildPs2Block(block(16.0f, 0.0f,
                                               {material(1, 1.0f, 1.0f, {}, 40),
                                                material(2, 8.0f, 8.0f, {9, 4}, 50)}));
    const auto wide = buildPs2Block(block(4096.0f, 2048.0f, {material(11, 1.0f, 1.0f, {200}, 60)}));

    const std::uint32_t blockSmall = world.append(small);
    const std::uint32_t blockOther = world.append(otherBlock(160, 3));
    const std::uint32_t blockLarge = world.append(large);
    const std::uint32_t blockWithEmpty = world.append(withEmpty);
    const std::uint32_t blockOther2 = world.append(otherBlock(96, 9));
    const std::uint32_t blockWide = world.append(wide);
    world.putU32(earlyRecord, blockWithEmpty);

    const std::uint32_t recordSmall = world.appendRecord(blockSmall);
    const std::uint32_t recordOther = world.appendRecord(blockOther);
    const std::uint32_t recordLarge = world.appendRecord(blockLarge);
    const std::uint32_t recordSmallAgain = world.appendRecord(blockSmall);
    const std::uint32_t recordOther2 = world.appendRecord(blockOther2);
    const std::uint32_t recordWide = world.appendRecord(blockWide);
    const std::uint32_t slots[] = {recordSmall, recordOther, recordLarge, recordSmallAgain,
                                   recordLarge, earlyRecord, recordOther2, recordWide};
    world.appendTable(slots);

    WorldHeader header = world.header();
    header.word1 = 0x00000001;
    header.word2 = recordSmall;          // offsets the converter shifts without reading them
    header.word4 = static_cast<std::uint32_t>(world.bytes.size());
    header.word6 = 0xA5A5A5A5;
    world.setHeader(header);
    return world.bytes;
}

}  // namespace bsp::worldgen
