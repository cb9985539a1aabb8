// The project's sample world (worldgen/sample_world.h, the world that make_sample_world writes)
// converted in process: its blocks read back, and the whole converted world pinned down by its
// length and digest.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bspconvert/bspconvert.h"
#include "common/sha256.h"
#include "common/test_support.h"
#include "support/byte_order.h"
#include "world/extended_float.h"
#include "world/pc_geometry_reader.h"
#include "world/ps2_geometry.h"
#include "world/world_format.h"
#include "world/world_conversion.h"
#include "worldgen/container_file.h"
#include "worldgen/sample_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The converted sample world, taken from the converter at the commit that added these two values,
// after SampleWorld.BlocksDecodeToTheSampleMeshes had passed on that conversion: each of its PC
// blocks, read back with the PC block reader, gives the mesh that its PS2 block decodes to. The
// same digest came from the program itself (make_sample_world, bspconvert --no-wait, the
// container's payload inflated, sha256sum). A change here is a change of the converter's output:
// review it as such before taking new values.
constexpr std::size_t kConvertedSampleLength = 19552;
constexpr const char* kConvertedSampleSha256 = "cdbb312f72884b56be2af14681a847ad93200d939f3998114f84a130400e2f8c";

// The container that the program saves for the sample world, byte for byte: one output for one
// input, on every machine, in every build and with any number of threads. The same digest came
// from a program of its own that compressed the converted world with libdeflate at the level, built
// apart with other compiler flags, and from `bspconvert --no-wait` on the saved file (sha256sum).
// A change here is a change of every output: review it as such before taking new values.
constexpr std::size_t kSampleContainerLength = 9183;
constexpr const char* kSampleContainerSha256 = "9f4927c23c6683e818ed8f158ee50fa7d71e250b7763c3f3d0970e4067ca8863";

Bytes convertWorldInProcess(const Bytes& world) {
    MemoryStream stream(world);
    SectionMesh mesh;
    convertWorld(stream, mesh);
    return Bytes(stream.bytes().begin(), stream.bytes().end());
}

// The block that table slot `slot` of `world` leads to.
std::uint32_t blockOfSlot(const Bytes& world, std::int32_t slot) {
    const WorldHeader header = readWorldHeader(world);
    const std::uint32_t record = loadU32(world.data() + header.slotOffset(slot));
    return loadU32(world.data() + record);
}

TEST(Sha256, KnownAnswers) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // The first three from FIPS 180-4's examples; the others end next to the padding's limits
    // (55 and 56 bytes: the length fits the last block or needs one more; 63, 64, 119, 120 likewise).
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    for (const Case& c : cases) {
        const Bytes bytes(c.message.begin(), c.message.end());
        EXPECT_EQ(test::sha256Hex(bytes), c.digest) << c.message.size() << " bytes";
    }
}

// Each slot that leads to a PS2 block in the sample leads to a PC block in the converted world,
// and that block reads back as the mesh that the PS2 block decodes to.
TEST(SampleWorld, BlocksDecodeToTheSampleMeshes) {
    const Bytes sample = worldgen::makeSampleWorld();
    const Bytes converted = convertWorldInProcess(sample);
    const MemoryStream sampleStream(sample);
    const WorldHeader header = readWorldHeader(sample);
    std::set<std::uint32_t> ps2Blocks;
    int ps2Slots = 0;
    for (std::int32_t slot = 0; slot < header.entryCount; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const std::uint32_t ps2Base = blockOfSlot(sample, slot);
        if (loadU32(sample.data() + ps2Base + kBlockMarkerOffset) != kPs2BlockMarker) continue;
        ++ps2Slots;
        ps2Blocks.insert(ps2Base);
        SectionMesh mesh;
        readPs2Geometry(sampleStream, ps2Base, mesh);
        PcGeometry geometry;
        ASSERT_NO_THROW(readPcGeometry(converted, blockOfSlot(converted, slot), geometry));

        EXPECT_EQ(geometry.boundsWords, mesh.header.boundsWords);
        ASSERT_EQ(geometry.materials.size(), mesh.materials.size());
        for (std::size_t m = 0; m < mesh.materials.size(); ++m) {
            EXPECT_EQ(geometry.materials[m].materialId, mesh.materials[m].materialId) << "material " << m;
            EXPECT_EQ(geometry.materials[m].indexCount, 3 * mesh.materials[m].triangleCount) << "material " << m;
        }
        ASSERT_EQ(geometry.indices.size(), 3 * static_cast<std::size_t>(mesh.triangleTotal));
        for (std::size_t t = 0; t < static_cast<std::size_t>(mesh.triangleTotal); ++t) {
            const Triangle& triangle = mesh.triangles[t];
            EXPECT_EQ((std::array{geometry.indices[3 * t], geometry.indices[3 * t + 1], geometry.indices[3 * t + 2]}),
                      (std::array{triangle.a, triangle.b, triangle.c}))
                << "triangle " << t;
        }
        ASSERT_EQ(geometry.vertices.size(), static_cast<std::size_t>(mesh.vertexTotal));
        const auto& scale = mesh.header.positionScale;
        const auto& offset = mesh.header.positionOffset;
        for (std::size_t v = 0; v < geometry.vertices.size(); ++v) {
            const PcVertex& vertex = geometry.vertices[v];
            const QuantisedPosition& q = mesh.positions[v];
            EXPECT_EQ(vertex.position, (std::array{dequantisedPosition(q.x, scale[0], offset[0]),
                                                   dequantisedPosition(q.y, scale[1], offset[1]),
                                                   dequantisedPosition(q.z, scale[2], offset[2])}))
                << "vertex " << v;
            EXPECT_EQ(vertex.uv, (std::array{mesh.uvs[v].u, mesh.uvs[v].v})) << "vertex " << v;
            const auto& c = mesh.colours[v];
            EXPECT_EQ(vertex.colour, (std::array<std::uint8_t, 4>{c[2], c[1], c[0], c[3]})) << "vertex " << v;
        }
    }
    // The sample's four PS2 blocks, two of them named by two slots each.
    EXPECT_EQ(ps2Blocks.size(), 4u);
    EXPECT_EQ(ps2Slots, 6);
}

TEST(SampleWorld, ConvertedWorldHasItsReviewedDigest) {
    const Bytes converted = convertWorldInProcess(worldgen::makeSampleWorld());
    EXPECT_EQ(converted.size(), kConvertedSampleLength);
    EXPECT_EQ(test::sha256Hex(converted), kConvertedSampleSha256);
}

// The program's own path, from either kind of input to the container it saves: the container's
// payload inflates (with zlib, apart from the converter's codec) to the same world.
TEST(SampleWorld, ContainerHoldsTheSameWorldFromEitherKindOfInput) {
    const Bytes sample = worldgen::makeSampleWorld();
    const Bytes wrapped = worldgen::containerOf(sample);
    const struct {
        const char* kind;
        Bytes file;
    } inputs[] = {
        {"plain world", sample},
        {"container", wrapped},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.kind);
        // Through the library's public entry point, as other programs convert.
        const bspconvert::Conversion converted = bspconvert::convert(input.file);
        const Bytes& container = converted.container;
        ASSERT_GE(container.size(), 8u);
        EXPECT_EQ(loadU32(container.data()), fourCC("YVRK"));
        EXPECT_EQ(loadU32(container.data() + 4), kConvertedSampleLength);
        const Bytes world = test::zlibInflate(Bytes(container.begin() + 8, container.end()));
        EXPECT_EQ(world.size(), kConvertedSampleLength);
        EXPECT_EQ(test::sha256Hex(world), kConvertedSampleSha256);
        EXPECT_EQ(container.size(), kSampleContainerLength);
        EXPECT_EQ(test::sha256Hex(container), kSampleContainerSha256);
    }
}

// The saved container's bytes do not depend on the number of threads asked for.
TEST(SampleWorld, ContainerHasItsReviewedDigestWithAnyNumberOfThreads) {
    const Bytes sample = worldgen::makeSampleWorld();
    for (const unsigned threads : {0u, 1u, 2u, 3u, 8u, 256u}) {
        const bspconvert::Options options{.threads = threads, .onProgress = {}, .sink = {}};
        const bspconvert::Conversion converted = bspconvert::convert(sample, options);
        EXPECT_EQ(converted.container.size(), kSampleContainerLength) << threads << " threads";
        EXPECT_EQ(test::sha256Hex(converted.container), kSampleContainerSha256) << threads << " threads";
    }
}

}  // namespace
}  // namespace bsp
