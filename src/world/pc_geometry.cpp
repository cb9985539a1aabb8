/*
 * Lays out PC geometry blocks in a caller's buffer, from either a SectionMesh or a PcGeometry.
 * Both routes share the same header, record and vertex writers, so a change to the layout reaches
 * both. A mesh first gets each material's start in the shared index list, then has its quantised
 * positions turned into f32 bits as the vertices go out; a PcGeometry already holds stored values,
 * which are copied field by field. The matching pcBlockLength gives the buffer size, and the
 * writers use it again to fill the tail.
 */
#include "world/pc_geometry.h"

#include <array>
#include <cstring>
#include <string>

#include "support/byte_order.h"
#include "support/errors.h"
#include "world/extended_float.h"

namespace bsp {
namespace {

constexpr std::uint32_t kF32One = 0x3F800000;
constexpr std::uint32_t kF32Minus200 = 0xC3480000;
constexpr std::uint32_t kF32Plus200 = 0x43480000;

// Sets firstIndex of every material and checks that the 16-bit record fields can hold the counts.
void assignFirstIndices(SectionMesh& mesh) {
    // Materials share one index list in order, so each starts where the one before ends: 100 and
    // 50 triangles give first indices 0 and 300. The sum is 64-bit, so a value past 0xFFFF is seen
    // here instead of wrapping.
    std::uint64_t next = 0;
    for (std::size_t m = 0; m < mesh.materials.size(); ++m) {
        MaterialSlot& slot = mesh.materials[m];
        const std::uint64_t indexCount = 3 * std::uint64_t{slot.triangleCount};
        // 21845 triangles give 65535 indices and pass; 21846 give 65538 and fail.
        if (indexCount > 0xFFFF)
            throw ConvertError(ErrorKind::BadBlock, "material " + std::to_string(m) + " has " +
                                                        std::to_string(indexCount) +
                                                        " indices, more than a 16-bit count can hold");
        // Tested before this material's own indices are added, so the whole list may run past
        // 65535 as long as no material starts there. A material without triangles is held to the
        // same limit.
        if (next > 0xFFFF)
            throw ConvertError(ErrorKind::BadBlock, "material " + std::to_string(m) + " starts at index " +
                                                        std::to_string(next) +
                                                        ", past what a 16-bit first index can hold");
        slot.firstIndex = static_cast<std::uint32_t>(next);
        next += indexCount;
    }
}

void writeHeader(std::uint8_t* p, const std::array<std::uint32_t, 4>& boundsWords, std::uint32_t unpaddedLength,
                 std::uint32_t materialCount, std::uint32_t indexCount, std::uint32_t vertexCount) {
    // An entry's place in this array is its byte offset divided by 4, so entries cannot be added,
    // removed or moved: the 40 at entry 16 is the vertex stride that checkShape looks for at
    // offset 64.
    const std::uint32_t fields[37] = {
        0x0045D454, unpaddedLength, 0, materialCount, indexCount,
        boundsWords[0], boundsWords[1], boundsWords[2], boundsWords[3], kF32One, kF32One, kF32One, vertexCount,
        0, 0, 0, 40, 101, 7, 0, 1, 0, 0x7C911BFF, 100, 6, 0, 1, 0, 594,
        0x007A7454, 0x007A9050, 0, 0, 0x0073E640, 0, 1600, 0,
    };
    for (std::size_t i = 0; i < 37; ++i) storeU32(p + 4 * i, fields[i]);
}

void writeMaterialRecord(std::uint8_t* p, std::uint16_t indexCount, std::uint16_t materialId, std::uint16_t firstIndex) {
    // The bounds run from -200 to 200 on each axis for every material; they are not measured from
    // its vertices.
    for (std::size_t i = 0; i < 3; ++i) storeU32(p + 4 * i, kF32Minus200);
    for (std::size_t i = 0; i < 3; ++i) storeU32(p + 12 + 4 * i, kF32Plus200);
    storeU16(p + kPcRecordIndexCountOffset, indexCount);
    storeU16(p + kPcRecordMaterialIdOffset, materialId);
    storeU16(p + kPcRecordFirstIndexOffset, firstIndex);
    storeU16(p + 30, 0x7C91);
    // These words complete the 44 bytes. They are written out because the buffer is not cleared
    // beforehand.
    for (std::size_t i = 0; i < 3; ++i) storeU32(p + 32 + 4 * i, 0);
}

// A vertex's position in the PC form: its quantised position scaled and offset, as f32 bit patterns.
struct PcPosition {
    std::uint32_t x, y, z;
};

// The encoding's checks on the vertices: each vertex's position, in order, handed to `take` with
// its index. A fault of the position arithmetic fails as it does, naming the vertex.
template <typename Take>
void forEachVertexPosition(const SectionMesh& mesh, Take take) {
    const auto& scale = mesh.header.positionScale;
    const auto& offset = mesh.header.positionOffset;
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertexTotal);
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const QuantisedPosition& q = mesh.positions[v];
        try {
            // The braces evaluate x, then y, then z, and all of them before `take` runs, so the
            // first faulting axis decides the error and a faulting vertex never reaches `take`.
            take(v, PcPosition{dequantisedPosition(q.x, scale[0], offset[0]),
                               dequantisedPosition(q.y, scale[1], offset[1]),
                               dequantisedPosition(q.z, scale[2], offset[2])});
        } catch (const ConvertError& error) {
            rethrowWithLocation(error, "vertex " + std::to_string(v));
        }
    }
}

// `colour` in the PC order: c2, c1, c0, c3.
void writeVertex(std::uint8_t* p, const PcPosition& position, const std::array<std::uint8_t, 4>& colour,
                 std::uint32_t u, std::uint32_t v) {
    storeU32(p + 0, position.x);
    storeU32(p + 4, position.y);
    storeU32(p + 8, position.z);
    storeU32(p + 12, 0x7C6EE517);
    storeU32(p + 16, 0x00000D49);
    std::memcpy(p + kPcVertexColourOffset, colour.data(), 4);
    storeU32(p + kPcVertexUvOffset, u);
    storeU32(p + kPcVertexUvOffset + 4, v);
    storeU32(p + 32, 0xFFF00B00);
    storeU32(p + 36, 0xFFF00B00);
}

std::uint32_t unpaddedLength(const SectionMesh& mesh) {
    return static_cast<std::uint32_t>(pcUnpaddedLength(mesh.materials.size(), 3 * std::uint64_t(mesh.triangleTotal),
                                                       static_cast<std::uint64_t>(mesh.vertexTotal)));
}

}  // namespace

// Rounds up to 16: one material, one triangle and three vertices need 148 + 44 + 6 + 120 = 318
// bytes, padded to 320.
std::uint32_t pcBlockLength(const SectionMesh& mesh) { return (unpaddedLength(mesh) + 15u) / 16u * 16u; }

void checkPcGeometry(SectionMesh& mesh) {
    assignFirstIndices(mesh);
    // The callback drops the positions; the pass is made for the errors that computing them can
    // raise.
    forEachVertexPosition(mesh, [](std::uint32_t, const PcPosition&) {});
}

// A material fault leaves `out` untouched, but a vertex fault comes after the header, the records,
// the triangles and the earlier vertices are written, so a failed call can leave a partial block
// behind.
void writePcGeometryInto(SectionMesh& mesh, std::uint8_t* out) {
    // The checks of checkPcGeometry, in its order: the material records' fields, then the vertices
    // as they are written.
    assignFirstIndices(mesh);
    const auto triangleCount = static_cast<std::uint32_t>(mesh.triangleTotal);
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertexTotal);
    const std::uint32_t length = unpaddedLength(mesh);
    std::uint8_t* p = out;
    writeHeader(p, mesh.header.boundsWords, length, static_cast<std::uint32_t>(mesh.materials.size()),
                3 * triangleCount, vertexCount);
    p += kPcHeaderBytes;
    for (const MaterialSlot& slot : mesh.materials) {
        // Both narrowings keep their value because assignFirstIndices has rejected anything above
        // 0xFFFF.
        writeMaterialRecord(p, static_cast<std::uint16_t>(3 * slot.triangleCount), slot.materialId,
                            static_cast<std::uint16_t>(slot.firstIndex));
        p += kPcMaterialRecordBytes;
    }
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        const Triangle& triangle = mesh.triangles[t];
        storeU16(p, triangle.a);
        storeU16(p + 2, triangle.b);
        storeU16(p + 4, triangle.c);
        p += kPcTriangleBytes;
    }
    // `p` is captured by value as the start of the vertex area, and each vertex finds its place
    // from its index, so `p` has to be moved past the area afterwards.
    forEachVertexPosition(mesh, [&mesh, p](std::uint32_t v, const PcPosition& position) {
        const auto& c = mesh.colours[v];
        writeVertex(p + std::size_t{kPcVertexBytes} * v, position, {c[2], c[1], c[0], c[3]}, mesh.uvs[v].u,
                    mesh.uvs[v].v);
    });
    p += std::size_t{kPcVertexBytes} * vertexCount;
    // Fills the 0 to 15 bytes of padding, which the length in the header leaves out.
    std::memset(p, 0, pcBlockLength(mesh) - length);
}

std::uint32_t pcBlockLength(const PcGeometry& geometry) {
    // The rounding is done in 64 bits and narrowed last, so adding 15 cannot wrap.
    const std::uint64_t length =
        pcUnpaddedLength(geometry.materials.size(), geometry.indices.size(), geometry.vertices.size());
    return static_cast<std::uint32_t>((length + 15) / 16 * 16);
}

// The records' counts and first indices are taken as they stand, whereas the mesh route works them
// out from the triangle counts.
void writePcBlock(const PcGeometry& geometry, std::uint8_t* out) {
    const auto length = static_cast<std::uint32_t>(
        pcUnpaddedLength(geometry.materials.size(), geometry.indices.size(), geometry.vertices.size()));
    std::uint8_t* p = out;
    writeHeader(p, geometry.boundsWords, length, static_cast<std::uint32_t>(geometry.materials.size()),
                static_cast<std::uint32_t>(geometry.indices.size()), static_cast<std::uint32_t>(geometry.vertices.size()));
    p += kPcHeaderBytes;
    for (const PcMaterialRecord& record : geometry.materials) {
        writeMaterialRecord(p, record.indexCount, record.materialId, record.firstIndex);
        p += kPcMaterialRecordBytes;
    }
    for (const std::uint16_t index : geometry.indices) {
        storeU16(p, index);
        p += 2;
    }
    for (const PcVertex& vertex : geometry.vertices) {
        // The colour is already in stored order, so it is passed on without the swap that the mesh
        // route makes; swapping here would break the round trip with readPcGeometry.
        writeVertex(p, PcPosition{vertex.position[0], vertex.position[1], vertex.position[2]}, vertex.colour,
                    vertex.uv[0], vertex.uv[1]);
        p += kPcVertexBytes;
    }
    std::memset(p, 0, pcBlockLength(geometry) - length);
}

}  // namespace bsp
