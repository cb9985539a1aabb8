#include "world/pc_geometry.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/layout_world.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "worldgen/ps2_block_builder.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes write(SectionMesh& mesh) {
    MemoryStream block = test::pcBlockOf(mesh);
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

// A small block of two materials, reviewed field by field against the PC block layout. Material 0
// (id 0x0007) has the strip 0-1-2-3 as two triangles, material 1 (id 0x0123) one triangle of
// vertices 4-6. Position scale (2, 4, 8), offset (1, -2, 0.1f): the x and y coordinates are exact,
// most z coordinates are rounded to the nearest f32. Every vertex has its own colour and texture
// coordinates, so that a swap of fields or vertices shows.
void fillGoldenMesh(SectionMesh& mesh) {
    using worldgen::f32Bits;
    mesh.reset(2);
    mesh.header.boundsWords = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    mesh.header.positionScale = {f32Bits(2.0f), f32Bits(4.0f), f32Bits(8.0f)};
    mesh.header.positionOffset = {f32Bits(1.0f), f32Bits(-2.0f), f32Bits(0.1f)};
    mesh.materials[0].materialId = 0x0007;
    mesh.materials[0].triangleCount = 2;
    mesh.materials[0].vertexCount = 4;
    mesh.materials[1].materialId = 0x0123;
    mesh.materials[1].triangleCount = 1;
    mesh.materials[1].vertexCount = 3;
    const Triangle triangles[] = {{0, 1, 2}, {3, 2, 1}, {4, 5, 6}};
    const QuantisedPosition positions[] = {
        {0, 0, 0}, {16384, 0, 0}, {0, 16384, 0}, {16384, 16384, -16384},  // material 0
        {-32768, 8192, 4096}, {32767, -8192, 8192}, {-16384, -16384, 32767},  // material 1
    };
    const float uvs[][2] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.5f}, {0.25f, 0.75f},
                            {0.5f, 0.125f}, {2.0f, -1.0f}, {-0.5f, 3.0f}};
    const std::array<std::uint8_t, 4> colours[] = {{0x10, 0x20, 0x30, 0xFF}, {0x11, 0x21, 0x31, 0x80},
                                                   {0x12, 0x22, 0x32, 0x00}, {0x13, 0x23, 0x33, 0x02},
                                                   {0xA0, 0xB0, 0xC0, 0xFE}, {0xA1, 0xB1, 0xC1, 0x7E},
                                                   {0xA2, 0xB2, 0xC2, 0x40}};
    for (std::size_t t = 0; t < std::size(triangles); ++t) mesh.triangles[t] = triangles[t];
    for (std::size_t v = 0; v < std::size(positions); ++v) {
        mesh.positions[v] = positions[v];
        mesh.uvs[v] = {f32Bits(uvs[v][0]), f32Bits(uvs[v][1])};
        mesh.colours[v] = colours[v];
    }
    // Entries past the counters are stale and must not be written.
    mesh.triangles[3] = {9, 9, 9};
    mesh.positions[7] = {1, 2, 3};
    mesh.triangleTotal = 3;
    mesh.vertexTotal = 7;
}

// The whole block of fillGoldenMesh, 534 bytes and 10 padding bytes.
const std::uint8_t kGoldenBlock[] = {
    0x54, 0xD4, 0x45, 0x00,              // header +0: tag 0x0045D454
    0x16, 0x02, 0x00, 0x00,              // header +4: length before padding: 148 + 44*2 + 6*3 + 40*7 = 534
    0x00, 0x00, 0x00, 0x00,              // header +8: 0
    0x02, 0x00, 0x00, 0x00,              // header +12: material count 2
    0x09, 0x00, 0x00, 0x00,              // header +16: index count 9
    0x04, 0x03, 0x02, 0x01,              // header +20: bounds word 0, copied verbatim
    0x08, 0x07, 0x06, 0x05,              // header +24: bounds word 1, copied verbatim
    0x0C, 0x0B, 0x0A, 0x09,              // header +28: bounds word 2, copied verbatim
    0x10, 0x0F, 0x0E, 0x0D,              // header +32: bounds word 3, copied verbatim
    0x00, 0x00, 0x80, 0x3F,              // header +36: 1.0f (0x3F800000)
    0x00, 0x00, 0x80, 0x3F,              // header +40: 1.0f (0x3F800000)
    0x00, 0x00, 0x80, 0x3F,              // header +44: 1.0f (0x3F800000)
    0x07, 0x00, 0x00, 0x00,              // header +48: vertex count 7
    0x00, 0x00, 0x00, 0x00,              // header +52: 0
    0x00, 0x00, 0x00, 0x00,              // header +56: 0
    0x00, 0x00, 0x00, 0x00,              // header +60: 0
    0x28, 0x00, 0x00, 0x00,              // header +64: vertex stride 40
    0x65, 0x00, 0x00, 0x00,              // header +68: 101
    0x07, 0x00, 0x00, 0x00,              // header +72: 7
    0x00, 0x00, 0x00, 0x00,              // header +76: 0
    0x01, 0x00, 0x00, 0x00,              // header +80: 1
    0x00, 0x00, 0x00, 0x00,              // header +84: 0
    0xFF, 0x1B, 0x91, 0x7C,              // header +88: 0x7C911BFF
    0x64, 0x00, 0x00, 0x00,              // header +92: 100
    0x06, 0x00, 0x00, 0x00,              // header +96: 6
    0x00, 0x00, 0x00, 0x00,              // header +100: 0
    0x01, 0x00, 0x00, 0x00,              // header +104: 1
    0x00, 0x00, 0x00, 0x00,              // header +108: 0
    0x52, 0x02, 0x00, 0x00,              // header +112: 594
    0x54, 0x74, 0x7A, 0x00,              // header +116: 0x007A7454
    0x50, 0x90, 0x7A, 0x00,              // header +120: 0x007A9050
    0x00, 0x00, 0x00, 0x00,              // header +124: 0
    0x00, 0x00, 0x00, 0x00,              // header +128: 0
    0x40, 0xE6, 0x73, 0x00,              // header +132: 0x0073E640
    0x00, 0x00, 0x00, 0x00,              // header +136: 0
    0x40, 0x06, 0x00, 0x00,              // header +140: 1600
    0x00, 0x00, 0x00, 0x00,              // header +144: 0
    0x00, 0x00, 0x48, 0xC3,              // material 0 +0: -200.0f (0xC3480000)
    0x00, 0x00, 0x48, 0xC3,              // material 0 +4: -200.0f (0xC3480000)
    0x00, 0x00, 0x48, 0xC3,              // material 0 +8: -200.0f (0xC3480000)
    0x00, 0x00, 0x48, 0x43,              // material 0 +12: 200.0f (0x43480000)
    0x00, 0x00, 0x48, 0x43,              // material 0 +16: 200.0f (0x43480000)
    0x00, 0x00, 0x48, 0x43,              // material 0 +20: 200.0f (0x43480000)
    0x06, 0x00,                          // material 0 +24: index count 3*2
    0x07, 0x00,                          // material 0 +26: material id 0x0007
    0x00, 0x00,                          // material 0 +28: first index 0
    0x91, 0x7C,                          // material 0 +30: 0x7C91
    0x00, 0x00, 0x00, 0x00,              // material 0 +32: 0
    0x00, 0x00, 0x00, 0x00,              // material 0 +36: 0
    0x00, 0x00, 0x00, 0x00,              // material 0 +40: 0
    0x00, 0x00, 0x48, 0xC3,              // material 1 +0: -200.0f (0xC3480000)
    0x00, 0x00, 0x48, 0xC3,              // material 1 +4: -200.0f (0xC3480000)
    0x00, 0x00, 0x48, 0xC3,              // material 1 +8: -200.0f (0xC3480000)
    0x00, 0x00, 0x48, 0x43,              // material 1 +12: 200.0f (0x43480000)
    0x00, 0x00, 0x48, 0x43,              // material 1 +16: 200.0f (0x43480000)
    0x00, 0x00, 0x48, 0x43,              // material 1 +20: 200.0f (0x43480000)
    0x03, 0x00,                          // material 1 +24: index count 3*1
    0x23, 0x01,                          // material 1 +26: material id 0x0123
    0x06, 0x00,                          // material 1 +28: first index 6, after material 0's 6 indices
    0x91, 0x7C,                          // material 1 +30: 0x7C91
    0x00, 0x00, 0x00, 0x00,              // material 1 +32: 0
    0x00, 0x00, 0x00, 0x00,              // material 1 +36: 0
    0x00, 0x00, 0x00, 0x00,              // material 1 +40: 0
    0x00, 0x00, 0x01, 0x00, 0x02, 0x00,  // triangle 0: 0, 1, 2
    0x03, 0x00, 0x02, 0x00, 0x01, 0x00,  // triangle 1: 3, 2, 1
    0x04, 0x00, 0x05, 0x00, 0x06, 0x00,  // triangle 2: 4, 5, 6
    0x00, 0x00, 0x80, 0x3F,              // vertex 0 +0: x = 0 / 32768 * 2 + 1 = 1
    0x00, 0x00, 0x00, 0xC0,              // vertex 0 +4: y = 0 / 32768 * 4 - 2 = -2
    0xCD, 0xCC, 0xCC, 0x3D,              // vertex 0 +8: z = 0 / 32768 * 8 + 0.1f = 0.1f
    0x17, 0xE5, 0x6E, 0x7C,              // vertex 0 +12: 0x7C6EE517
    0x49, 0x0D, 0x00, 0x00,              // vertex 0 +16: 0x00000D49
    0x30, 0x20, 0x10, 0xFF,              // vertex 0 +20: colour (0x10, 0x20, 0x30, 0xFF) written c2, c1, c0, c3
    0x00, 0x00, 0x00, 0x00,              // vertex 0 +24: u = 0.0
    0x00, 0x00, 0x80, 0x3F,              // vertex 0 +28: v = 1.0
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 0 +32: 0xFFF00B00
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 0 +36: 0xFFF00B00
    0x00, 0x00, 0x00, 0x40,              // vertex 1 +0: x = 16384 / 32768 * 2 + 1 = 2
    0x00, 0x00, 0x00, 0xC0,              // vertex 1 +4: y = 0 / 32768 * 4 - 2 = -2
    0xCD, 0xCC, 0xCC, 0x3D,              // vertex 1 +8: z = 0 / 32768 * 8 + 0.1f = 0.1f
    0x17, 0xE5, 0x6E, 0x7C,              // vertex 1 +12: 0x7C6EE517
    0x49, 0x0D, 0x00, 0x00,              // vertex 1 +16: 0x00000D49
    0x31, 0x21, 0x11, 0x80,              // vertex 1 +20: colour (0x11, 0x21, 0x31, 0x80) written c2, c1, c0, c3
    0x00, 0x00, 0x80, 0x3F,              // vertex 1 +24: u = 1.0
    0x00, 0x00, 0x80, 0x3F,              // vertex 1 +28: v = 1.0
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 1 +32: 0xFFF00B00
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 1 +36: 0xFFF00B00
    0x00, 0x00, 0x80, 0x3F,              // vertex 2 +0: x = 0 / 32768 * 2 + 1 = 1
    0x00, 0x00, 0x00, 0x00,              // vertex 2 +4: y = 16384 / 32768 * 4 - 2 = 0
    0xCD, 0xCC, 0xCC, 0x3D,              // vertex 2 +8: z = 0 / 32768 * 8 + 0.1f = 0.1f
    0x17, 0xE5, 0x6E, 0x7C,              // vertex 2 +12: 0x7C6EE517
    0x49, 0x0D, 0x00, 0x00,              // vertex 2 +16: 0x00000D49
    0x32, 0x22, 0x12, 0x00,              // vertex 2 +20: colour (0x12, 0x22, 0x32, 0x00) written c2, c1, c0, c3
    0x00, 0x00, 0x00, 0x00,              // vertex 2 +24: u = 0.0
    0x00, 0x00, 0x00, 0x3F,              // vertex 2 +28: v = 0.5
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 2 +32: 0xFFF00B00
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 2 +36: 0xFFF00B00
    0x00, 0x00, 0x00, 0x40,              // vertex 3 +0: x = 16384 / 32768 * 2 + 1 = 2
    0x00, 0x00, 0x00, 0x00,              // vertex 3 +4: y = 16384 / 32768 * 4 - 2 = 0
    0x9A, 0x99, 0x79, 0xC0,              // vertex 3 +8: z = -16384 / 32768 * 8 + 0.1f = -3.899999999, nearest f32 -3.900000095
    0x17, 0xE5, 0x6E, 0x7C,              // vertex 3 +12: 0x7C6EE517
    0x49, 0x0D, 0x00, 0x00,              // vertex 3 +16: 0x00000D49
    0x33, 0x23, 0x13, 0x02,              // vertex 3 +20: colour (0x13, 0x23, 0x33, 0x02) written c2, c1, c0, c3
    0x00, 0x00, 0x80, 0x3E,              // vertex 3 +24: u = 0.25
    0x00, 0x00, 0x40, 0x3F,              // vertex 3 +28: v = 0.75
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 3 +32: 0xFFF00B00
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 3 +36: 0xFFF00B00
    0x00, 0x00, 0x80, 0xBF,              // vertex 4 +0: x = -32768 / 32768 * 2 + 1 = -1
    0x00, 0x00, 0x80, 0xBF,              // vertex 4 +4: y = 8192 / 32768 * 4 - 2 = -1
    0xCD, 0xCC, 0x8C, 0x3F,              // vertex 4 +8: z = 4096 / 32768 * 8 + 0.1f = 1.100000001, nearest f32 1.100000024
    0x17, 0xE5, 0x6E, 0x7C,              // vertex 4 +12: 0x7C6EE517
    0x49, 0x0D, 0x00, 0x00,              // vertex 4 +16: 0x00000D49
    0xC0, 0xB0, 0xA0, 0xFE,              // vertex 4 +20: colour (0xA0, 0xB0, 0xC0, 0xFE) written c2, c1, c0, c3
    0x00, 0x00, 0x00, 0x3F,              // vertex 4 +24: u = 0.5
    0x00, 0x00, 0x00, 0x3E,              // vertex 4 +28: v = 0.125
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 4 +32: 0xFFF00B00
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 4 +36: 0xFFF00B00
    0x00, 0xFF, 0x3F, 0x40,              // vertex 5 +0: x = 32767 / 32768 * 2 + 1 = 2.99994
    0x00, 0x00, 0x40, 0xC0,              // vertex 5 +4: y = -8192 / 32768 * 4 - 2 = -3
    0x66, 0x66, 0x06, 0x40,              // vertex 5 +8: z = 8192 / 32768 * 8 + 0.1f = 2.100000001, nearest f32 2.099999905
    0x17, 0xE5, 0x6E, 0x7C,              // vertex 5 +12: 0x7C6EE517
    0x49, 0x0D, 0x00, 0x00,              // vertex 5 +16: 0x00000D49
    0xC1, 0xB1, 0xA1, 0x7E,              // vertex 5 +20: colour (0xA1, 0xB1, 0xC1, 0x7E) written c2, c1, c0, c3
    0x00, 0x00, 0x00, 0x40,              // vertex 5 +24: u = 2.0
    0x00, 0x00, 0x80, 0xBF,              // vertex 5 +28: v = -1.0
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 5 +32: 0xFFF00B00
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 5 +36: 0xFFF00B00
    0x00, 0x00, 0x00, 0x00,              // vertex 6 +0: x = -16384 / 32768 * 2 + 1 = 0
    0x00, 0x00, 0x80, 0xC0,              // vertex 6 +4: y = -16384 / 32768 * 4 - 2 = -4
    0x9A, 0x98, 0x01, 0x41,              // vertex 6 +8: z = 32767 / 32768 * 8 + 0.1f = 8.099755861, nearest f32 8.099756241
    0x17, 0xE5, 0x6E, 0x7C,              // vertex 6 +12: 0x7C6EE517
    0x49, 0x0D, 0x00, 0x00,              // vertex 6 +16: 0x00000D49
    0xC2, 0xB2, 0xA2, 0x40,              // vertex 6 +20: colour (0xA2, 0xB2, 0xC2, 0x40) written c2, c1, c0, c3
    0x00, 0x00, 0x00, 0xBF,              // vertex 6 +24: u = -0.5
    0x00, 0x00, 0x40, 0x40,              // vertex 6 +28: v = 3.0
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 6 +32: 0xFFF00B00
    0x00, 0x0B, 0xF0, 0xFF,              // vertex 6 +36: 0xFFF00B00
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 10 padding bytes to 544
};

TEST(PcWriter, GoldenBlockOfTwoMaterials) {
    SectionMesh mesh;
    fillGoldenMesh(mesh);
    const Bytes block = write(mesh);
    const Bytes expected(std::begin(kGoldenBlock), std::end(kGoldenBlock));
    ASSERT_EQ(expected.size(), 544u);
    EXPECT_EQ(block.size(), expected.size());
    for (std::size_t i = 0; i < std::min(block.size(), expected.size()); ++i) {
        if (block[i] != expected[i]) {
            ADD_FAILURE() << "first difference at offset " << i << ": 0x" << std::hex << int{block[i]}
                          << " instead of 0x" << int{expected[i]};
            break;
        }
    }
}

TEST(PcWriter, EmptyMeshIsTheHeaderAndPadding) {
    SectionMesh mesh;
    fill(mesh, {}, 0);
    const Bytes block = write(mesh);
    ASSERT_EQ(block.size(), 160u);  // 148-byte header and 12 padding bytes
    EXPECT_EQ(loadU32(block.data() + 4), 148u);
    EXPECT_EQ(loadU32(block.data() + 12), 0u);  // materials
    EXPECT_EQ(loadU32(block.data() + 16), 0u);  // indices
    EXPECT_EQ(loadU32(block.data() + 48), 0u);  // vertices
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
    EXPECT_EQ(write(mesh).size(), 20192u);  // 148 + 44 + 500 × 40, a multiple of 16
    fill(mesh, {0}, 20);
    const Bytes block = write(mesh);
    EXPECT_EQ(block.size(), 992u);  // 148 + 44 + 20 × 40, a multiple of 16
    EXPECT_EQ(loadU32(block.data() + 4), 992u);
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

// "<kind>: <message>" of what `run` fails with, or "" when it goes through.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const ConvertError& error) {
        return std::string(errorKindName(error.kind())) + ": " + error.what();
    }
    return "";
}

// The encoding's checks on their own (as the conversion makes them where it needs no block) fail
// where the writer fails, with the same report, and set the same first indices.
TEST(PcWriter, ChecksAloneFailAsTheWriterDoes) {
    constexpr std::uint32_t kOne = 0x3F800000;
    constexpr std::uint32_t kLargestF32 = 0x7F7FFFFF;
    struct Case {
        const char* what;
        std::vector<std::uint32_t> triangles;
        std::uint32_t positionScale;
        std::uint32_t positionOffset;
        const char* failure;  // part of the report, or "" when the mesh is encoded
    };
    const Case cases[] = {
        {"counts that fit", {21845, 0}, kOne, 0, ""},
        {"an index count past 16 bits", {21846}, kOne, 0, "invalid geometry block: material 0 has 65538 indices"},
        {"a first index past 16 bits", {21845, 1, 1}, kOne, 0, "material 2 starts at index 65538"},
        {"the counts before the vertices", {21846}, 0x7F800001, 0, "material 0 has 65538 indices"},
        {"a signalling NaN position scale", {1}, 0x7F800001, 0, ": vertex 0: signalling NaN position scale"},
        {"a position past the largest f32 (vertex 1)", {1}, kLargestF32, kLargestF32, ": vertex 1: "},
    };
    for (const Case& c : cases) {
        SectionMesh checked;
        SectionMesh written;
        for (SectionMesh* mesh : {&checked, &written}) {
            fill(*mesh, c.triangles, 3);
            mesh->header.positionScale = {c.positionScale, c.positionScale, c.positionScale};
            mesh->header.positionOffset = {c.positionOffset, c.positionOffset, c.positionOffset};
            mesh->positions[0] = {0, 0, 0};
            mesh->positions[1] = {16384, 16384, 16384};
            mesh->positions[2] = {-16384, 0, 16384};
        }
        const std::string checkFailure = failureOf([&checked] { checkPcGeometry(checked); });
        EXPECT_EQ(checkFailure, failureOf([&written] { write(written); })) << c.what;
        if (*c.failure == '\0')
            EXPECT_EQ(checkFailure, "") << c.what;
        else
            EXPECT_NE(checkFailure.find(c.failure), std::string::npos) << c.what << ": " << checkFailure;
        for (std::size_t m = 0; m < c.triangles.size(); ++m)
            EXPECT_EQ(checked.materials[m].firstIndex, written.materials[m].firstIndex) << c.what << ", material " << m;
    }
}

}  // namespace
}  // namespace bsp
