#include "world/pc_geometry.h"

#include <gtest/gtest.h>

#include "support/byte_order.h"
#include "support/errors.h"
#include "worldgen/ps2_block_builder.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes write(SectionMesh& mesh) {
    MemoryStream block = writePcGeometry(mesh);
    return Bytes(block.bytes().begin(), block.bytes().end());
}

// A mesh of `materials` with the given triangle counts, and `vertices` vertices.
void fill(SectionMesh& mesh, std::vector<std::uint32_t> triangleCounts, std::int32_t vertices) {
    mesh.reset(triangleCounts.size());
    for (std::size_t m = 0; m < triangleCounts.size(); ++m) {
        mesh.materials[m].triangleCount = triangleCounts[m];
        mesh.materials[m].materialId = static_cast<std::uint16_t>(0x500 + m);
        mesh.triangleTotal += static_cast<std::int32_t>(triangleCounts[m]);
    }
    mesh.vertexTotal = vertices;
    mesh.header.positionScale = {0x3F800000, 0x3F800000, 0x3F800000};
    mesh.header.positionOffset = {0, 0, 0};
}

TEST(PcWriter, HeaderHoldsEveryFixedValue) {
    SectionMesh mesh;
    fill(mesh, {}, 0);
    mesh.header.boundsWords = {0xA1, 0xB2, 0xC3, 0xD4};
    const Bytes block = write(mesh);
    ASSERT_EQ(block.size(), 160u);  // 148-byte header and 12 padding bytes
    const std::uint32_t expected[37] = {
        0x0045D454, 148, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0x3F800000, 0x3F800000, 0x3F800000, 0,
        0, 0, 0, 40, 101, 7, 0, 1, 0, 0x7C911BFF, 100, 6, 0, 1, 0, 594,
        0x007A7454, 0x007A9050, 0, 0, 0x0073E640, 0, 1600, 0};
    for (std::size_t i = 0; i < 37; ++i) EXPECT_EQ(loadU32(block.data() + 4 * i), expected[i]) << "offset " << 4 * i;
    EXPECT_EQ(Bytes(block.begin() + 148, block.end()), Bytes(12, 0));
}

TEST(PcWriter, LengthsAndPadding) {
    SectionMesh mesh;
    fill(mesh, {0}, 0);
    const Bytes oneMaterial = write(mesh);
    EXPECT_EQ(oneMaterial.size(), 192u);  // 148 + 44, no padding
    EXPECT_EQ(loadU32(oneMaterial.data() + 4), 192u);

    fill(mesh, {1}, 3);
    mesh.triangles[0] = {0, 1, 2};
    const Bytes oneTriangle = write(mesh);
    EXPECT_EQ(oneTriangle.size(), 320u);
    EXPECT_EQ(loadU32(oneTriangle.data() + 4), 318u);
    EXPECT_EQ(loadU32(oneTriangle.data() + 12), 1u);
    EXPECT_EQ(loadU32(oneTriangle.data() + 16), 3u);
    EXPECT_EQ(loadU32(oneTriangle.data() + 48), 3u);
    const std::uint8_t* record = oneTriangle.data() + 148;
    EXPECT_EQ(loadU32(record), 0xC3480000u);
    EXPECT_EQ(loadU32(record + 20), 0x43480000u);
    EXPECT_EQ(loadU16(record + 24), 3);
    EXPECT_EQ(loadU16(record + 26), 0x500);
    EXPECT_EQ(loadU16(record + 28), 0);
    EXPECT_EQ(loadU16(record + 30), 0x7C91);
    EXPECT_EQ(loadU16(oneTriangle.data() + 192 + 4), 2);  // third index of the triangle
    EXPECT_EQ(oneTriangle[318], 0);
    EXPECT_EQ(oneTriangle[319], 0);
}

TEST(PcWriter, FirstIndexFollowsTheIndexCounts) {
    SectionMesh mesh;
    fill(mesh, {2, 0, 5}, 0);
    const Bytes block = write(mesh);
    EXPECT_EQ(mesh.materials[0].firstIndex, 0u);
    EXPECT_EQ(mesh.materials[1].firstIndex, 6u);
    EXPECT_EQ(mesh.materials[2].firstIndex, 6u);
    EXPECT_EQ(loadU16(block.data() + 148 + 2 * 44 + 24), 15);
    EXPECT_EQ(loadU16(block.data() + 148 + 2 * 44 + 28), 6);
}

TEST(PcWriter, VerticesCarryPositionColourAndTextureCoordinates) {
    SectionMesh mesh;
    fill(mesh, {0}, 2);
    mesh.header.positionScale = {worldgen::f32Bits(2.0f), worldgen::f32Bits(2.0f), worldgen::f32Bits(2.0f)};
    mesh.header.positionOffset = {worldgen::f32Bits(1.0f), worldgen::f32Bits(1.0f), worldgen::f32Bits(1.0f)};
    mesh.positions[1] = {-32768, 0, 32767};
    mesh.colours[1] = {10, 20, 30, 0xFF};
    mesh.uvs[1] = {0x11223344, 0x55667788};
    const Bytes block = write(mesh);
    const std::uint8_t* v = block.data() + 148 + 44 + 40;
    EXPECT_EQ(loadU32(v + 0), worldgen::f32Bits(-1.0f));
    EXPECT_EQ(loadU32(v + 4), worldgen::f32Bits(1.0f));
    EXPECT_EQ(loadU32(v + 8), worldgen::f32Bits(2.99993896484375f));
    EXPECT_EQ(loadU32(v + 12), 0x7C6EE517u);
    EXPECT_EQ(loadU32(v + 16), 0x00000D49u);
    EXPECT_EQ(Bytes(v + 20, v + 24), (Bytes{30, 20, 10, 0xFF}));
    EXPECT_EQ(loadU32(v + 24), 0x11223344u);
    EXPECT_EQ(loadU32(v + 28), 0x55667788u);
    EXPECT_EQ(loadU32(v + 32), 0xFFF00B00u);
    EXPECT_EQ(loadU32(v + 36), 0xFFF00B00u);
}

TEST(PcWriter, OnlyTheCurrentBlocksVerticesAreWritten) {
    SectionMesh mesh;
    fill(mesh, {0}, 500);
    EXPECT_EQ(write(mesh).size(), (148u + 44u + 500u * 40u + 15u) / 16u * 16u);
    fill(mesh, {0}, 20);
    const Bytes block = write(mesh);
    EXPECT_EQ(loadU32(block.data() + 4), 148u + 44u + 20u * 40u);
    EXPECT_EQ(loadU32(block.data() + 48), 20u);
}

TEST(PcWriter, CountsBeyondSixteenBitsAreRejected) {
    struct Case {
        std::vector<std::uint32_t> triangles;
        const char* message;
    };
    const Case cases[] = {
        {{21846}, "material 0 has 65538 indices"},
        {{21845, 1, 1}, "material 2 starts at index 65538"},
    };
    for (const Case& c : cases) {
        SectionMesh mesh;
        fill(mesh, c.triangles, 0);
        try {
            write(mesh);
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const ConvertError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::BadBlock);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    SectionMesh fits;
    fill(fits, {21845, 0}, 0);  // 65535 indices, and the next material starts at 65535
    EXPECT_NO_THROW(write(fits));
}

}  // namespace
}  // namespace bsp
