#include "world/pc_geometry.h"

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
    std::uint64_t next = 0;
    for (std::size_t m = 0; m < mesh.materials.size(); ++m) {
        MaterialSlot& slot = mesh.materials[m];
        const std::uint64_t indexCount = 3 * std::uint64_t{slot.triangleCount};
        if (indexCount > 0xFFFF)
            throw ConvertError(ErrorKind::BadBlock, "material " + std::to_string(m) + " has " +
                                                        std::to_string(indexCount) +
                                                        " indices, more than a 16-bit count can hold");
        if (next > 0xFFFF)
            throw ConvertError(ErrorKind::BadBlock, "material " + std::to_string(m) + " starts at index " +
                                                        std::to_string(next) +
                                                        ", past what a 16-bit first index can hold");
        slot.firstIndex = static_cast<std::uint32_t>(next);
        next += indexCount;
    }
}

void writeHeader(std::uint8_t* p, const SectionMesh& mesh, std::uint32_t unpaddedLength) {
    const auto materialCount = static_cast<std::uint32_t>(mesh.materials.size());
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertexTotal);
    const auto indexCount = 3 * static_cast<std::uint32_t>(mesh.triangleTotal);
    const std::uint32_t fields[37] = {
        0x0045D454, unpaddedLength, 0, materialCount, indexCount,
        mesh.header.boundsWords[0], mesh.header.boundsWords[1], mesh.header.boundsWords[2],
        mesh.header.boundsWords[3], kF32One, kF32One, kF32One, vertexCount,
        0, 0, 0, 40, 101, 7, 0, 1, 0, 0x7C911BFF, 100, 6, 0, 1, 0, 594,
        0x007A7454, 0x007A9050, 0, 0, 0x0073E640, 0, 1600, 0,
    };
    for (std::size_t i = 0; i < 37; ++i) storeU32(p + 4 * i, fields[i]);
}

void writeMaterialRecord(std::uint8_t* p, const MaterialSlot& slot) {
    for (std::size_t i = 0; i < 3; ++i) storeU32(p + 4 * i, kF32Minus200);
    for (std::size_t i = 0; i < 3; ++i) storeU32(p + 12 + 4 * i, kF32Plus200);
    storeU16(p + kPcRecordIndexCountOffset, static_cast<std::uint16_t>(3 * slot.triangleCount));
    storeU16(p + kPcRecordMaterialIdOffset, slot.materialId);
    storeU16(p + kPcRecordFirstIndexOffset, static_cast<std::uint16_t>(slot.firstIndex));
    storeU16(p + 30, 0x7C91);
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
            take(v, PcPosition{dequantisedPosition(q.x, scale[0], offset[0]),
                               dequantisedPosition(q.y, scale[1], offset[1]),
                               dequantisedPosition(q.z, scale[2], offset[2])});
        } catch (const ConvertError& error) {
            rethrowWithLocation(error, "vertex " + std::to_string(v));
        }
    }
}

void writeVertex(std::uint8_t* p, const SectionMesh& mesh, std::size_t v, const PcPosition& position) {
    storeU32(p + 0, position.x);
    storeU32(p + 4, position.y);
    storeU32(p + 8, position.z);
    storeU32(p + 12, 0x7C6EE517);
    storeU32(p + 16, 0x00000D49);
    const auto& c = mesh.colours[v];
    p[kPcVertexColourOffset + 0] = c[2];
    p[kPcVertexColourOffset + 1] = c[1];
    p[kPcVertexColourOffset + 2] = c[0];
    p[kPcVertexColourOffset + 3] = c[3];
    storeU32(p + kPcVertexUvOffset, mesh.uvs[v].u);
    storeU32(p + kPcVertexUvOffset + 4, mesh.uvs[v].v);
    storeU32(p + 32, 0xFFF00B00);
    storeU32(p + 36, 0xFFF00B00);
}

std::uint32_t unpaddedLength(const SectionMesh& mesh) {
    return static_cast<std::uint32_t>(pcUnpaddedLength(mesh.materials.size(), 3 * std::uint64_t(mesh.triangleTotal),
                                                       static_cast<std::uint64_t>(mesh.vertexTotal)));
}

}  // namespace

std::uint32_t pcBlockLength(const SectionMesh& mesh) { return (unpaddedLength(mesh) + 15u) / 16u * 16u; }

void checkPcGeometry(SectionMesh& mesh) {
    assignFirstIndices(mesh);
    forEachVertexPosition(mesh, [](std::uint32_t, const PcPosition&) {});
}

void writePcGeometryInto(SectionMesh& mesh, std::uint8_t* out) {
    // The checks of checkPcGeometry, in its order: the material records' fields, then the vertices
    // as they are written.
    assignFirstIndices(mesh);
    const auto triangleCount = static_cast<std::uint32_t>(mesh.triangleTotal);
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertexTotal);
    const std::uint32_t length = unpaddedLength(mesh);
    std::uint8_t* p = out;
    writeHeader(p, mesh, length);
    p += kPcHeaderBytes;
    for (const MaterialSlot& slot : mesh.materials) {
        writeMaterialRecord(p, slot);
        p += kPcMaterialRecordBytes;
    }
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        const Triangle& triangle = mesh.triangles[t];
        storeU16(p, triangle.a);
        storeU16(p + 2, triangle.b);
        storeU16(p + 4, triangle.c);
        p += kPcTriangleBytes;
    }
    forEachVertexPosition(mesh, [&mesh, p](std::uint32_t v, const PcPosition& position) {
        writeVertex(p + std::size_t{kPcVertexBytes} * v, mesh, v, position);
    });
    p += std::size_t{kPcVertexBytes} * vertexCount;
    std::memset(p, 0, pcBlockLength(mesh) - length);
}

}  // namespace bsp
