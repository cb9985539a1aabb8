#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>

#include "support/bounded_reader.h"
#include "support/memory_stream.h"
#include "world/section_mesh.h"

// The PS2 geometry block, as far as the converter reads it. Offsets relative to blockBase:
//   0x00  16 bytes  boundsWords (four u32, copied into the PC header)
//   0x10  u16       blockSize, the block's length (rounded up to a multiple of 16 by the reader)
//   0x12  u16       materialCountX16, 16 × the material count
//   0x28  3 × f32   positionScale;  0x34  3 × f32  positionOffset
//   0x40  4 bytes   the marker "D2SP"
//   0x50  M × 48    material records: uScale f32 at 0x10, vScale f32 at 0x14, dataOffset u32 at
//                   0x1C (relative to dataBase, the end of the table), materialId u16 at 0x22
// A material's data area holds its length in 16-byte units (u16) and, from its byte 16, packets:
//   12 bytes, i32 n, 36 bytes, n × (i16 x, y, z), alignment to 4, 32 bytes, n × (u8 u, v),
//   alignment to 4, 4 bytes, n × 4 colour bytes, 4 bytes
// Each packet's positions form one triangle strip of their own.

namespace bsp {

inline constexpr std::uint32_t kPs2HeaderBytes = 64;
inline constexpr std::uint32_t kPs2BlockSizeOffset = 0x10;
inline constexpr std::uint32_t kPs2MaterialTableOffset = 0x50;
inline constexpr std::uint32_t kPs2MaterialRecordBytes = 48;
// The PC index list is 16-bit: a block can address at most this many vertices, which the section
// mesh holds.
inline constexpr std::int64_t kMaxBlockVertices = kMaxVertices;

// The block's length from its stored u16 size: rounded up to a multiple of 16, held wider than 16
// bits so that 0xFFF1..0xFFFF give 0x10000 instead of wrapping to 0.
constexpr std::uint32_t ps2BlockLength(std::uint16_t storedSize) {
    return (std::uint32_t{storedSize} + 15u) / 16u * 16u;
}

// How one decode runs, and what it tells besides the mesh.
struct Ps2Decode {
    // Texture coordinates and colours are checked to be there but not decoded: the counts,
    // positions and triangles, and so the PC block's length, are known all the same.
    bool layoutOnly = false;
    ReportedOffset reportedOffset;   // how reports name offsets of the world (empty: as they are)
    std::uint64_t furthestRead = 0;  // out: the end of the furthest byte read, also when it fails
};

// Decodes the PS2 block at `blockBase` into `mesh`. Reads only; the stream is not changed.
// A block that cannot be decoded exactly fails with a BadBlock error that says what is wrong: a
// read that would reach past the end of the world, a negative vertex count, more than
// kMaxBlockVertices vertices. Vertex arithmetic faults fail as that arithmetic does.
// The reader does not stop at the block's stated size.
void readPs2Geometry(const MemoryStream& worldStream, std::uint32_t blockBase, SectionMesh& mesh, Ps2Decode& decode);

// The same, whole, with offsets reported as they are.
void readPs2Geometry(const MemoryStream& worldStream, std::uint32_t blockBase, SectionMesh& mesh);

// The alpha of the PC form from the PS2 form: 0x80 (opaque) becomes 0xFF, every other value is
// doubled modulo 256.
constexpr std::uint8_t convertAlpha(std::uint8_t ps2Alpha) {
    return ps2Alpha == 0x80 ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(ps2Alpha * 2);
}

}  // namespace bsp
