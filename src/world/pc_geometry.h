#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>

#include "support/memory_stream.h"
#include "world/pc_geometry_reader.h"
#include "world/section_mesh.h"

// The PC geometry block:
//   a 148-byte header (37 u32/f32 fields, mostly fixed values; the length before padding at 4,
//   the material count at 12, the index count at 16, the PS2 bounds at 20, the vertex count at 48),
//   one 44-byte record per material (fixed bounds, index count, material id, first index),
//   the triangle list as u16 indices,
//   40-byte vertices (f32 position, two fixed words, colour with its first and third bytes
//   swapped, f32 texture coordinates, two fixed words),
//   zero bytes up to the next multiple of 16.

namespace bsp {

inline constexpr std::uint32_t kPcHeaderBytes = 148;
inline constexpr std::uint32_t kPcMaterialRecordBytes = 44;
inline constexpr std::uint32_t kPcTriangleBytes = 6;
inline constexpr std::uint32_t kPcVertexBytes = 40;

// Fields that the reader checks or takes back: in the header,
inline constexpr std::uint32_t kPcLengthOffset = 4;
inline constexpr std::uint32_t kPcMaterialCountOffset = 12;
inline constexpr std::uint32_t kPcIndexCountOffset = 16;
inline constexpr std::uint32_t kPcBoundsOffset = 20;
inline constexpr std::uint32_t kPcVertexCountOffset = 48;
inline constexpr std::uint32_t kPcVertexStrideOffset = 64;
// in a material record,
inline constexpr std::uint32_t kPcRecordIndexCountOffset = 24;
inline constexpr std::uint32_t kPcRecordMaterialIdOffset = 26;
inline constexpr std::uint32_t kPcRecordFirstIndexOffset = 28;
// and in a vertex (the position is at 0).
inline constexpr std::uint32_t kPcVertexColourOffset = 20;
inline constexpr std::uint32_t kPcVertexUvOffset = 24;

// The length of a PC block before padding, from its counts.
constexpr std::uint64_t pcUnpaddedLength(std::uint64_t materials, std::uint64_t indices, std::uint64_t vertices) {
    return kPcHeaderBytes + kPcMaterialRecordBytes * materials + 2 * indices + kPcVertexBytes * vertices;
}

// The checks of the PC encoding, without writing anything: sets each material's firstIndex and
// fails where writePcGeometryInto fails, with the same error. A material whose index count or
// first index does not fit the record's 16-bit fields fails with a BadBlock error; a vertex whose
// position arithmetic faults fails as that arithmetic does, naming the vertex.
void checkPcGeometry(SectionMesh& mesh);

// The padded length of the PC block of `mesh`.
std::uint32_t pcBlockLength(const SectionMesh& mesh);

// Encodes `mesh` as a PC block, padded to a multiple of 16 bytes, into `out`, which has room for
// pcBlockLength(mesh) bytes, making the checks of checkPcGeometry on the way.
void writePcGeometryInto(SectionMesh& mesh, std::uint8_t* out);

// The padded length of the PC block that holds `geometry`, which is within the format's limits
// (its lengths fit the header's 32-bit fields).
std::uint32_t pcBlockLength(const PcGeometry& geometry);

// Writes `geometry` as a PC block, as the encoding writes one: the fixed header fields, the bounds
// words, the material records and the vertices as `geometry` gives them, padded to a multiple of 16
// bytes, into `out`, which has room for pcBlockLength(geometry) bytes. Reading the block back with
// readPcGeometry gives `geometry`.
void writePcBlock(const PcGeometry& geometry, std::uint8_t* out);

}  // namespace bsp
