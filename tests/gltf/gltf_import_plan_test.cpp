// The import planned before the conversion and built when the conversion reaches each block: the
// length planned from an edit's counts is the length of the block built from its geometry, the
// layout fails where the build fails and with the same error, and the replacements of a .glb,
// built one by one from the file alone (its JSON released), fill exactly the lengths planned.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "gltf/block_builder.h"
#include "gltf/block_edits.h"
#include "gltf/gltf_export.h"
#include "gltf/gltf_import.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "world/pc_geometry.h"
#include "world/pc_geometry_reader.h"
#include "worldgen/random_world.h"
#include "worldgen/sample_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An edit of `vertices` vertices and one primitive per (material id, triangle count) given.
BlockEdit editOf(std::size_t vertices, const std::vector<std::pair<std::uint16_t, std::size_t>>& primitives) {
    BlockEdit edit;
    edit.slot = 3;
    edit.nodeName = "block 0x40 slot 3";
    edit.vertices.resize(vertices);
    // The first position word is the vertex's own number, so no two vertices of an edit share a
    // position.
    for (std::size_t v = 0; v < vertices; ++v) edit.vertices[v].position = {static_cast<std::uint32_t>(v), 1, 2};
    for (std::size_t p = 0; p < primitives.size(); ++p) {
        EditedPrimitive& primitive = edit.primitives.emplace_back();
        primitive.where = "node \"block 0x40 slot 3\", mesh 0, primitive " + std::to_string(p);
        primitive.materialId = primitives[p].first;
        // Indices cycle through the vertices and so stay in range: 13 vertices and 5 triangles
        // give 15 indices, 0 to 12 and then 0 and 1. Without vertices the index is 0, because a
        // remainder by zero is undefined.
        for (std::size_t i = 0; i < 3 * primitives[p].second; ++i)
            primitive.indices.push_back(vertices == 0 ? 0 : static_cast<std::uint32_t>(i % vertices));
    }
    return edit;
}

ReplacedBlockShape shapeOf(const std::vector<ReplacedBlockShape::Material>& materials) {
    ReplacedBlockShape shape;
    // All shapes get the same four bounds words, so the cases differ only in their edits and
    // material records.
    shape.boundsWords = {1, 2, 3, 4};
    shape.materials = materials;
    return shape;
}

// The message of the InvalidGltf error that `work` fails with, or "" when it does not fail.
template <typename Work>
std::string failureOf(Work work) {
    // Only a ConvertError is caught; another exception leaves this function and fails the running
    // test. An unexpected kind is recorded as a failure, yet the message is still returned for
    // comparison.
    try {
        work();
    } catch (const ConvertError& error) {
        EXPECT_EQ(error.kind(), ErrorKind::InvalidGltf);
        return error.what();
    }
    return "";
}

TEST(GltfImportPlan, LayoutFromTheCountsIsTheBuiltBlocks) {
    struct Case {
        const char* what;
        BlockEdit edit;
        ReplacedBlockShape shape;
    };
    // The large cases sit at the limits. 21845 triangles are 65535 indices, so the record behind
    // them in the last case starts at index 65535 and is still accepted; 65536 vertices are
    // accepted too, while the next test has 65537 refused.
    const std::vector<Case> cases = {
        {"no geometry, no records", editOf(0, {}), shapeOf({})},
        {"no geometry, records kept empty", editOf(0, {}), shapeOf({{5, true}, {6, false}})},
        {"one triangle into a new record", editOf(3, {{7, 1}}), shapeOf({})},
        {"records reused, then a new one", editOf(40, {{5, 2}, {5, 3}, {5, 1}, {9, 4}}),
         shapeOf({{5, false}, {5, true}, {9, true}})},
        {"vertices not a multiple of eight", editOf(13, {{1, 5}}), shapeOf({{1, true}, {2, true}})},
        {"the most vertices", editOf(65536, {{2, 21845}}), shapeOf({{2, true}})},
        {"the most indices of one record, and a record behind them", editOf(300, {{1, 21845}, {2, 1}}),
         shapeOf({{1, true}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The layout is given the outline of the edit and the build the edit itself, with the same
        // shape for both, so a rule changed in one of them alone shows up as a difference here.
        const PcBlockLayout layout = layOutPcBlock(outlineOf(c.edit), c.shape);
        const PcGeometry built = buildPcGeometry(c.edit, c.shape);
        EXPECT_EQ(layout.length, pcBlockLength(built));
        EXPECT_EQ(layout.indexCount, built.indices.size());
        // The loop below indexes both lists by r, so the test must stop here if their sizes
        // differ.
        ASSERT_EQ(layout.materials.size(), built.materials.size());
        for (std::size_t r = 0; r < built.materials.size(); ++r) {
            EXPECT_EQ(layout.materials[r].materialId, built.materials[r].materialId) << r;
            EXPECT_EQ(layout.materials[r].indexCount, built.materials[r].indexCount) << r;
            EXPECT_EQ(layout.materials[r].firstIndex, built.materials[r].firstIndex) << r;
        }
    }
}

TEST(GltfImportPlan, LayoutFailsWhereTheBuildFailsWithTheSameError) {
    struct Case {
        const char* what;
        BlockEdit edit;
        const char* part;  // of the message
    };
    // One step past each limit: 21846 triangles are 65538 indices in a single record. In the last
    // case the first record ends at 65535 and the second adds 3, so the third would start at
    // 65538.
    const std::vector<Case> cases = {
        {"a vertex too many", editOf(65537, {{1, 1}}), "65,537 vertices, more than a block can hold"},
        {"too many indices in one record", editOf(9, {{1, 21846}}), "65,538 indices (21,846 triangles)"},
        {"a record that starts too far", editOf(9, {{1, 21845}, {2, 1}, {3, 1}}), "would start at index 65,538"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplacedBlockShape shape = shapeOf({{1, true}});
        const std::string planned = failureOf([&] { layOutPcBlock(outlineOf(c.edit), shape); });
        // The expected wording is checked before the two messages are compared, because two empty
        // strings, from a layout and a build that both succeed, would be equal as well.
        EXPECT_NE(planned.find(c.part), std::string::npos) << planned;
        EXPECT_EQ(planned, failureOf([&] { buildPcGeometry(c.edit, shape); }));
    }
}

// The .glb's own JSON with every third node moved and every fifth scaled, so that the blocks are
// built through transforms.
Bytes moved(const Bytes& glb) {
    // A .glb starts with a 12-byte header, then the JSON chunk's length at byte 12, its type at 16
    // and its text from 20.
    const std::uint32_t jsonLength = loadU32(glb.data() + 12);
    nlohmann::json json = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
    std::size_t k = 0;
    for (nlohmann::json& node : json["nodes"]) {
        // k counts only nodes that carry a mesh. Mesh node 0 is moved, node 1 is scaled, and node
        // 6 gets both; the last translation component shrinks with k, so the moved nodes don't
        // share an offset.
        if (!node.contains("mesh")) continue;
        if (k % 3 == 0) node["translation"] = {1.5, -2.25, 1000.0 / static_cast<double>(k + 1)};
        if (k % 5 == 1) node["scale"] = {2, 0.5, 3};
        ++k;
    }
    std::string text = json.dump();
    // Chunks must end on a 4-byte boundary, and JSON is padded with spaces. A text of 13 bytes
    // gets 3; the outer remainder turns 4 into 0 for a text that already fits.
    text.append((4 - text.size() % 4) % 4, ' ');
    // Everything behind the JSON is carried over byte for byte, chunk header included. Buffer
    // views count from the start of the binary data, so they stay valid although the JSON changed
    // its length.
    const std::size_t binBytes = glb.size() - 20 - jsonLength;
    Bytes file(20 + text.size() + binBytes);
    storeU32(file.data(), 0x46546C67);
    storeU32(file.data() + 4, 2);
    storeU32(file.data() + 8, static_cast<std::uint32_t>(file.size()));
    storeU32(file.data() + 12, static_cast<std::uint32_t>(text.size()));
    storeU32(file.data() + 16, 0x4E4F534A);
    std::copy(text.begin(), text.end(), file.begin() + 20);
    std::copy(glb.end() - static_cast<std::ptrdiff_t>(binBytes), glb.end(),
              file.begin() + static_cast<std::ptrdiff_t>(20 + text.size()));
    return file;
}

TEST(GltfImportPlan, EachReplacementFillsItsPlannedLengthWithTheEditedBlock) {
    std::vector<Bytes> worlds = {worldgen::makeSampleWorld()};
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        worldgen::RandomWorldOptions options;
        options.seed = seed;
        options.targetBytes = 1 << 18;
        options.ps2Blocks = 6 + seed;
        worlds.push_back(worldgen::makeRandomWorld(options));
    }
    // Counts the blocks checked over all worlds, since the loops below would also pass if no
    // export held a single block.
    int built = 0;
    for (std::size_t w = 0; w < worlds.size(); ++w) {
        const MemoryStream world(worlds[w]);
        const GltfExport exportedFile = exportGltf(world);
        const Bytes exported(exportedFile.glb.span().begin(), exportedFile.glb.span().end());
        for (const auto& [how, glb] : {std::pair<std::string, Bytes>{"", exported}, {", moved", moved(exported)}}) {
            const std::string what = "world " + std::to_string(w) + how;
            SectionMesh mesh;
            const GltfImport import = prepareGltfImport(world, glb, mesh);
            // The edits are read from the same file a second time, apart from the import, to serve
            // as the reference for what the replacements must contain.
            const std::vector<BlockEdit> edits = readBlockEdits(glb);
            ASSERT_EQ(import.replacements.size(), edits.size()) << what;
            ASSERT_EQ(import.replaced.size(), edits.size()) << what;
            for (const bspconvert::ReplacedBlock& replaced : import.replaced) {
                const BlockReplacement& replacement = import.replacements.at(replaced.offset);
                ByteBuffer block;
                // The buffer takes its size from the plan before anything is written, so the block
                // has to come out at exactly this length.
                block.resizeUninitialized(replacement.length);
                replacement.write(block.span());
                EXPECT_EQ(pcBlockShapeFault(block.span(), 0), std::nullopt) << what << ", slot " << replaced.slot;
                PcGeometry geometry;
                readPcGeometry(block.span(), 0, geometry);
                // The length is worked out again from the geometry read back, which catches a plan
                // that reserved more or less than the content needs.
                EXPECT_EQ(pcBlockLength(geometry), replacement.length) << what << ", slot " << replaced.slot;
                // The geometry of the edit that names the slot, vertex for vertex.
                const auto edit = std::find_if(edits.begin(), edits.end(),
                                               [&](const BlockEdit& e) { return e.slot == replaced.slot; });
                // Both this check and the size check below end the test on failure: the first
                // guards the dereference of edit, the second the indexing by v.
                ASSERT_NE(edit, edits.end()) << what;
                ASSERT_EQ(geometry.vertices.size(), edit->vertices.size()) << what << ", slot " << replaced.slot;
                EXPECT_EQ(replaced.vertices, edit->vertices.size());
                EXPECT_EQ(3 * replaced.triangles, geometry.indices.size());
                for (std::size_t v = 0; v < geometry.vertices.size(); ++v)
                    EXPECT_EQ(geometry.vertices[v].position, edit->vertices[v].position) << what << ", vertex " << v;
                ++built;
            }
        }
    }
    EXPECT_GT(built, 40);
}

}  // namespace
}  // namespace bsp
