#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Reads a PC geometry block back (the layout is described in pc_geometry.h). Nothing in the block
// is trusted: its header must state a length that matches its own counts, every part of it must
// lie inside the world, and the index list must only name vertices that are there.

namespace bsp {

struct PcMaterialRecord {
    std::uint16_t indexCount = 0;
    std::uint16_t materialId = 0;
    std::uint16_t firstIndex = 0;
};

struct PcVertex {
    std::array<std::uint32_t, 3> position{};  // f32 bits
    std::array<std::uint8_t, 4> colour{};     // bytes 20 to 23 as stored: c2, c1, c0, c3
    std::array<std::uint32_t, 2> uv{};        // f32 bits
};

struct PcGeometry {
    std::array<std::uint32_t, 4> boundsWords{};
    std::vector<PcMaterialRecord> materials;
    std::vector<std::uint16_t> indices;  // three per triangle
    std::vector<PcVertex> vertices;
};

// Why the bytes at `blockBase` are not shaped like a PC block, or nothing when they are: the
// 148-byte header lies inside the world, the vertex stride at offset 64 is 40, the length stated
// at offset 4 is 148 + 44 M + 2 I + 40 V (M, I, V the counts at 12, 16 and 48), and that many
// bytes lie inside the world.
std::optional<std::string> pcBlockShapeFault(std::span<const std::uint8_t> world, std::uint64_t blockBase);

// Reads the PC block at `blockBase` into `geometry` (its vectors are reused). Fails with a
// BadBlock error that says what is wrong: the shape faults above, an index count that is not a
// multiple of 3, an index that is not below the vertex count, a material whose index count is not
// a multiple of 3 or whose range of indices does not lie inside the index list.
void readPcGeometry(std::span<const std::uint8_t> world, std::uint64_t blockBase, PcGeometry& geometry);

}  // namespace bsp
