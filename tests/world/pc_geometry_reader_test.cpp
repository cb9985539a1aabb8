/*
 * Builds PS2 blocks, decodes them into a SectionMesh, writes that mesh as a PC block and checks
 * that the PC reader gives the same content back. The same written block then serves as raw
 * material for failure tests, which cut it short or overwrite single fields before reading it. Two
 * entry points are compared throughout: readPcGeometry, which throws ConvertError on a bad block,
 * and pcBlockShapeFault, which returns an optional message. The second accepts some blocks that
 * the first refuses, so the tests state the expected answer of both.
 */
#include "world/pc_geometry_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/layout_world.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "world/extended_float.h"
#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"
#include "worldgen/ps2_block_builder.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The middle material has no packets, so the reader also meets a material with zero indices
// between two filled ones. Each packet gets its own seed, and the three axes get different scales
// and offsets, which makes swapped axes or packets show up as mismatches.
worldgen::Ps2BlockSpec threeMaterialBlock() {
    worldgen::Ps2BlockSpec spec;
    spec.positionScaleBits = {worldgen::f32Bits(300.0f), worldgen::f32Bits(-7.5f), worldgen::f32Bits(1e-3f)};
    spec.positionOffsetBits = {worldgen::f32Bits(12.0f), 0, worldgen::f32Bits(-0.125f)};
    std::uint32_t seed = 5;
    for (const auto& [id, packets] : std::vector<std::pair<std::uint16_t, std::vector<std::uint32_t>>>{
             {40, {6, 9}}, {41, {}}, {42, {17}}}) {
        worldgen::Ps2MaterialSpec material;
        material.materialId = id;
        material.uScaleBits = worldgen::f32Bits(3.0f);
        material.vScaleBits = worldgen::f32Bits(0.7f);
        for (std::uint32_t n : packets) material.packets.push_back(worldgen::makeStripPacket(n, seed++));
        spec.materials.push_back(material);
    }
    return spec;
}

// A PC block of the writer's, read from `world` at `blockBase`.
struct WrittenBlock {
    Bytes world;
    std::uint64_t blockBase = 0;
    std::uint32_t statedLength = 0;
};

// Surrounds the block with 0xEE filler, so a reader that ignores the block base or runs past the
// block meets non-zero bytes. The writer's padding is kept, so even with bytesBehind at 0 the
// world can be longer than the block's stated length.
WrittenBlock writtenBlock(std::size_t bytesInFront = 48, std::size_t bytesBehind = 32) {
    const MemoryStream ps2(worldgen::buildPs2Block(threeMaterialBlock()));
    SectionMesh mesh;
    readPs2Geometry(ps2, 0, mesh);
    const MemoryStream pc = test::pcBlockOf(mesh);
    WrittenBlock written;
    written.world.assign(bytesInFront, 0xEE);
    written.world.insert(written.world.end(), pc.bytes().begin(), pc.bytes().end());
    written.world.insert(written.world.end(), bytesBehind, 0xEE);
    written.blockBase = bytesInFront;
    // The word at offset 4 is the length before padding, which is why it is read from the block
    // and not taken from pc.bytes().size().
    written.statedLength = loadU32(pc.bytes().data() + 4);
    return written;
}

TEST(PcReader, GivesBackWhatThePs2BlockDecodesTo) {
    const MemoryStream ps2(worldgen::buildPs2Block(threeMaterialBlock()));
    SectionMesh mesh;
    readPs2Geometry(ps2, 0, mesh);
    const MemoryStream pc = test::pcBlockOf(mesh);
    Bytes world(16, 0);  // the block need not start the world
    world.insert(world.end(), pc.bytes().begin(), pc.bytes().end());

    PcGeometry geometry;
    readPcGeometry(world, 16, geometry);
    EXPECT_EQ(geometry.boundsWords, mesh.header.boundsWords);
    ASSERT_EQ(geometry.materials.size(), 3u);
    for (std::size_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(geometry.materials[m].materialId, mesh.materials[m].materialId);
        EXPECT_EQ(geometry.materials[m].indexCount, 3 * mesh.materials[m].triangleCount);
        // The writer fills in firstIndex on the mesh while encoding, so this comparison holds only
        // after pcBlockOf has run.
        EXPECT_EQ(geometry.materials[m].firstIndex, mesh.materials[m].firstIndex);
    }
    // Guards the comparison above against passing with zeros everywhere: material 2 must start
    // after the indices of material 0.
    EXPECT_GT(geometry.materials[2].firstIndex, 0);
    // Sizes are compared with the mesh counters, not with the mesh's own arrays, because those may
    // hold stale entries past the counters.
    ASSERT_EQ(geometry.indices.size(), 3 * static_cast<std::size_t>(mesh.triangleTotal));
    for (std::size_t t = 0; t < static_cast<std::size_t>(mesh.triangleTotal); ++t) {
        EXPECT_EQ(geometry.indices[3 * t], mesh.triangles[t].a);
        EXPECT_EQ(geometry.indices[3 * t + 1], mesh.triangles[t].b);
        EXPECT_EQ(geometry.indices[3 * t + 2], mesh.triangles[t].c);
    }
    ASSERT_EQ(geometry.vertices.size(), static_cast<std::size_t>(mesh.vertexTotal));
    const auto& scale = mesh.header.positionScale;
    const auto& offset = mesh.header.positionOffset;
    for (std::size_t v = 0; v < geometry.vertices.size(); ++v) {
        SCOPED_TRACE(v);
        const PcVertex& vertex = geometry.vertices[v];
        // The match must be exact, without tolerance. A coordinate is q / 32768 * scale + offset,
        // so x = 16384 with scale 300 and offset 12 gives 162.
        EXPECT_EQ(vertex.position[0], dequantisedPosition(mesh.positions[v].x, scale[0], offset[0]));
        EXPECT_EQ(vertex.position[1], dequantisedPosition(mesh.positions[v].y, scale[1], offset[1]));
        EXPECT_EQ(vertex.position[2], dequantisedPosition(mesh.positions[v].z, scale[2], offset[2]));
        EXPECT_EQ(vertex.uv[0], mesh.uvs[v].u);
        EXPECT_EQ(vertex.uv[1], mesh.uvs[v].v);
        const auto& c = mesh.colours[v];
        // The PC block stores colour bytes in the order c2, c1, c0, c3, and the reader hands them
        // over as stored without swapping them back.
        EXPECT_EQ(vertex.colour, (std::array<std::uint8_t, 4>{c[2], c[1], c[0], c[3]}));
    }
}

TEST(PcReader, EmptyBlockReadsAsNothing) {
    SectionMesh mesh;
    mesh.reset(0);
    const MemoryStream pc = test::pcBlockOf(mesh);
    PcGeometry geometry;
    geometry.indices = {1, 2, 3};  // stale content from an earlier block
    readPcGeometry(pc.bytes(), 0, geometry);
    EXPECT_TRUE(geometry.materials.empty());
    EXPECT_TRUE(geometry.indices.empty());
    EXPECT_TRUE(geometry.vertices.empty());
}

// Every prefix of the block is refused without reading past it; its stated length is enough.
TEST(PcReader, EveryTruncationFailsCleanly) {
    const WrittenBlock written = writtenBlock(0, 0);
    PcGeometry geometry;
    for (std::size_t length = 0; length < written.statedLength; ++length) {
        const Bytes prefix(written.world.begin(), written.world.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(readPcGeometry(prefix, 0, geometry), ConvertError) << length;
        EXPECT_TRUE(pcBlockShapeFault(prefix, 0).has_value()) << length;
    }
    // Drops the padding, so the block ends exactly at its stated length and must still be
    // accepted.
    const Bytes exact(written.world.begin(), written.world.begin() + written.statedLength);
    EXPECT_NO_THROW(readPcGeometry(exact, 0, geometry));
    EXPECT_FALSE(pcBlockShapeFault(exact, 0).has_value());
}

TEST(PcReader, DamagedBlocksAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(WrittenBlock&)> damage;
        const char* message;  // a part of the error
        bool shapeFault;      // whether the block no longer looks like a PC block at all
    };
    // Offsets count from the block base, not from the start of the world, which has 48 filler
    // bytes in front.
    const auto u32At = [](WrittenBlock& w, std::uint64_t offset, std::uint32_t value) {
        storeU32(w.world.data() + w.blockBase + offset, value);
    };
    const auto u16At = [](WrittenBlock& w, std::uint64_t offset, std::uint16_t value) {
        storeU16(w.world.data() + w.blockBase + offset, value);
    };
    // Material, index and vertex counts, in that order.
    const auto counts = [](const WrittenBlock& w) {
        const std::uint8_t* p = w.world.data() + w.blockBase;
        return std::array<std::uint32_t, 3>{loadU32(p + 12), loadU32(p + 16), loadU32(p + 48)};
    };
    // Material records of 44 bytes follow the 148-byte header, and the 16-bit indices follow the
    // three records at 148 + 132 = 280. Index 7 is therefore at 280 + 14 = 294.
    constexpr std::uint64_t kRecords = 148;
    const std::vector<Case> cases = {
        {"stride", [&](WrittenBlock& w) { u32At(w, 64, 44); }, "vertex stride at offset 64 is 44, not 40", true},
        {"length one more", [&](WrittenBlock& w) { u32At(w, 4, w.statedLength + 1); }, "does not match", true},
        {"one material more", [&](WrittenBlock& w) { u32At(w, 12, counts(w)[0] + 1); }, "does not match", true},
        // 40 more bytes for each of 2^29 more vertices wrap a 32-bit sum back to the stated length.
        {"vertex count wraps a 32-bit length",
         [&](WrittenBlock& w) { u32At(w, 48, counts(w)[2] + 0x20000000u); }, "does not match", true},
        {"block past the end",
         [&](WrittenBlock& w) { w.world.resize(w.blockBase + w.statedLength - 1); }, "reaches past the end", true},
        {"header past the end", [&](WrittenBlock& w) { w.blockBase = w.world.size() - 100; }, "148-byte block header", true},
        {"block base past the end", [&](WrittenBlock& w) { w.blockBase = w.world.size() + 8; }, "148-byte block header", true},
        {"index count not a multiple of 3",
         [&](WrittenBlock& w) {
             // One more index takes two more bytes, so the stated length grows by 2 as well.
             // Otherwise the length check would refuse the block before the multiple-of-3 check is
             // reached.
             u32At(w, 16, counts(w)[1] + 1);
             u32At(w, 4, w.statedLength + 2);
         },
         "index count", false},
        {"index names a vertex that is not there",
         [&](WrittenBlock& w) { u16At(w, kRecords + 3 * 44 + 2 * 7, static_cast<std::uint16_t>(counts(w)[2])); },
         "index 7 (at offset", false},
        {"material range past the list",
         [&](WrittenBlock& w) { u16At(w, kRecords + 2 * 44 + 28, static_cast<std::uint16_t>(counts(w)[1])); },
         "past the end of the index list", false},
        {"material index count not a multiple of 3", [&](WrittenBlock& w) { u16At(w, kRecords + 24, 4); },
         "material 0 has 4 indices, not a multiple of 3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages a fresh block, since the damage may change the bytes, the world's size
        // or the block base.
        WrittenBlock written = writtenBlock();
        c.damage(written);
        PcGeometry geometry;
        try {
            readPcGeometry(written.world, written.blockBase, geometry);
            ADD_FAILURE() << "accepted";
        } catch (const ConvertError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::BadBlock);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // Damage to the header's stride, lengths or bounds is a shape fault; bad indices or
        // material ranges in a block of consistent length are found only by the full read.
        EXPECT_EQ(pcBlockShapeFault(written.world, written.blockBase).has_value(), c.shapeFault);
    }
}

TEST(PcReader, Ps2BlockIsNotShapedLikeAPcBlock) {
    const Bytes ps2 = worldgen::buildPs2Block(threeMaterialBlock());
    // Asking about the shape of a foreign block must yield a message naming the stride, not an
    // exception.
    const auto fault = pcBlockShapeFault(ps2, 0);
    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->find("vertex stride"), std::string::npos) << *fault;
}

}  // namespace
}  // namespace bsp
