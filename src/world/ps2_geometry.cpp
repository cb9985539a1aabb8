/*
 * Decodes a PS2 geometry block into a SectionMesh. The header and material table are read first,
 * then each material's data area is walked packet by packet, and every packet appends its vertices
 * and strip triangles to totals shared by the whole block. One bounded cursor does all the
 * reading, and how far it got is reported on success and on a ConvertError alike. A layout-only
 * decode takes the same path and builds positions and triangles, but leaves texture coordinates
 * and colours unconverted.
 */
#include "world/ps2_geometry.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "support/byte_order.h"
#include "support/errors.h"
#include "world/extended_float.h"

namespace bsp {
namespace {

[[noreturn]] void failBlock(const std::string& message) { throw ConvertError(ErrorKind::BadBlock, message); }

void skipAlignment(BoundedReader& cursor, std::uint64_t length) {
    // A run of 18 bytes is followed by 2 of padding. A length that is already a multiple of 4
    // needs the test, since the subtraction would give 4 for it.
    if (length % 4 != 0) cursor.skip(4 - length % 4);
}

Ps2GeometryHeader parseHeader(const std::uint8_t* p) {
    Ps2GeometryHeader header;
    for (std::size_t i = 0; i < 4; ++i) header.boundsWords[i] = loadU32(p + 4 * i);
    header.blockSize = ps2BlockLength(loadU16(p + kPs2BlockSizeOffset));
    // The count sits in the upper 12 bits, so 0x0035 means 3 materials and the result is at most
    // 4095.
    header.materialCount = loadU16(p + 0x12) >> 4;
    for (std::size_t i = 0; i < 3; ++i) {
        header.positionScale[i] = loadU32(p + 0x28 + 4 * i);
        header.positionOffset[i] = loadU32(p + 0x34 + 4 * i);
    }
    return header;
}

// The texture coordinates of one material: each byte value's result is computed once.
class TextureCoordinateCache {
public:
    explicit TextureCoordinateCache(std::uint32_t scaleBits) : scaleBits_(scaleBits) {}
    std::uint32_t operator()(std::uint8_t byte) {
        // A separate flag marks computed entries because zero bits can be a real result. The flag
        // is set after the value, so a conversion that throws leaves the entry unknown.
        if (!known_[byte]) {
            values_[byte] = scaledTextureCoordinate(byte, scaleBits_);
            known_[byte] = true;
        }
        return values_[byte];
    }

private:
    std::uint32_t scaleBits_;
    std::array<std::uint32_t, 256> values_{};
    std::array<bool, 256> known_{};
};

// Lives for one material, so its packets share the cached results. The two caches are separate
// because u and v have their own scales.
struct MaterialDecoder {
    MaterialSlot& slot;
    TextureCoordinateCache u;
    TextureCoordinateCache v;
    bool layoutOnly;
};

// One packet of a material: its strip becomes triangles, its vertices are appended.
void readPacket(BoundedReader& cursor, SectionMesh& mesh, MaterialDecoder& material) {
    MaterialSlot& slot = material.slot;
    // Fixed gaps surround the runs, so each skip must stay in step with the takes. A packet of 5
    // vertices spans 156 bytes: 52 up to the positions, 30 + 2, 32, 10 + 2, 4, 20 and 4. An empty
    // one still spans 92, so the caller's loop moves on.
    cursor.skip(12);
    const std::uint64_t countOffset = cursor.position();
    const std::int32_t n = loadI32(cursor.take(4, "packet's vertex count"));
    if (n < 0)
        failBlock("the packet at offset " + cursor.offsetText(countOffset - 12) + " has a negative vertex count (" +
                  std::to_string(n) + ")");
    const std::int32_t b = mesh.vertexTotal;
    // Added in 64 bits because a large count could overflow a 32-bit sum. The test stands before
    // the first write to the mesh arrays, which are indexed here without being grown.
    if (std::int64_t{b} + n > kMaxBlockVertices)
        failBlock("the block has more than " + std::to_string(kMaxBlockVertices) +
                  " vertices, more than 16-bit indices can address (the packet at offset " +
                  cursor.offsetText(countOffset - 12) + " brings it to " + std::to_string(std::int64_t{b} + n) + ")");
    const auto count = static_cast<std::size_t>(n);
    cursor.skip(36);

    const std::uint8_t* positions = cursor.take(6 * std::uint64_t{count}, "packet's positions");
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* p = positions + 6 * k;
        mesh.positions[static_cast<std::size_t>(b) + k] = {loadI16(p), loadI16(p + 2), loadI16(p + 4)};
    }

    // The strip: triangle k has corners k - 2, k - 1 and k. A triangle with two equal corners is
    // dropped; the winding alternates with the parity of k itself, so a dropped triangle does not
    // turn the ones after it.
    for (std::size_t k = 2; k < count; ++k) {
        const std::size_t v = static_cast<std::size_t>(b) + k;
        const QuantisedPosition& p0 = mesh.positions[v - 2];
        const QuantisedPosition& p1 = mesh.positions[v - 1];
        const QuantisedPosition& p2 = mesh.positions[v];
        // Corners are compared by quantised position, not by index, as the three indices always
        // differ.
        if (p2 == p1 || p2 == p0 || p1 == p0) continue;
        const auto i0 = static_cast<std::uint16_t>(v - 2);
        const auto i1 = static_cast<std::uint16_t>(v - 1);
        const auto i2 = static_cast<std::uint16_t>(v);
        mesh.triangles[static_cast<std::size_t>(mesh.triangleTotal)] =
            (k % 2 == 1) ? Triangle{i2, i1, i0} : Triangle{i0, i1, i2};
        ++mesh.triangleTotal;
        ++slot.triangleCount;
    }
    skipAlignment(cursor, 6 * std::uint64_t{count});
    cursor.skip(32);

    const std::uint8_t* uvs = cursor.take(2 * std::uint64_t{count}, "packet's texture coordinates");
    // The bytes are taken even for a layout-only decode, so the cursor moves and the bounds are
    // tested just the same.
    for (std::size_t k = 0; k < count && !material.layoutOnly; ++k)
        mesh.uvs[static_cast<std::size_t>(b) + k] = {material.u(uvs[2 * k]), material.v(uvs[2 * k + 1])};
    skipAlignment(cursor, 2 * std::uint64_t{count});
    cursor.skip(4);

    const std::uint8_t* colours = cursor.take(4 * std::uint64_t{count}, "packet's colours");
    for (std::size_t k = 0; k < count && !material.layoutOnly; ++k) {
        const std::uint8_t* c = colours + 4 * k;
        // Only the fourth byte is converted; the order stays c0 to c3 here and is changed when the
        // PC vertex is written.
        mesh.colours[static_cast<std::size_t>(b) + k] = {c[0], c[1], c[2], convertAlpha(c[3])};
    }
    cursor.skip(4);

    // Advanced last, because `b` and the loops above place this packet's vertices from the total
    // before it.
    mesh.vertexTotal += n;
    slot.vertexCount += static_cast<std::uint32_t>(n);
}

void decodeBlock(BoundedReader& cursor, std::uint32_t blockBase, SectionMesh& mesh, bool layoutOnly) {
    // Empties the mesh before anything can fail, so an error in the header does not leave the
    // previous block's materials in place.
    mesh.reset(0);
    cursor.seek(blockBase);
    mesh.header = parseHeader(cursor.take(kPs2HeaderBytes, "block header"));

    const std::uint32_t materialCount = mesh.header.materialCount;
    const std::uint64_t tableBase = std::uint64_t{blockBase} + kPs2MaterialTableOffset;
    const std::uint64_t dataBase = tableBase + std::uint64_t{kPs2MaterialRecordBytes} * materialCount;
    cursor.seek(tableBase);
    const std::uint8_t* table = cursor.take(dataBase - tableBase, "material table");
    // The material slots are set up only after the whole table has been read.
    mesh.reset(materialCount);

    for (std::uint32_t m = 0; m < materialCount; ++m) {
        MaterialSlot& slot = mesh.materials[m];
        const std::uint8_t* record = table + std::size_t{kPs2MaterialRecordBytes} * m;
        slot.uScale = loadU32(record + 0x10);
        slot.vScale = loadU32(record + 0x14);
        slot.dataOffset = loadU32(record + 0x1C);
        slot.materialId = loadU16(record + 0x22);

        // Data offsets count from the end of the material table, not from the start of the block.
        const std::uint64_t area = dataBase + slot.dataOffset;
        cursor.seek(area);
        // The size is stored in units of 16 bytes, so a stored 4 means 64.
        slot.dataSize = 16u * loadU16(cursor.take(2, "material's data area"));
        // Packets follow while the position is below the area's end less 32 bytes.
        const auto end = static_cast<std::int64_t>(area + slot.dataSize) - 32;
        cursor.seek(area + 16);
        MaterialDecoder decoder{slot, TextureCoordinateCache(slot.uScale), TextureCoordinateCache(slot.vScale), layoutOnly};
        try {
            while (static_cast<std::int64_t>(cursor.position()) < end) readPacket(cursor, mesh, decoder);
        } catch (const ConvertError& error) {
            rethrowWithLocation(error, "material " + std::to_string(m));
        }
    }
}

}  // namespace

// For callers that need neither the options nor the furthest offset: the default Ps2Decode is
// dropped on return.
void readPs2Geometry(const MemoryStream& worldStream, std::uint32_t blockBase, SectionMesh& mesh) {
    Ps2Decode decode;
    readPs2Geometry(worldStream, blockBase, mesh, decode);
}

// `decode` works both ways: its reported offset and layout flag are read, and its furthest read is
// written.
void readPs2Geometry(const MemoryStream& worldStream, std::uint32_t blockBase, SectionMesh& mesh, Ps2Decode& decode) {
    BoundedReader cursor(worldStream.bytes(), ErrorKind::BadBlock, "world", decode.reportedOffset);
    try {
        decodeBlock(cursor, blockBase, mesh, decode.layoutOnly);
    } catch (const ConvertError&) {
        // Stored before the error goes on unchanged, so the caller can tell how far the decode
        // got.
        decode.furthestRead = cursor.furthestRead();
        throw;
    }
    decode.furthestRead = cursor.furthestRead();
}

}  // namespace bsp
