#include "worldgen/ps2_block_builder.h"

#include <bit>
#include <stdexcept>

#include "support/byte_order.h"

namespace bsp::worldgen {
namespace {

class ByteWriter {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { u8(static_cast<std::uint8_t>(v)), u8(static_cast<std::uint8_t>(v >> 8)); }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void filler(std::size_t n) { bytes.insert(bytes.end(), n, kUnreadFiller); }
    void alignTo4(std::size_t length) {
        if (length % 4 != 0) filler(4 - length % 4);
    }
    std::vector<std::uint8_t> bytes;
};

void writePacket(ByteWriter& out, const Ps2PacketSpec& packet) {
    const std::size_t n = packet.positions.size();
    out.filler(12);
    out.u32(static_cast<std::uint32_t>(packet.countOverride.value_or(static_cast<std::int32_t>(n))));
    out.filler(36);
    for (const auto& p : packet.positions)
        for (std::int16_t c : p) out.u16(static_cast<std::uint16_t>(c));
    out.alignTo4(6 * n);
    out.filler(32);
    for (std::size_t k = 0; k < n; ++k) {
        out.u8(k < packet.uvs.size() ? packet.uvs[k][0] : 0);
        out.u8(k < packet.uvs.size() ? packet.uvs[k][1] : 0);
    }
    out.alignTo4(2 * n);
    out.filler(4);
    for (std::size_t k = 0; k < n; ++k)
        for (int c = 0; c < 4; ++c) out.u8(k < packet.colours.size() ? packet.colours[k][static_cast<std::size_t>(c)] : 0);
    out.filler(4);
}

// A material's data area: the length in 16-byte units, 14 unread bytes, the packets and, up to the
// stated length, unread bytes. The stated length makes the reader stop after the last packet:
// it reads packets while its position is below start + length - 32.
std::vector<std::uint8_t> buildDataArea(const Ps2MaterialSpec& material) {
    ByteWriter packets;
    for (const auto& packet : material.packets) writePacket(packets, packet);
    const std::size_t packetBytes = packets.bytes.size();
    const std::size_t dataSize = (packetBytes + 48) / 16 * 16;
    ByteWriter area;
    area.u16(static_cast<std::uint16_t>(dataSize / 16));
    area.filler(14);
    area.bytes.insert(area.bytes.end(), packets.bytes.begin(), packets.bytes.end());
    if (area.bytes.size() < dataSize) area.filler(dataSize - area.bytes.size());
    area.alignTo4(area.bytes.size());
    return area.bytes;
}

}  // namespace

std::uint32_t f32Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

std::uint32_t ps2PacketBytes(std::uint32_t vertexCount) {
    return 92 + 12 * vertexCount + (vertexCount % 2 == 1 ? 4 : 0);
}

std::vector<std::uint8_t> buildPs2Block(const Ps2BlockSpec& spec) {
    std::vector<std::vector<std::uint8_t>> areas;
    for (const auto& material : spec.materials) areas.push_back(buildDataArea(material));

    ByteWriter out;
    for (std::uint32_t word : spec.boundsWords) out.u32(word);
    out.u16(0);  // blockSize, patched below
    out.u16(static_cast<std::uint16_t>(spec.materials.size() * 16));
    out.filler(20);
    for (std::uint32_t bits : spec.positionScaleBits) out.u32(bits);
    for (std::uint32_t bits : spec.positionOffsetBits) out.u32(bits);
    out.u32(fourCC("D2SP"));
    out.filler(12);

    std::uint32_t dataOffset = 0;
    for (std::size_t m = 0; m < spec.materials.size(); ++m) {
        const auto& material = spec.materials[m];
        out.filler(16);
        out.u32(material.uScaleBits);
        out.u32(material.vScaleBits);
        out.filler(4);
        out.u32(dataOffset);
        out.filler(2);
        out.u16(material.materialId);
        out.filler(12);
        dataOffset += static_cast<std::uint32_t>(areas[m].size());
    }
    for (const auto& area : areas) out.bytes.insert(out.bytes.end(), area.begin(), area.end());
    out.filler(spec.trailingBytes);

    const std::size_t length = out.bytes.size();
    if (length > 0xFFFF && !spec.blockSizeOverride) throw std::length_error("PS2 block longer than its u16 blockSize can say");
    storeU16(out.bytes.data() + 0x10, spec.blockSizeOverride.value_or(static_cast<std::uint16_t>(length)));
    out.bytes.resize((length + 15) / 16 * 16, 0);
    return out.bytes;
}

Ps2PacketSpec makeStripPacket(std::uint32_t vertexCount, std::uint32_t seed) {
    Ps2PacketSpec packet;
    std::uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (std::uint32_t k = 0; k < vertexCount; ++k) {
        // x grows with k, so no two positions of the strip are equal.
        packet.positions.push_back({static_cast<std::int16_t>(-30000 + static_cast<std::int32_t>(k % 60000)),
                                    static_cast<std::int16_t>(next() % 65536 - 32768),
                                    static_cast<std::int16_t>(next() % 65536 - 32768)});
        packet.uvs.push_back({static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next())});
        packet.colours.push_back({static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next()),
                                  static_cast<std::uint8_t>(next()), static_cast<std::uint8_t>(next())});
    }
    return packet;
}

}  // namespace bsp::worldgen
