/*
 * Checks the binary glTF that exportGltf makes from a world, by parsing it again and comparing it
 * with what the PC conversion decodes from the same world. The worlds are built in memory: either
 * the sample world, or a GeneratedWorld whose blocks are appended first, then a record for each
 * block's offset, then the table of those records. exported() joins export and parse for the tests
 * that need the parsed result, while the tests of the counts and of the JSON text call exportGltf
 * themselves. Floats in the binary part are compared as 32-bit words, the bounds in the JSON as
 * numbers.
 */
#include "gltf/gltf_export.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <set>

#include "common/layout_world.h"
#include "inspect/inspect_fixtures.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "world/pc_geometry.h"
#include "world/section_mesh.h"
#include "worldgen/sample_world.h"
#include "worldgen/world_builder.h"

namespace bsp {
namespace {

using test::Bytes;

// The list of blocks left out is copied to the caller only when a pointer is given; with the
// default null it is dropped, so a test that expects omissions has to pass one.
test::Glb exported(const Bytes& world, std::vector<std::string>* leftOut = nullptr) {
    const GltfExport result = exportGltf(MemoryStream(world));
    if (leftOut) *leftOut = result.leftOut;
    return test::parseGlb(Bytes(result.glb.span().begin(), result.glb.span().end()));
}

// Gives the number that the bits stand for, needed where values are ordered for min and max;
// equality is tested on the bits themselves. memcpy avoids reading an integer through a float
// pointer.
float f32(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Every mesh holds, bit for bit, what the conversion writes into the PC block it comes from.
TEST(GltfExport, SampleWorldHoldsTheConvertedGeometry) {
    const Bytes world = worldgen::makeSampleWorld();
    // The comparison below pairs mesh m with converted[m], so it also requires the export to keep
    // the order of the decoded blocks.
    const std::vector<PcGeometry> converted = test::decodedBlocks(test::convertedWorld(world));
    const test::Glb glb = exported(world);
    const auto& json = glb.json;

    EXPECT_EQ(json.at("asset").at("version"), "2.0");
    ASSERT_EQ(json.at("meshes").size(), converted.size());
    ASSERT_EQ(json.at("nodes").size(), converted.size());
    // The literal list fixes the sample world at four exported blocks, all of them roots of the
    // default scene.
    EXPECT_EQ(json.at("scenes").at(json.at("scene").get<std::size_t>()).at("nodes"),
              (nlohmann::json{0, 1, 2, 3}));
    EXPECT_EQ(json.at("meshes").at(1).at("name"), json.at("nodes").at(1).at("name"));
    EXPECT_EQ(json.at("buffers").at(0).at("byteLength"), glb.bin.size());

    // Gathered over all the meshes, because blocks that use the same id must share one glTF
    // material.
    std::set<std::uint16_t> materialIds;
    for (std::size_t m = 0; m < converted.size(); ++m) {
        SCOPED_TRACE("mesh " + std::to_string(m));
        const PcGeometry& block = converted[m];
        const auto& mesh = json.at("meshes").at(m);
        EXPECT_EQ(json.at("nodes").at(m).at("mesh"), m);
        // The positions are the PC block's own words, so a transform on the node would show the
        // block somewhere else.
        EXPECT_FALSE(json.at("nodes").at(m).contains("matrix"));

        // A record without indices gives no primitive, so primitive p belongs to the p-th record
        // that has triangles and not to record p. With index counts 6, 0, 3, primitive 1 is record
        // 2.
        std::vector<const PcMaterialRecord*> withTriangles;
        for (const PcMaterialRecord& record : block.materials)
            if (record.indexCount > 0) withTriangles.push_back(&record);
        ASSERT_EQ(mesh.at("primitives").size(), withTriangles.size());
        const auto& attributes = mesh.at("primitives").at(0).at("attributes");
        // Read as words so that the comparison is by bits: as floats, -0.0 would equal 0.0 and a
        // NaN would differ from itself.
        const auto positions = glb.u32s(attributes.at("POSITION"));
        const auto uvs = glb.u32s(attributes.at("TEXCOORD_0"));
        const Bytes colours = glb.accessorBytes(attributes.at("COLOR_0"));
        EXPECT_EQ(json.at("accessors").at(attributes.at("COLOR_0").get<std::size_t>()).at("normalized"), true);
        ASSERT_EQ(positions.size(), 3 * block.vertices.size());
        ASSERT_EQ(uvs.size(), 2 * block.vertices.size());
        ASSERT_EQ(colours.size(), 4 * block.vertices.size());
        std::array<float, 3> min{}, max{};
        for (std::size_t v = 0; v < block.vertices.size(); ++v) {
            const PcVertex& vertex = block.vertices[v];
            for (std::size_t i = 0; i < 3; ++i) {
                EXPECT_EQ(positions[3 * v + i], vertex.position[i]) << v;
                const float value = f32(vertex.position[i]);
                // The first vertex seeds both bounds. Starting from the zeros of the arrays would
                // be wrong for a block away from the origin: x values 5 and 7 would give a minimum
                // of 0.
                min[i] = v == 0 ? value : std::min(min[i], value);
                max[i] = v == 0 ? value : std::max(max[i], value);
            }
            EXPECT_EQ(uvs[2 * v], vertex.uv[0]);
            EXPECT_EQ(uvs[2 * v + 1], vertex.uv[1]);
            // The PS2 byte order: the PC vertex's bytes 22, 21, 20, 23.
            EXPECT_EQ((Bytes{colours[4 * v], colours[4 * v + 1], colours[4 * v + 2], colours[4 * v + 3]}),
                      (Bytes{vertex.colour[2], vertex.colour[1], vertex.colour[0], vertex.colour[3]}));
        }
        const auto& positionAccessor = json.at("accessors").at(attributes.at("POSITION").get<std::size_t>());
        for (std::size_t i = 0; i < 3; ++i) {
            // A float converts to double without loss, so exact equality here demands that the
            // JSON number reads back as precisely the stored f32.
            EXPECT_EQ(positionAccessor.at("min").at(i).get<double>(), static_cast<double>(min[i]));
            EXPECT_EQ(positionAccessor.at("max").at(i).get<double>(), static_cast<double>(max[i]));
        }

        for (std::size_t p = 0; p < withTriangles.size(); ++p) {
            const auto& primitive = mesh.at("primitives").at(p);
            // Mode 4 is a plain triangle list in glTF, so three indices make one triangle and no
            // strip is left in the output.
            EXPECT_EQ(primitive.at("mode"), 4);
            // The primitives of a mesh share one set of vertex accessors, which is why the block's
            // indices can be written without rebasing them for each material.
            EXPECT_EQ(primitive.at("attributes"), attributes);
            const PcMaterialRecord& record = *withTriangles[p];
            // A record claims a run of the block's index list: firstIndex 6 with indexCount 3
            // takes entries 6, 7 and 8.
            const std::vector<std::uint32_t> expected(block.indices.begin() + record.firstIndex,
                                                      block.indices.begin() + record.firstIndex + record.indexCount);
            EXPECT_EQ(glb.indices(primitive.at("indices")), expected);
            const auto& material = json.at("materials").at(primitive.at("material").get<std::size_t>());
            EXPECT_EQ(material.at("name"), "material " + std::to_string(record.materialId));
            EXPECT_EQ(material.at("doubleSided"), true);
            materialIds.insert(record.materialId);
        }
    }
    EXPECT_EQ(json.at("materials").size(), materialIds.size());  // one per distinct id
}

TEST(GltfExport, WorldWithoutGeometryGivesAnEmptyScene) {
    worldgen::GeneratedWorld image;
    const std::uint32_t slots[] = {image.appendRecord(image.append(test::otherBlock()))};
    image.appendTable(slots);
    // The first world has a block that is not geometry, the second has no block or table at all;
    // both have to give the same empty scene.
    for (const Bytes& world : {image.bytes, worldgen::GeneratedWorld().bytes}) {
        const test::Glb glb = exported(world);
        EXPECT_TRUE(glb.bin.empty());
        // glTF does not allow empty arrays, so the scene has no node list and the keys for meshes
        // and buffers are absent instead of empty.
        EXPECT_EQ(glb.json.at("scenes"), nlohmann::json::parse("[{}]"));
        EXPECT_FALSE(glb.json.contains("meshes"));
        EXPECT_FALSE(glb.json.contains("buffers"));
    }
}

// One good block stands among five that fail for different reasons, to show that a failure costs
// only its own block.
TEST(GltfExport, BlocksThatCannotBeShownAreLeftOutAndNamed) {
    worldgen::GeneratedWorld image;
    const std::uint32_t good = image.append(test::stripBlock(3, {6}));
    worldgen::Ps2BlockSpec infinite = test::stripBlockSpec(4, {5});
    infinite.positionOffsetBits[1] = 0x7F800000;  // +infinity passes the arithmetic
    const std::uint32_t infinitePosition = image.append(worldgen::buildPs2Block(infinite));
    worldgen::Ps2BlockSpec nanUv = test::stripBlockSpec(5, {5});
    // NaN survives multiplication, so the v coordinate is NaN from vertex 0 on, the vertex that
    // the message names.
    nanUv.materials[0].vScaleBits = 0x7FC00001;  // a quiet NaN
    const std::uint32_t nanTexture = image.append(worldgen::buildPs2Block(nanUv));
    // A strip of n vertices has n - 2 triangles, so a strip of 2 is a block with vertices and no
    // triangles.
    const std::uint32_t noTriangles = image.append(test::pcFormOf(test::stripBlock(6, {2})));
    worldgen::Ps2BlockSpec negative = test::stripBlockSpec(7, {5});
    // The negative count makes the decoding of the block fail, unlike the other blocks here, which
    // decode and are turned down afterwards.
    negative.materials[0].packets[0].countOverride = -1;
    const std::uint32_t bad = image.append(worldgen::buildPs2Block(negative));
    // Triangles in the index list that no material takes.
    Bytes unclaimed = test::pcFormOf(test::stripBlock(8, {5}));
    // This u16 is the index count of the first material record. Zero leaves the index list full
    // while no record claims any of it.
    storeU16(unclaimed.data() + kPcHeaderBytes + 24, 0);
    const std::uint32_t noMaterialTriangles = image.append(unclaimed);
    // The place in this list is the slot number, and it differs on purpose from the order in which
    // the blocks were appended. The reports below come in the appending order, with slots 3, 2, 1,
    // 0, 5, so sorting by slot would fail the test.
    const std::uint32_t slots[] = {image.appendRecord(bad),          image.appendRecord(noTriangles),
                                   image.appendRecord(nanTexture),   image.appendRecord(infinitePosition),
                                   image.appendRecord(good),         image.appendRecord(noMaterialTriangles)};
    image.appendTable(slots);

    std::vector<std::string> leftOut;
    const test::Glb glb = exported(image.bytes, &leftOut);
    ASSERT_EQ(glb.json.at("meshes").size(), 1u);
    EXPECT_EQ(glb.json.at("meshes").at(0).at("name"), "block " + hexOffset(good) + " slot 4");
    const std::vector<std::string> expected = {
        "block at offset " + hexOffset(infinitePosition) + " (entry slot 3): vertex 0 has a position that is not finite",
        "block at offset " + hexOffset(nanTexture) + " (entry slot 2): vertex 0 has a texture coordinate that is not finite",
        "block at offset " + hexOffset(noTriangles) + " (entry slot 1): it has no triangles",
    };
    ASSERT_EQ(leftOut.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(leftOut.begin(), leftOut.begin() + 3), expected);
    // rfind with position 0 can match only at the start, which makes it a prefix test. The rest of
    // the message is the decoder's own and is left open.
    EXPECT_EQ(leftOut[3].rfind("block at offset " + hexOffset(bad) + " (entry slot 0): material 0: ", 0), 0u)
        << leftOut[3];
    EXPECT_EQ(leftOut[4], "block at offset " + hexOffset(noMaterialTriangles) +
                              " (entry slot 5): none of its materials has triangles");
}

// The triangles counted are those exported: the ones that the materials take.
TEST(GltfExport, CountsTheTrianglesThatTheMaterialsTake) {
    worldgen::GeneratedWorld image;
    Bytes halfClaimed = test::pcFormOf(test::stripBlock(9, {6}));  // a strip of 6: 4 triangles
    storeU16(halfClaimed.data() + kPcHeaderBytes + 24, 6);         // its one material takes 2
    const std::uint32_t slots[] = {image.appendRecord(image.append(halfClaimed))};
    image.appendTable(slots);
    const GltfExport result = exportGltf(MemoryStream(image.bytes));
    EXPECT_EQ(result.meshes, 1u);
    EXPECT_EQ(result.triangles, 2u);
    const test::Glb glb = test::parseGlb(Bytes(result.glb.span().begin(), result.glb.span().end()));
    const auto& primitive = glb.json.at("meshes").at(0).at("primitives").at(0);
    // The accessor counts indices, not triangles: 2 triangles of 3 indices give 6, where the whole
    // strip would give 12.
    EXPECT_EQ(glb.json.at("accessors").at(primitive.at("indices").get<std::size_t>()).at("count"), 6);
}

// u16 index 65535 would be the primitive restart value: such a block gets u32 indices.
TEST(GltfExport, BlockNamingVertex65535HasWideIndices) {
    SectionMesh mesh;
    mesh.reset(2);
    mesh.materials[0] = {.materialId = 1, .triangleCount = 1};
    mesh.materials[1] = {.materialId = 2, .triangleCount = 1};
    // With 65536 vertices the highest index is 65535, the largest a u16 can hold and the one value
    // that needs the wider type.
    mesh.vertexTotal = 65536;
    mesh.triangleTotal = 2;
    mesh.triangles[0] = {0, 65535, 1};
    mesh.triangles[1] = {2, 1, 0};
    // 0x3F800000 is 1.0f, a scale that leaves the positions unchanged on each axis.
    mesh.header.positionScale = {0x3F800000, 0x3F800000, 0x3F800000};
    for (std::size_t v = 0; v < 65536; ++v) {
        // The cast wraps above 32767, so vertex 40000 gets x = -25536; the vertices still have
        // distinct positions.
        mesh.positions[v] = {static_cast<std::int16_t>(v), 0, 0};
        mesh.uvs[v] = {};
    }
    const MemoryStream pc = test::pcBlockOf(mesh);
    worldgen::GeneratedWorld image;
    const std::uint32_t slots[] = {image.appendRecord(image.append(pc.bytes()))};
    image.appendTable(slots);

    const test::Glb glb = exported(image.bytes);
    const auto& primitives = glb.json.at("meshes").at(0).at("primitives");
    EXPECT_EQ(glb.indices(primitives.at(0).at("indices")), (std::vector<std::uint32_t>{0, 65535, 1}));
    EXPECT_EQ(glb.indices(primitives.at(1).at("indices")), (std::vector<std::uint32_t>{2, 1, 0}));
    // 5125 is glTF's UNSIGNED_INT. The indices alone would not show the width, since glb.indices
    // gives u32 values here in either case.
    EXPECT_EQ(glb.json.at("accessors").at(primitives.at(0).at("indices").get<std::size_t>()).at("componentType"), 5125);
}

// The JSON text again from its parse: compact, keys in their order, strings as nlohmann-json dumps
// them, and numbers with a fraction or an exponent as std::to_chars(double) writes them.
std::string rewritten(const nlohmann::ordered_json& json) {
    // Whole numbers do not come this way: 2.0 is written as "2", which parses as an integer and
    // goes through dump() below.
    if (json.is_number_float()) {
        char buffer[32];
        // to_chars writes no terminating zero, so the string ends at the pointer it returns. The
        // shortest form of a double takes at most 24 characters, which fits the buffer.
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, json.get<double>()).ptr);
    }
    if (!json.is_structured()) return json.dump();
    std::string text(1, json.is_object() ? '{' : '[');
    // For an array, items() gives the position as the key, so the key is written for objects only.
    // A text longer than its opening bracket already has an element, hence the comma.
    for (const auto& [key, value] : json.items()) {
        if (text.size() > 1) text += ',';
        if (json.is_object()) {
            text += nlohmann::json(key).dump();
            text += ':';
        }
        text += rewritten(value);
    }
    text += json.is_object() ? '}' : ']';
    return text;
}

// The JSON chunk is compact and its coordinates are the shortest forms of the f32 values as doubles.
TEST(GltfExport, JsonChunkIsCompactWithShortestNumbers) {
    const GltfExport result = exportGltf(MemoryStream(worldgen::makeSampleWorld()));
    const Bytes glb(result.glb.span().begin(), result.glb.span().end());
    ASSERT_GE(glb.size(), 20u);
    // A .glb starts with a 12-byte header, then the first chunk's length at byte 12 and its type
    // at byte 16, so the JSON text begins at byte 20.
    std::string chunk(glb.begin() + 20, glb.begin() + 20 + loadU32(glb.data() + 12));
    while (!chunk.empty() && chunk.back() == ' ') chunk.pop_back();  // the chunk's padding
    // The ordered type is needed here: the plain json type sorts its keys, and the rewritten text
    // would then differ from the chunk in order alone.
    const auto json = nlohmann::ordered_json::parse(chunk);
    EXPECT_EQ(chunk, rewritten(json));
    std::size_t fractions = 0;  // the test reaches coordinates that are not whole numbers
    for (const auto& accessor : json.at("accessors"))
        for (const char* bound : {"min", "max"})
            if (accessor.contains(bound))
                for (const auto& value : accessor.at(bound)) fractions += value.is_number_float() ? 1u : 0u;
    EXPECT_GT(fractions, 0u);
}

}  // namespace
}  // namespace bsp
