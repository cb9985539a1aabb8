#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <array>
#include <cstdint>
#include <vector>

// The decoded form of one PS2 geometry block: what the PS2 reader fills and the PC writer encodes.
// One SectionMesh serves the whole run; its vertex and triangle arrays are allocated once, at full
// capacity, and only the entries below the counters are meaningful.

namespace bsp {

// A block's vertices are addressed by 16-bit indices: at most 65536 of them. Each vertex of a strip
// closes at most one triangle, so there are never more triangles than vertices.
inline constexpr std::int32_t kMaxVertices = 65536;
inline constexpr std::int32_t kMaxTriangles = kMaxVertices;

// The PS2 block header as the converter keeps it. Floats are kept as their f32 bit patterns.
struct Ps2GeometryHeader {
    std::array<std::uint32_t, 4> boundsWords{};  // copied verbatim into the PC header
    // The block's length rounded up to a multiple of 16. Held wider than the u16 field it comes
    // from, so that a stored 0xFFF1..0xFFFF rounds to 0x10000 instead of wrapping to 0.
    std::uint32_t blockSize = 0;
    std::uint32_t materialCount = 0;  // the stored materialCountX16 shifted right by 4
    std::array<std::uint32_t, 3> positionScale{};
    std::array<std::uint32_t, 3> positionOffset{};
};

struct MaterialSlot {
    std::uint16_t materialId = 0;
    std::uint32_t triangleCount = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t dataOffset = 0;  // relative to the end of the material table
    std::uint32_t dataSize = 0;    // 16 × the stored length
    std::uint32_t firstIndex = 0;  // set by the PC writer
    std::uint32_t uScale = 0;      // f32 bits
    std::uint32_t vScale = 0;      // f32 bits
};

struct QuantisedPosition {
    std::int16_t x = 0, y = 0, z = 0;
    friend bool operator==(const QuantisedPosition&, const QuantisedPosition&) = default;
};

struct TextureCoordinate {
    std::uint32_t u = 0, v = 0;  // f32 bits, already scaled
};

struct Triangle {
    std::uint16_t a = 0, b = 0, c = 0;
};

struct SectionMesh {
    SectionMesh();

    // Drops every material slot, creates `materialCount` zeroed ones and empties the counters.
    // The arrays keep their (stale) content.
    void reset(std::size_t materialCount);

    Ps2GeometryHeader header;
    std::vector<MaterialSlot> materials;
    std::vector<QuantisedPosition> positions;             // kMaxVertices entries
    std::vector<TextureCoordinate> uvs;                   // kMaxVertices entries
    std::vector<std::array<std::uint8_t, 4>> colours;     // kMaxVertices entries, c3 already converted
    std::vector<Triangle> triangles;                      // kMaxTriangles entries
    std::int32_t vertexTotal = 0;
    std::int32_t triangleTotal = 0;
};

}  // namespace bsp
