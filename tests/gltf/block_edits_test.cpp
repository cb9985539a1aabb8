/*
 * Checks what readBlockEdits() makes of the bytes of a GLB file: a list of edits, one per node
 * that names an entry slot, holding the vertices, indices and material ids of the meshes at and
 * below that node. The first test feeds it the exporter's output for whole worlds; the others put
 * small files together with GlbBuilder. There accessors, materials and meshes come before what
 * refers to them, because the builder's calls return the index that the next call needs, while
 * nodes refer to one another by the order in which they are added. Positions and texture
 * coordinates are compared as f32 bit patterns, colours as bytes.
 */
#include "gltf/block_edits.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "gltf/glb_fixtures.h"
#include "gltf/gltf_export.h"
#include "inspect/world_inventory.h"
#include "support/errors.h"
#include "world/pc_geometry_reader.h"
#include "worldgen/random_world.h"
#include "worldgen/sample_world.h"

namespace bsp {
namespace {

using test::Bytes;
using test::GlbBuilder;
using Json = nlohmann::json;

// Comparing patterns instead of floats tells -0.0 from +0.0. An integer argument is converted to
// float first, so bits(1) is the pattern of 1.0f, 0x3F800000, and not the number 1.
std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The export of a world read back gives, for every exported block, its slot and exactly the
// vertices, indices and material ids of its PC geometry: the identity that editing relies on.
TEST(BlockEdits, ExportReadsBackAsTheBlocksHoldTheirGeometry) {
    worldgen::RandomWorldOptions options;
    // The fixed seed makes a failure repeatable.
    options.seed = 7;
    options.targetBytes = 1 << 18;
    options.ps2Blocks = 12;
    for (const Bytes& world : {worldgen::makeSampleWorld(), worldgen::makeRandomWorld(options)}) {
        const GltfExport exported = exportGltf(MemoryStream(world));
        ASSERT_GT(exported.meshes, 0u);
        // What an exported block should read back as, kept from the inventory, which walks the
        // same world without going through glTF.
        struct Block {
            std::int32_t slot;
            PcGeometry geometry;
        };
        std::vector<Block> blocks;  // those exported: decoded, with triangles, finite
        takeInventory(MemoryStream(world), [&](const InventoryBlock& block, const PcGeometry& geometry) {
            // The space after the offset is part of the prefix, so that a block is not taken for
            // left out when a longer offset begins with the same digits. A block named in leftOut
            // has no mesh in the export and must not be counted among the expected ones.
            for (const std::string& line : exported.leftOut)
                if (line.rfind("block at offset " + hexOffset(block.offset) + " ", 0) == 0) return;
            // A block may be listed under several slots; the export names it by the first, so that
            // is the one expected back.
            blocks.push_back({block.slots.front(), geometry});
        });

        const std::vector<BlockEdit> edits = readBlockEdits(exported.glb.span());
        // The two lists are compared by position below, so the sizes are asserted and not just
        // expected: a missing edit would otherwise make edits[b] read past the end. It also fixes
        // the order, since edits must come in the order in which the inventory visits the blocks.
        ASSERT_EQ(edits.size(), blocks.size());
        ASSERT_EQ(edits.size(), exported.meshes);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            const BlockEdit& edit = edits[b];
            const PcGeometry& geometry = blocks[b].geometry;
            EXPECT_EQ(edit.slot, blocks[b].slot);
            ASSERT_EQ(edit.vertices.size(), geometry.vertices.size());
            for (std::size_t v = 0; v < geometry.vertices.size(); ++v) {
                const PcVertex& vertex = geometry.vertices[v];
                EXPECT_EQ(edit.vertices[v].position, vertex.position) << v;
                EXPECT_EQ(edit.vertices[v].uv, vertex.uv) << v;
                // The PC vertex keeps its colour as blue, green, red, alpha, the edit as red,
                // green, blue, alpha, so bytes 0 and 2 change places.
                EXPECT_EQ(edit.vertices[v].colour,
                          (std::array<std::uint8_t, 4>{vertex.colour[2], vertex.colour[1], vertex.colour[0], vertex.colour[3]}))
                    << v;
            }
            // Counts primitives apart from material records, because a record without indices has
            // no primitive in the export. With index counts 6, 0, 3 the third record is compared
            // with primitive 1.
            std::size_t p = 0;
            for (const PcMaterialRecord& record : geometry.materials) {
                if (record.indexCount == 0) continue;
                ASSERT_LT(p, edit.primitives.size());
                const EditedPrimitive& primitive = edit.primitives[p++];
                EXPECT_EQ(primitive.materialId, record.materialId);
                // The record's range is taken from the block's indices without any offset. This
                // holds because the primitives of an exported block share one run of vertices that
                // starts at 0; a run for each primitive would shift the later indices.
                const std::vector<std::uint32_t> expected(geometry.indices.begin() + record.firstIndex,
                                                          geometry.indices.begin() + record.firstIndex + record.indexCount);
                EXPECT_EQ(primitive.indices, expected);
            }
            // Primitives beyond those of the records would go unnoticed in the loop, which asks
            // only whether there are enough.
            EXPECT_EQ(p, edit.primitives.size());
        }
    }
}

// A node's name decides, its mesh's only where it has none; a copy's ".001" is ignored; the slot
// is the number after a last word "slot" that fits an int32.
TEST(BlockEdits, NamesNameSlots) {
    // A node as it stands in the file and the slot it should name; without a slot, the node gives
    // no edit if it has no mesh, and an error if it has one.
    struct Case {
        Json node;
        std::optional<std::int32_t> slot;
    };
    GlbBuilder file;
    // The meshes have no primitives, so these nodes test names alone and their edits stay empty.
    const std::size_t named = file.mesh(Json::array(), "block 0x10 slot 5");
    const std::size_t unnamed = file.mesh(Json::array());
    // 2147483647 is 2^31 - 1, the largest int32, and one more is no slot. Of "slot 4.001.002" just
    // one copy suffix is dropped, which leaves "4.001", not a number. The first two cases both
    // name slot 3 and both must come back: the reader neither merges nor rejects a repeated slot.
    // "chair" has a name of its own, so the slot in its mesh's name does not count.
    const std::vector<Case> cases = {
        {{{"name", "block 0x40 slot 3"}}, 3},
        {{{"name", "block 0x40 slot 3.001"}}, 3},
        {{{"name", "slot 0"}}, 0},
        {{{"name", "slot 0012"}}, 12},
        {{{"name", "block slot 2147483647"}}, 2147483647},
        {{{"name", "block slot 2147483648"}}, std::nullopt},
        {{{"name", "timeslot 4"}}, std::nullopt},
        {{{"name", "slot 4a"}}, std::nullopt},
        {{{"name", "slot 4.001.002"}}, std::nullopt},
        {{{"name", "Slot 4"}}, std::nullopt},
        {{{"name", "slot -4"}}, std::nullopt},
        {{{"name", "slot "}}, std::nullopt},
        {{{"mesh", named}}, 5},
        {{{"name", "chair"}, {"mesh", named}}, std::nullopt},
        {{{"name", "block 0x20 slot 6"}, {"mesh", named}}, 6},
        {{{"mesh", unnamed}}, std::nullopt},
    };
    std::vector<std::int32_t> expected;
    std::vector<std::string> expectedNames;
    for (const Case& c : cases) {
        // One such node makes the reading of the whole file fail, so it cannot stand beside the
        // others.
        if (!c.slot && c.node.contains("mesh")) continue;  // a mesh without a slot is an error, tested apart
        file.node(c.node);
        if (c.slot) {
            expected.push_back(*c.slot);
            // The edit reports the name that gave the slot, which is the mesh's for a node without
            // one, and reports it whole: "block 0x40 slot 3.001" keeps its suffix.
            expectedNames.push_back(c.node.contains("name") ? c.node["name"].get<std::string>() : "block 0x10 slot 5");
        }
    }
    const std::vector<BlockEdit> edits = readBlockEdits(file.glb());
    std::vector<std::int32_t> slots;
    std::vector<std::string> names;
    for (const BlockEdit& edit : edits) {
        slots.push_back(edit.slot);
        names.push_back(edit.nodeName);
        EXPECT_TRUE(edit.vertices.empty());
        EXPECT_TRUE(edit.primitives.empty());
    }
    EXPECT_EQ(slots, expected);
    EXPECT_EQ(names, expectedNames);

    for (const Case& c : cases) {
        if (c.slot || !c.node.contains("mesh")) continue;
        // The same two meshes in the same order as above, so that the mesh index stored in the
        // case still points at the named or the unnamed one.
        GlbBuilder alone;
        alone.mesh(Json::array(), "block 0x10 slot 5");
        alone.mesh(Json::array());
        alone.node(c.node);
        try {
            readBlockEdits(alone.glb());
            // Reached only when nothing was thrown; an exception of another type passes the
            // handler and fails the test as well.
            ADD_FAILURE() << c.node.dump() << " was read";
        } catch (const ConvertError& error) {
            EXPECT_EQ(error.kind(), ErrorKind::InvalidGltf);
            EXPECT_NE(std::string(error.what()).find("neither it nor a node above it names an entry slot"), std::string::npos)
                << error.what();
        }
    }
}

// Geometry goes to the nearest node above that names a slot; the edits come in the order of their
// nodes in the node list, and each block's primitives in depth-first order.
TEST(BlockEdits, ChildrenAttachToTheNearestSlotAbove) {
    GlbBuilder file;
    const std::size_t positions = file.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::size_t m1 = file.material(1), m2 = file.material(2), m3 = file.material(3);
    const std::size_t mesh1 = file.mesh({GlbBuilder::primitive(positions, std::nullopt, m1)});
    const std::size_t mesh2 = file.mesh({GlbBuilder::primitive(positions, std::nullopt, m2)});
    const std::size_t mesh3 = file.mesh({GlbBuilder::primitive(positions, std::nullopt, m3)});
    // Children stand before their parents here on purpose: 4 holds 2, which holds 0. A reader that
    // went through the node list once, expecting parents first, would not find the slot for nodes
    // 0 and 2.
    file.node({{"name", "deep"}, {"mesh", mesh3}});                                 // 0, below 2
    file.node({{"name", "block 0x80 slot 9"}, {"children", {3}}});                  // 1
    file.node({{"name", "group"}, {"mesh", mesh2}, {"children", {0}}});             // 2, below 4
    file.node({{"name", "empty group"}});                                           // 3, below 1
    file.node({{"name", "block 0x40 slot 4"}, {"mesh", mesh1}, {"children", {2}}});  // 4
    file.node({{"name", "camera"}});                                                // 5
    const std::vector<BlockEdit> edits = readBlockEdits(file.glb());
    // Node 5 names no slot and has no mesh, so it is passed over without an error; node 1 has no
    // geometry but still gives an edit, an empty one.
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].slot, 9);  // node 1 comes before node 4
    EXPECT_TRUE(edits[0].vertices.empty());
    EXPECT_TRUE(edits[0].primitives.empty());
    EXPECT_EQ(edits[1].slot, 4);
    ASSERT_EQ(edits[1].primitives.size(), 3u);
    // The text names the node that carries the mesh, not the one that names the slot, so that a
    // message leads to the place in the file.
    EXPECT_EQ(edits[1].primitives[0].where, "node \"block 0x40 slot 4\", mesh 0, primitive 0");
    EXPECT_EQ(edits[1].primitives[1].where, "node \"group\", mesh 1, primitive 0");
    EXPECT_EQ(edits[1].primitives[2].where, "node \"deep\", mesh 2, primitive 0");
    // One run of vertices per node, even for the same accessors.
    ASSERT_EQ(edits[1].vertices.size(), 9u);
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(edits[1].primitives[p].materialId, p + 1);
        // Without an index accessor the vertices are taken in order, moved by where the node's run
        // starts: primitive 2 gets 6, 7, 8.
        const auto base = static_cast<std::uint32_t>(3 * p);
        EXPECT_EQ(edits[1].primitives[p].indices, (std::vector<std::uint32_t>{base, base + 1, base + 2}));
        EXPECT_EQ(edits[1].vertices[3 * p + 1].position, (std::array<std::uint32_t, 3>{bits(1), 0, 0}));
    }
}

// Primitives of one node with the same accessors share one run of all their vertices, referenced
// or not; other accessors get a run of their own. Strided views are read element by element.
TEST(BlockEdits, PrimitivesWithTheSameAccessorsShareTheirVertices) {
    GlbBuilder file;
    // Position and texture coordinates interleaved: 20 bytes a vertex.
    Bytes interleaved;
    const float values[4][5] = {{0, 0, 0, 0.25f, 0.5f}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {5, 5, 5, 0.75f, 0.75f}};
    // The bytes of a value go in lowest first, the little-endian order that glTF prescribes
    // whatever the host.
    for (const auto& vertex : values)
        for (const float value : vertex)
            for (int shift = 0; shift < 32; shift += 8) interleaved.push_back(static_cast<std::uint8_t>(bits(value) >> shift));
    const std::size_t view = file.view(interleaved, 20);
    const std::size_t positions = file.accessor(view, test::kF32, "VEC3", 4);
    // Written by hand because it starts inside the stride: three position floats take bytes 0 to
    // 11 of a vertex, the two coordinates bytes 12 to 19.
    Json uvAccessor = {{"bufferView", view}, {"byteOffset", 12}, {"componentType", test::kF32}, {"type", "VEC2"}, {"count", 4}};
    file.json["accessors"].push_back(uvAccessor);
    // The index of the accessor just pushed: positions is accessor 0. An accessor added before
    // this point would shift it.
    const std::size_t uvs = 1;
    // The two index lists differ in component type and order, which must not keep primitives from
    // sharing vertices: the run depends on the vertex accessors alone.
    const std::size_t first = file.integers(test::kU8, {0, 1, 2}, "SCALAR");
    const std::size_t second = file.integers(test::kU32, {2, 1, 0}, "SCALAR");
    const std::size_t otherPositions = file.floats({7, 7, 7, 8, 8, 8, 9, 9, 9}, "VEC3");
    const std::size_t m = file.material(65535);
    // The first and third primitive agree in positions and coordinates. The fourth has the same
    // positions but no coordinates, so it cannot share with them, or its vertices would take over
    // coordinates it does not have.
    const std::size_t mesh = file.mesh({GlbBuilder::primitive(positions, first, m, uvs),
                                        GlbBuilder::primitive(otherPositions, std::nullopt, m),
                                        GlbBuilder::primitive(positions, second, m, uvs),
                                        GlbBuilder::primitive(positions, first, m)});
    file.node({{"name", "block 0x40 slot 1"}, {"mesh", mesh}});
    const std::vector<BlockEdit> edits = readBlockEdits(file.glb());
    ASSERT_EQ(edits.size(), 1u);
    const BlockEdit& edit = edits[0];
    // Runs: (positions, uvs) at 0 with all 4 vertices, otherPositions at 4, (positions, none) at 7.
    ASSERT_EQ(edit.vertices.size(), 11u);
    EXPECT_EQ(edit.vertices[3].position, (std::array<std::uint32_t, 3>{bits(5), bits(5), bits(5)}));  // unreferenced
    EXPECT_EQ(edit.vertices[3].uv, (std::array<std::uint32_t, 2>{bits(0.75f), bits(0.75f)}));
    EXPECT_EQ(edit.vertices[0].uv, (std::array<std::uint32_t, 2>{bits(0.25f), bits(0.5f)}));
    EXPECT_EQ(edit.vertices[5].position, (std::array<std::uint32_t, 3>{bits(8), bits(8), bits(8)}));
    EXPECT_EQ(edit.vertices[8].uv, kDefaultUv);
    EXPECT_EQ(edit.vertices[8].position, (std::array<std::uint32_t, 3>{bits(1), 0, 0}));
    EXPECT_EQ(edit.vertices[8].colour, kDefaultColour);
    ASSERT_EQ(edit.primitives.size(), 4u);
    // Indices are those of the file plus the start of the run: 0 for the first and third
    // primitive, 4 for the second, 7 for the fourth.
    EXPECT_EQ(edit.primitives[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(edit.primitives[1].indices, (std::vector<std::uint32_t>{4, 5, 6}));
    EXPECT_EQ(edit.primitives[2].indices, (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(edit.primitives[3].indices, (std::vector<std::uint32_t>{7, 8, 9}));
    EXPECT_EQ(edit.primitives[3].materialId, 65535);
}

// The transforms of the node and those above it, composed in double, rounded once to f32; without
// any transform the bits pass as they are (an identity would make -0.0 +0.0).
TEST(BlockEdits, TransformsApplyFromTheRootDown) {
    struct Case {
        const char* name;
        Json parent;  // the members of the transform of the node above
        Json child;   // and of the node with the mesh
        std::array<float, 3> expected;  // of the vertex (1, 1, -0.0)
    };
    // Both the sine and the cosine of 45 degrees, so the quaternion (0, 0, half, half) turns by 90
    // degrees about z and takes (x, y) to (-y, x).
    const double half = std::sqrt(0.5);
    // Within a node the scale comes first, then the rotation, then the translation: (1, 1) becomes
    // (2, 2), then (-2, 2), then (-1, 4). Between nodes the child's transform comes first: moved
    // to (2, 1), then turned by the parent to (-1, 2); the other way round would give (0, 1).
    const std::vector<Case> cases = {
        {"none", Json::object(), Json::object(), {1, 1, -0.0f}},
        {"identity translation", Json::object(), {{"translation", {0, 0, 0}}}, {1, 1, 0.0f}},
        {"column-major matrix above, scale below",
         {{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}}}, {{"scale", {2, 3, 4}}}, {12, 23, 30}},
        {"translation, rotation about z, scale", Json::object(),
         {{"translation", {1, 2, 3}}, {"rotation", {0, 0, half, half}}, {"scale", {2, 2, 2}}}, {-1, 4, 3}},
        {"rotation above, translation below", {{"rotation", {0, 0, half, half}}}, {{"translation", {1, 0, 0}}}, {-1, 2, 0}},
        {"scale of a third", Json::object(), {{"scale", {1.0 / 3.0, 1, 1}}}, {static_cast<float>(1.0 / 3.0), 1, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlbBuilder file;
        // Vertex 0 has the pattern 0x80000000 as its z, the one value that shows whether a
        // transform was applied at all.
        const std::size_t positions = file.f32Bits({bits(1), bits(1), bits(-0.0f), 0, 0, 0, 0, 0, 0}, "VEC3");
        const std::size_t mesh = file.mesh({GlbBuilder::primitive(positions, std::nullopt, file.material(0))});
        Json parent = c.parent;
        // The slot is on the node above, which becomes node 0, and the mesh on node 1; the parent
        // must be added first for its child index to be right.
        parent["name"] = "block 0x40 slot 2";
        parent["children"] = {1};
        file.node(parent);
        Json child = c.child;
        child["mesh"] = mesh;
        file.node(child);
        const std::vector<BlockEdit> edits = readBlockEdits(file.glb());
        ASSERT_EQ(edits.size(), 1u);
        ASSERT_EQ(edits[0].vertices.size(), 3u);
        EXPECT_EQ(edits[0].vertices[0].position,
                  (std::array<std::uint32_t, 3>{bits(c.expected[0]), bits(c.expected[1]), bits(c.expected[2])}));
    }
}

// A chain of 100000 nodes, each a child of the one before and moved by 1 along x, is walked without
// recursion, its translations composed from the root down.
TEST(BlockEdits, LongChainOfNodesIsRead) {
    constexpr std::size_t kChain = 100000;
    GlbBuilder file;
    const std::size_t positions = file.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::size_t mesh = file.mesh({GlbBuilder::primitive(positions, std::nullopt, file.material(0))});
    // The root names the slot and is not moved itself, so 99999 translations add up along the
    // chain.
    file.node({{"name", "block 0x40 slot 2"}, {"children", {1}}});
    for (std::size_t n = 1; n < kChain; ++n) {
        Json node = {{"translation", {1, 0, 0}}};
        // The last node ends the chain and carries the only mesh, so its vertices pass through all
        // the transforms.
        if (n + 1 < kChain) node["children"] = {n + 1};
        else node["mesh"] = mesh;
        file.node(node);
    }
    const std::vector<BlockEdit> edits = readBlockEdits(file.glb());
    ASSERT_EQ(edits.size(), 1u);
    ASSERT_EQ(edits[0].vertices.size(), 3u);
    // Vertex 1 starts at x = 1 and is moved by 99999, which makes 100000; f32 holds whole numbers
    // of this size exactly, so the comparison of bits allows no rounding error.
    EXPECT_EQ(edits[0].vertices[1].position, (std::array<std::uint32_t, 3>{bits(kChain), 0, 0}));
    // A node without a name is called by its index.
    EXPECT_EQ(edits[0].primitives.at(0).where, "node " + std::to_string(kChain - 1) + ", mesh 0, primitive 0");
}

// Colours: normalized u8 exact, u16 rounded to the nearest of 255, float clamped and rounded; VEC3
// gets alpha 255. Texture coordinates as normalized u8 and u16.
TEST(BlockEdits, ColoursAndTextureCoordinatesConvert) {
    struct Case {
        const char* name;
        int componentType;
        const char* type;
        std::vector<std::uint32_t> values;  // of one vertex; floats as bits
        std::array<std::uint8_t, 4> expected;
    };
    // A u16 value is divided by 257, since 65535 is 255 times 257: 385 gives 1.498 and so 1, 386
    // gives 1.502 and so 2. Floats are multiplied by 255 after clamping: 0.5 gives 127.5, rounded
    // up to 128, and 0.002 gives 0.51 and so 1. NaN becomes 0.
    const std::vector<Case> cases = {
        {"u8 VEC4", test::kU8, "VEC4", {0, 1, 254, 255}, {0, 1, 254, 255}},
        {"u8 VEC3", test::kU8, "VEC3", {10, 20, 30}, {10, 20, 30, 255}},
        {"u16 VEC4", test::kU16, "VEC4", {385, 386, 65535, 32896}, {1, 2, 255, 128}},
        {"u16 VEC3", test::kU16, "VEC3", {0, 257, 65534}, {0, 1, 255, 255}},
        {"float VEC4", test::kF32, "VEC4", {bits(-0.5f), bits(0.2f), bits(1.5f), bits(0.5f)}, {0, 51, 255, 128}},
        {"float VEC3 NaN", test::kF32, "VEC3", {0x7FC00000, bits(1.0f), bits(0.002f)}, {0, 255, 1, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlbBuilder file;
        const std::size_t positions = file.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        std::vector<std::uint32_t> values;
        // All three vertices get the same colour, but the last one is checked, so a wrong step
        // from element to element shows up too.
        for (int v = 0; v < 3; ++v) values.insert(values.end(), c.values.begin(), c.values.end());
        // Floats go in as their bit patterns, and normalized is left off for them: glTF uses that
        // flag for integer components.
        const std::size_t colours = file.integers(c.componentType, values, c.type, c.componentType != test::kF32);
        const std::size_t uvs = c.componentType == test::kF32
                                    ? file.floats({0, 0, 0, 0, 0, 0}, "VEC2")
                                    : file.integers(c.componentType, {0, 0, 0, 0, 255, 65535}, "VEC2", true);
        const std::size_t mesh = file.mesh({GlbBuilder::primitive(positions, std::nullopt, file.material(0), uvs, colours)});
        file.node({{"name", "block 0x40 slot 2"}, {"mesh", mesh}});
        const std::vector<BlockEdit> edits = readBlockEdits(file.glb());
        ASSERT_EQ(edits.at(0).vertices.size(), 3u);
        EXPECT_EQ(edits[0].vertices[2].colour, c.expected);
        // The texture coordinates of vertex 2: (255, 255) as u8 (65535 cut to a byte), (255, 65535) as u16.
        if (c.componentType == test::kU8) {
            EXPECT_EQ(edits[0].vertices[2].uv, (std::array<std::uint32_t, 2>{bits(1), bits(1)}));
        } else if (c.componentType == test::kU16) {
            EXPECT_EQ(edits[0].vertices[2].uv, (std::array<std::uint32_t, 2>{bits(255.0f / 65535.0f), bits(1)}));
        }
    }
}

// A buffer in a data: URI, base64, is read like the BIN chunk.
TEST(BlockEdits, DataUriBufferIsRead) {
    GlbBuilder file;
    const std::size_t positions = file.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
    const std::size_t mesh = file.mesh({GlbBuilder::primitive(positions, std::nullopt, file.material(4))});
    file.node({{"name", "block 0x40 slot 2"}, {"mesh", mesh}});
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    // Three bytes become four characters of six bits each. The nine floats are 36 bytes, so 48
    // characters come out and no padding is needed.
    for (std::size_t i = 0; i < file.bin.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{file.bin[i]} << 16) | (std::uint32_t{file.bin[i + 1]} << 8) | file.bin[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) base64 += alphabet[(group >> shift) & 63];
    }
    // A fixture whose length is no multiple of 3 would need padding characters, which this encoder
    // does not write.
    ASSERT_EQ(file.bin.size() % 3, 0u);
    Json json = file.json;
    json["buffers"] = Json::array({{{"byteLength", file.bin.size()}, {"uri", "data:application/octet-stream;base64," + base64}}});
    // The file is made with an empty BIN chunk argument, so the positions can come from nowhere
    // but the URI.
    const std::vector<BlockEdit> edits = readBlockEdits(test::glbFile(json.dump(), {}));
    ASSERT_EQ(edits.at(0).vertices.size(), 3u);
    EXPECT_EQ(edits[0].vertices[2].position, (std::array<std::uint32_t, 3>{0, bits(1), 0}));
    EXPECT_EQ(edits[0].primitives.at(0).materialId, 4);
}

}  // namespace
}  // namespace bsp
