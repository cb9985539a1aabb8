/*
 * Turns the bytes of a PC block back into a PcGeometry, or says why they are not one. The shape
 * check comes first and yields the counts; the reader then walks a single pointer through header,
 * material records, index list and vertices, so the parts must be read in that order. Float values
 * stay as raw bits and colours in stored order, which lets writePcBlock reproduce them exactly.
 */
#include "world/pc_geometry_reader.h"

#include "support/byte_order.h"
#include "support/errors.h"
#include "world/pc_geometry.h"

namespace bsp {
namespace {

[[noreturn]] void failBlock(const std::string& message) { throw ConvertError(ErrorKind::BadBlock, message); }

struct PcCounts {
    std::uint32_t materials = 0;
    std::uint32_t indices = 0;
    std::uint32_t vertices = 0;
};

// The counts of a block that has the PC shape; the fault otherwise.
std::optional<std::string> checkShape(std::span<const std::uint8_t> world, std::uint64_t blockBase, PcCounts& counts) {
    const std::uint64_t worldBytes = world.size();
    // Comparing the base first keeps the subtraction from wrapping when the block would start
    // beyond the world. The header fields are loaded only after this test.
    if (blockBase > worldBytes || worldBytes - blockBase < kPcHeaderBytes)
        return "the 148-byte block header at offset " + hexOffset(blockBase) + " reaches past the end of the world (" +
               hexOffset(worldBytes) + " bytes)";
    const std::uint8_t* header = world.data() + blockBase;
    const std::uint32_t stride = loadU32(header + kPcVertexStrideOffset);
    if (stride != kPcVertexBytes)
        return "the vertex stride at offset 64 is " + std::to_string(stride) + ", not 40";
    counts.materials = loadU32(header + kPcMaterialCountOffset);
    counts.indices = loadU32(header + kPcIndexCountOffset);
    counts.vertices = loadU32(header + kPcVertexCountOffset);
    const std::uint32_t stated = loadU32(header + kPcLengthOffset);
    const std::uint64_t expected = pcUnpaddedLength(counts.materials, counts.indices, counts.vertices);
    // The expected length is 64-bit, so huge counts cannot wrap round to match the 32-bit stated
    // one. For 2 materials, 12 indices and 8 vertices it is 148 + 88 + 24 + 320 = 580; padding is
    // not included.
    if (stated != expected)
        return "the stated length " + std::to_string(stated) + " does not match its " +
               std::to_string(counts.materials) + " materials, " + std::to_string(counts.indices) +
               " indices and " + std::to_string(counts.vertices) + " vertices (" + std::to_string(expected) +
               " bytes)";
    if (worldBytes - blockBase < stated)
        return "the block (" + std::to_string(stated) + " bytes) reaches past the end of the world (" +
               hexOffset(worldBytes) + " bytes)";
    return std::nullopt;
}

}  // namespace

// Reports the fault as text instead of throwing, so a caller can test whether a block is there.
// The index and material checks of readPcGeometry are not part of the answer.
std::optional<std::string> pcBlockShapeFault(std::span<const std::uint8_t> world, std::uint64_t blockBase) {
    PcCounts counts;
    return checkShape(world, blockBase, counts);
}

void readPcGeometry(std::span<const std::uint8_t> world, std::uint64_t blockBase, PcGeometry& geometry) {
    PcCounts counts;
    // This must come before the resizes below: once the stated length matches the counts and fits
    // in the world, the counts, and so the memory asked for, are bounded by the bytes present.
    if (auto fault = checkShape(world, blockBase, counts)) failBlock(*fault);
    if (counts.indices % 3 != 0)
        failBlock("the index count " + std::to_string(counts.indices) + " is not a multiple of 3");

    // Every part lies inside the world: checkShape has measured the whole block.
    const std::uint8_t* p = world.data() + blockBase;
    for (std::size_t i = 0; i < 4; ++i) geometry.boundsWords[i] = loadU32(p + kPcBoundsOffset + 4 * i);
    p += kPcHeaderBytes;

    // Resizing keeps the vector's capacity between calls, and the loop overwrites every field of
    // every record. A fault found from here on leaves `geometry` partly filled.
    geometry.materials.resize(counts.materials);
    for (std::uint32_t m = 0; m < counts.materials; ++m, p += kPcMaterialRecordBytes) {
        PcMaterialRecord& record = geometry.materials[m];
        record.indexCount = loadU16(p + kPcRecordIndexCountOffset);
        record.materialId = loadU16(p + kPcRecordMaterialIdOffset);
        record.firstIndex = loadU16(p + kPcRecordFirstIndexOffset);
        if (record.indexCount % 3 != 0)
            failBlock("material " + std::to_string(m) + " has " + std::to_string(record.indexCount) +
                      " indices, not a multiple of 3");
        // The sum is taken in 32 bits, so 65535 + 65535 gives 131070 and does not wrap. The end is
        // exclusive: first index 300 with 150 indices passes for a list of 450, and an empty
        // material may start right at the end.
        if (std::uint32_t{record.firstIndex} + record.indexCount > counts.indices)
            failBlock("material " + std::to_string(m) + " uses indices " + std::to_string(record.firstIndex) +
                      " to " + std::to_string(std::uint32_t{record.firstIndex} + record.indexCount) +
                      ", past the end of the index list (" + std::to_string(counts.indices) + " indices)");
    }

    // Kept because `p` moves on with each index, while the error message needs the offset from the
    // start of the world.
    const std::uint64_t indexListOffset = static_cast<std::uint64_t>(p - world.data());
    geometry.indices.resize(counts.indices);
    for (std::uint32_t i = 0; i < counts.indices; ++i, p += 2) {
        const std::uint16_t index = loadU16(p);
        // With no vertices, any index at all fails here.
        if (index >= counts.vertices)
            failBlock("index " + std::to_string(i) + " (at offset " + hexOffset(indexListOffset + 2 * std::uint64_t{i}) +
                      ") names vertex " + std::to_string(index) + " of " + std::to_string(counts.vertices));
        geometry.indices[i] = index;
    }

    geometry.vertices.resize(counts.vertices);
    for (std::uint32_t v = 0; v < counts.vertices; ++v, p += kPcVertexBytes) {
        PcVertex& vertex = geometry.vertices[v];
        for (std::size_t i = 0; i < 3; ++i) vertex.position[i] = loadU32(p + 4 * i);
        // The bytes are not swapped back to c0, c1, c2, c3.
        for (std::size_t i = 0; i < 4; ++i) vertex.colour[i] = p[kPcVertexColourOffset + i];
        vertex.uv = {loadU32(p + kPcVertexUvOffset), loadU32(p + kPcVertexUvOffset + 4)};
    }
}

}  // namespace bsp
