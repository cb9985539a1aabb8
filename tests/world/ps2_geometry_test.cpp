#include "world/ps2_geometry.h"

#include <gtest/gtest.h>

#include "support/errors.h"
#include "worldgen/ps2_block_builder.h"

namespace bsp {
namespace {

using worldgen::f32Bits;
using worldgen::Ps2BlockSpec;
using worldgen::Ps2MaterialSpec;
using worldgen::Ps2PacketSpec;

constexpr std::uint32_t kBlockBase = 48;  // blocks sit behind some unrelated bytes

Ps2PacketSpec packet(std::vector<std::array<std::int16_t, 3>> positions) {
    Ps2PacketSpec p;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        p.uvs.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k)});
        p.colours.push_back({static_cast<std::uint8_t>(k), 2, 3, 0x80});
    }
    p.positions = std::move(positions);
    return p;
}

Ps2BlockSpec blockOf(std::vector<std::vector<Ps2PacketSpec>> materials) {
    Ps2BlockSpec spec;
    std::uint16_t id = 100;
    for (auto& packets : materials) {
        Ps2MaterialSpec m;
        m.materialId = id++;
        m.packets = std::move(packets);
        spec.materials.push_back(std::move(m));
    }
    return spec;
}

MemoryStream worldWith(const std::vector<std::uint8_t>& block) {
    std::vector<std::uint8_t> world(kBlockBase, 0x99);
    world.insert(world.end(), block.begin(), block.end());
    return MemoryStream(std::move(world));
}

void read(const Ps2BlockSpec& spec, SectionMesh& mesh) {
    readPs2Geometry(worldWith(worldgen::buildPs2Block(spec)), kBlockBase, mesh);
}

std::vector<std::array<std::uint16_t, 3>> trianglesOf(const SectionMesh& mesh) {
    std::vector<std::array<std::uint16_t, 3>> out;
    for (std::int32_t t = 0; t < mesh.triangleTotal; ++t) {
        const Triangle& tri = mesh.triangles[static_cast<std::size_t>(t)];
        out.push_back({tri.a, tri.b, tri.c});
    }
    return out;
}

using Tris = std::vector<std::array<std::uint16_t, 3>>;

TEST(Ps2Reader, StripsBecomeTrianglesWoundByTheParityOfK) {
    SectionMesh mesh;
    // Two vertices first (no triangle), so the five-vertex strip starts at b = 2.
    read(blockOf({{packet({{0, 0, 0}, {1, 0, 0}}), packet({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}})}}),
         mesh);
    EXPECT_EQ(mesh.vertexTotal, 7);
    EXPECT_EQ(trianglesOf(mesh), (Tris{{2, 3, 4}, {5, 4, 3}, {4, 5, 6}}));
    EXPECT_EQ(mesh.materials[0].triangleCount, 3u);
    EXPECT_EQ(mesh.materials[0].vertexCount, 7u);
}

TEST(Ps2Reader, DegenerateTrianglesAreDroppedWithoutTurningTheRest) {
    SectionMesh mesh;
    // Positions 2 and 3 are equal: no triangle for k = 3 and k = 4; k = 5 keeps the odd order.
    read(blockOf({{packet({{0, 0, 0}, {1, 0, 0}, {2, 2, 2}, {2, 2, 2}, {4, 0, 0}, {5, 0, 0}})}}), mesh);
    EXPECT_EQ(trianglesOf(mesh), (Tris{{0, 1, 2}, {5, 4, 3}}));
    // Equal corners two apart (k - 2 and k) drop the triangle too; n = 1 and n = 2 make none.
    read(blockOf({{packet({{7, 7, 7}, {1, 0, 0}, {7, 7, 7}, {3, 0, 0}}), packet({{1, 1, 1}}),
                   packet({{1, 1, 1}, {2, 2, 2}})}}),
         mesh);
    EXPECT_EQ(trianglesOf(mesh), (Tris{{3, 2, 1}}));
    EXPECT_EQ(mesh.vertexTotal, 7);
}

TEST(Ps2Reader, PacketsOfOddAndEvenCountsDecodeEveryField) {
    // n = 3 needs 2 alignment bytes after the positions and after the texture coordinates; n = 4
    // needs none. Every field of every packet must still decode from its own bytes.
    Ps2PacketSpec three = packet({{-1, -2, -3}, {4, 5, 6}, {7, 8, 9}});
    three.uvs[1] = {255, 0};
    Ps2PacketSpec four = packet({{10, 11, 12}, {-13, 14, 15}, {16, 17, -18}, {19, 20, 21}});
    four.colours = {{10, 20, 30, 0x00}, {1, 1, 1, 0x40}, {2, 2, 2, 0x7F}, {3, 3, 3, 0x81}};
    Ps2PacketSpec five = packet({{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}});
    five.colours[0][3] = 0xFF;
    Ps2BlockSpec spec = blockOf({{three, four}, {five}});
    spec.materials[0].uScaleBits = f32Bits(128.0f);
    spec.materials[0].vScaleBits = f32Bits(2.0f);
    SectionMesh mesh;
    read(spec, mesh);
    ASSERT_EQ(mesh.vertexTotal, 12);
    EXPECT_EQ(mesh.positions[0], (QuantisedPosition{-1, -2, -3}));
    EXPECT_EQ(mesh.positions[5], (QuantisedPosition{16, 17, -18}));
    EXPECT_EQ(mesh.positions[11], (QuantisedPosition{5, 1, 1}));
    // u = k, v = 255 - k: byte 0 gives +0, byte 255 with scale 128 gives exactly 128.
    EXPECT_EQ(mesh.uvs[0].u, 0u);
    EXPECT_EQ(mesh.uvs[0].v, f32Bits(2.0f));
    EXPECT_EQ(mesh.uvs[1].u, 0x43000000u);  // 128.0
    EXPECT_EQ(mesh.uvs[1].v, 0u);
    EXPECT_EQ(mesh.uvs[3].u, 0u);  // first vertex of the n = 4 packet
    EXPECT_EQ(mesh.uvs[8].u, f32Bits(1.0f / 255.0f));  // second material, scale 1
    const std::array<std::uint8_t, 4> alphas{mesh.colours[3][3], mesh.colours[4][3], mesh.colours[5][3],
                                             mesh.colours[6][3]};
    EXPECT_EQ(alphas, (std::array<std::uint8_t, 4>{0x00, 0x80, 0xFE, 0x02}));
    EXPECT_EQ(mesh.colours[0], (std::array<std::uint8_t, 4>{0, 2, 3, 0xFF}));  // 0x80 is opaque
    EXPECT_EQ(mesh.colours[7][3], 0xFE);                                       // 0xFF doubles to 0xFE
    EXPECT_EQ(mesh.materials[0].materialId, 100);
    EXPECT_EQ(mesh.materials[1].materialId, 101);
    EXPECT_EQ(mesh.materials[0].vertexCount, 7u);
    EXPECT_EQ(mesh.materials[1].triangleCount, 3u);
}

TEST(Ps2Reader, HeaderIsKeptWithRoundedSizeAndMaterialCount) {
    struct Case {
        std::uint16_t stored;
        std::uint32_t rounded;
    };
    for (const Case& c : {Case{0x1230, 0x1230}, Case{0x1231, 0x1240}, Case{0xFFF1, 0x10000}, Case{0xFFFF, 0x10000}}) {
        Ps2BlockSpec spec = blockOf({{}, {}, {}});
        spec.blockSizeOverride = c.stored;
        spec.positionScaleBits = {1, 2, 3};
        spec.positionOffsetBits = {4, 5, 6};
        SectionMesh mesh;
        read(spec, mesh);
        EXPECT_EQ(mesh.header.blockSize, c.rounded) << c.stored;
        EXPECT_EQ(mesh.header.materialCount, 3u);
        EXPECT_EQ(mesh.header.boundsWords, spec.boundsWords);
        EXPECT_EQ(mesh.header.positionScale, spec.positionScaleBits);
        EXPECT_EQ(mesh.header.positionOffset, spec.positionOffsetBits);
        EXPECT_EQ(mesh.materials[2].dataSize, 48u);  // empty data area: no packet is read
        EXPECT_EQ(mesh.vertexTotal, 0);
    }
    SectionMesh mesh;
    read(blockOf({}), mesh);
    EXPECT_TRUE(mesh.materials.empty());
    EXPECT_EQ(mesh.triangleTotal, 0);
}

TEST(Ps2Reader, EveryTruncationFailsCleanly) {
    Ps2BlockSpec spec = blockOf({{packet({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}})}, {}, {packet({{5, 5, 5}, {6, 6, 6}})}});
    const std::vector<std::uint8_t> block = worldgen::buildPs2Block(spec);
    SectionMesh full;
    read(spec, full);
    std::size_t firstComplete = block.size();
    SectionMesh mesh;
    for (std::size_t length = 0; length <= block.size(); ++length) {
        const MemoryStream world = worldWith(std::vector<std::uint8_t>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length)));
        try {
            readPs2Geometry(world, kBlockBase, mesh);
            firstComplete = std::min(firstComplete, length);
            EXPECT_EQ(mesh.vertexTotal, full.vertexTotal);
        } catch (const ConvertError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::BadBlock);
            EXPECT_NE(std::string(error.what()).find("reaches past the end of the world"), std::string::npos)
                << error.what();
            EXPECT_LT(length, firstComplete) << "a longer world failed after a shorter one succeeded";
        }
    }
    // Never read: the last packet's 4-byte tail and the 28 bytes that fill its data area to the
    // stated length.
    EXPECT_EQ(firstComplete, block.size() - 32);
}

TEST(Ps2Reader, CountsThatCannotBeConvertedAreRejected) {
    struct Case {
        const char* what;
        Ps2BlockSpec spec;
        const char* message;
    };
    Ps2PacketSpec negative = packet({{0, 0, 0}});
    negative.countOverride = -3;
    Ps2PacketSpec huge = packet({});
    huge.countOverride = 65537;
    Ps2PacketSpec lying = packet({{0, 0, 0}});
    lying.countOverride = 2000;  // more vertices than the world holds
    const Case cases[] = {
        {"negative count", blockOf({{negative}}), "negative vertex count (-3)"},
        {"65537 vertices", blockOf({{huge}}), "more than 65536 vertices"},
        {"count past the end", blockOf({{lying}}), "packet's positions"},
    };
    for (const Case& c : cases) {
        SectionMesh mesh;
        try {
            read(c.spec, mesh);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const ConvertError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::BadBlock) << c.what;
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(Ps2Reader, ExactlyTheVertexLimitIsAccepted) {
    // 65536 vertices in packets of 16384, laid out beyond what a u16 blockSize can say.
    Ps2MaterialSpec m;
    for (std::uint32_t i = 0; i < 4; ++i) m.packets.push_back(worldgen::makeStripPacket(16384, i));
    Ps2BlockSpec spec;
    spec.materials = {m};
    spec.blockSizeOverride = 0xFFF0;
    SectionMesh mesh;
    read(spec, mesh);
    EXPECT_EQ(mesh.vertexTotal, 65536);
    EXPECT_EQ(mesh.triangleTotal, 4 * 16382);
    const Triangle& last = mesh.triangles[static_cast<std::size_t>(mesh.triangleTotal - 1)];
    EXPECT_EQ(last.a, 65535);  // k = 16383 is odd: (v, v - 1, v - 2) with v = 65535
    EXPECT_EQ(last.c, 65533);
}

}  // namespace
}  // namespace bsp
