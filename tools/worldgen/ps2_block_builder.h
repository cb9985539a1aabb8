#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Lays out PS2 geometry blocks from a mesh description, for tests, the sample world and the
// benchmarks. Bytes that the converter does not read are filled with kUnreadFiller, so that a
// reader that looks at the wrong place sees obviously wrong values.

namespace bsp::worldgen {

inline constexpr std::uint8_t kUnreadFiller = 0xCD;

// The f32 bit pattern of a float, for describing scales and offsets.
std::uint32_t f32Bits(float value);

struct Ps2PacketSpec {
    std::vector<std::array<std::int16_t, 3>> positions;
    std::vector<std::array<std::uint8_t, 2>> uvs;      // as many as positions
    std::vector<std::array<std::uint8_t, 4>> colours;  // as many as positions
    // A vertex count written in place of positions.size() (negative or lying counts).
    std::optional<std::int32_t> countOverride;
};

struct Ps2MaterialSpec {
    std::uint32_t uScaleBits = 0x3F800000;  // 1.0
    std::uint32_t vScaleBits = 0x3F800000;
    std::uint16_t materialId = 0;
    std::vector<Ps2PacketSpec> packets;
};

struct Ps2BlockSpec {
    std::array<std::uint32_t, 4> boundsWords{0x11111111, 0x22222222, 0x33333333, 0x44444444};
    std::array<std::uint32_t, 3> positionScaleBits{0x3F800000, 0x3F800000, 0x3F800000};
    std::array<std::uint32_t, 3> positionOffsetBits{0, 0, 0};
    std::vector<Ps2MaterialSpec> materials;
    // Extra bytes after the last data area (counted in blockSize).
    std::uint32_t trailingBytes = 0;
    // A blockSize written in place of the real length.
    std::optional<std::uint16_t> blockSizeOverride;
};

// The block, padded with zero bytes to a multiple of 16; its blockSize field holds the length
// before padding (or the override). Throws std::length_error when the block is longer than
// a u16 blockSize can say and no override is given.
std::vector<std::uint8_t> buildPs2Block(const Ps2BlockSpec& spec);

// Byte length of one packet of n vertices: 92 + 12n, plus 4 when n is odd.
std::uint32_t ps2PacketBytes(std::uint32_t vertexCount);

// A packet whose n vertices make a strip with no repeated positions, derived from `seed`.
Ps2PacketSpec makeStripPacket(std::uint32_t vertexCount, std::uint32_t seed);

}  // namespace bsp::worldgen
