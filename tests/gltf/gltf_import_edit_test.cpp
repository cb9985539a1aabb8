// Edits of a world's exported geometry, made by the test as a modder's editor would make them,
// put back into the world: the saved world holds exactly the edited geometry (positions bit for
// bit), its inventory counts match, and every other block is the plain conversion's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bspconvert/bspconvert.h"
#include "gltf/block_edits.h"
#include "gltf/glb_fixtures.h"
#include "gltf/gltf_layout.h"
#include "inspect/world_inventory.h"
#include "library/world_image.h"
#include "support/errors.h"
#include "worldgen/random_world.h"
#include "worldgen/sample_world.h"

namespace bsp {
namespace {

using test::Bytes;
using Model = std::vector<BlockEdit>;

// The .glb of `model`, laid out apart from the exporter: per block a node, and a mesh whose
// primitives share one set of attributes, with u32 indices.
Bytes glbOf(const Model& model) {
    // Accessors and materials are added to the builder before the mesh that refers to them, and
    // the mesh before its node, because each step uses the number that the earlier one returned.
    test::GlbBuilder builder;
    for (const BlockEdit& edit : model) {
        nlohmann::json node = {{"name", edit.nodeName}};
        // A block without vertices becomes a node with a name and no mesh. That is how an emptied
        // block is told apart from one whose node is missing.
        if (!edit.vertices.empty()) {
            std::vector<std::uint32_t> positions, uvs, colours;
            for (const EditedVertex& v : edit.vertices) {
                positions.insert(positions.end(), v.position.begin(), v.position.end());
                uvs.insert(uvs.end(), v.uv.begin(), v.uv.end());
                colours.insert(colours.end(), v.colour.begin(), v.colour.end());
            }
            // These three accessor numbers go into each primitive of the block, so the primitives
            // index one common list of vertices.
            const std::size_t p = builder.f32Bits(positions, "VEC3");
            const std::size_t t = builder.f32Bits(uvs, "VEC2");
            const std::size_t c = builder.integers(test::kU8, colours, "VEC4", true);
            nlohmann::json primitives = nlohmann::json::array();
            for (const EditedPrimitive& primitive : edit.primitives)
                primitives.push_back(test::GlbBuilder::primitive(p, builder.integers(test::kU32, primitive.indices, "SCALAR"),
                                                                 builder.material(primitive.materialId), t, c));
            node["mesh"] = builder.mesh(primitives);
        }
        builder.node(node);
    }
    return builder.glb();
}

// The geometry of every block of a container's world, by the first slot that reaches it.
std::map<std::int32_t, PcGeometry> geometryBySlot(const Bytes& container) {
    // The image is held in a local variable because the inventory reads from its world while the
    // callback runs.
    const WorldImage opened = requireWorldImage(std::span<const std::uint8_t>(container));
    std::map<std::int32_t, PcGeometry> geometry;
    takeInventory(opened.world, [&geometry](const InventoryBlock& block, const PcGeometry& decoded) {
        // The decoded geometry is copied into the map, as the reference belongs to the callback. A
        // block that several slots reach is stored once, under the first of them.
        geometry[block.slots.front()] = decoded;
    });
    return geometry;
}

// A vertex of the model as the PC block holds it.
PcVertex pcVertex(const EditedVertex& v) {
    // The model keeps colours in the glTF order and the PC vertex has the first and third bytes
    // exchanged: {10, 20, 30, 40} becomes {30, 20, 10, 40}. The fourth byte stays in place.
    return {v.position, {v.colour[2], v.colour[1], v.colour[0], v.colour[3]}, v.uv};
}

// Positions and texture coordinates are compared as stored words, so a change of a single bit
// counts, even between 0.0 and -0.0.
bool sameVertex(const PcVertex& a, const PcVertex& b) {
    return a.position == b.position && a.colour == b.colour && a.uv == b.uv;
}

// The strict comparison, for blocks that an edit must leave alone: the index values and the place
// of each material's run have to match too. The sizes are compared first, so the loops can index
// both sides.
bool sameGeometry(const PcGeometry& a, const PcGeometry& b) {
    if (a.boundsWords != b.boundsWords || a.indices != b.indices || a.vertices.size() != b.vertices.size() ||
        a.materials.size() != b.materials.size())
        return false;
    for (std::size_t m = 0; m < a.materials.size(); ++m)
        if (a.materials[m].indexCount != b.materials[m].indexCount ||
            a.materials[m].materialId != b.materials[m].materialId ||
            a.materials[m].firstIndex != b.materials[m].firstIndex)
            return false;
    for (std::size_t v = 0; v < a.vertices.size(); ++v)
        if (!sameVertex(a.vertices[v], b.vertices[v])) return false;
    return true;
}

// A block's triangles as the vertices they join, material by material (those with triangles, in
// order): what a viewer of the block shows, whatever the indices.
using Triangles = std::vector<std::pair<std::uint16_t, std::vector<PcVertex>>>;

Triangles trianglesOf(const PcGeometry& geometry) {
    Triangles triangles;
    for (const PcMaterialRecord& record : geometry.materials) {
        // A record can lose its triangles and still keep its place in the block, while the edited
        // model may have no primitive for it. Skipping empty ones on both sides lets the two lists
        // line up.
        if (record.indexCount == 0) continue;
        std::vector<PcVertex> corners;
        // The run covers [firstIndex, firstIndex + indexCount). Both lookups use at(), so a record
        // or an index out of range throws and fails the test instead of reading past the end.
        for (std::uint32_t i = record.firstIndex; i < std::uint32_t{record.firstIndex} + record.indexCount; ++i)
            corners.push_back(geometry.vertices.at(geometry.indices.at(i)));
        triangles.emplace_back(record.materialId, std::move(corners));
    }
    return triangles;
}

// The same view of the edited model. Corners pass through pcVertex, so that their colours have the
// PC order and can be compared with a decoded block.
Triangles trianglesOf(const BlockEdit& edit) {
    Triangles triangles;
    for (const EditedPrimitive& primitive : edit.primitives) {
        if (primitive.indices.empty()) continue;
        std::vector<PcVertex> corners;
        for (const std::uint32_t index : primitive.indices) corners.push_back(pcVertex(edit.vertices.at(index)));
        triangles.emplace_back(primitive.materialId, std::move(corners));
    }
    return triangles;
}

// Order counts at both levels: materials in sequence, then corners in sequence. A triangle 0, 1, 2
// written as 1, 2, 0 is different here, although it would look the same.
bool sameTriangles(const Triangles& a, const Triangles& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t m = 0; m < a.size(); ++m) {
        if (a[m].first != b[m].first || a[m].second.size() != b[m].second.size()) return false;
        for (std::size_t c = 0; c < a[m].second.size(); ++c)
            if (!sameVertex(a[m].second[c], b[m].second[c])) return false;
    }
    return true;
}

std::uint32_t plus(std::uint32_t f32, float delta) {
    float value;
    std::memcpy(&value, &f32, 4);
    value += delta;
    std::memcpy(&f32, &value, 4);
    return f32;
}

// The name labels failures through SCOPED_TRACE; the function changes a copy of the exported model
// in place.
struct EditCase {
    std::string name;
    std::function<void(Model&)> edit;
};

// The edits; each touches the first blocks of the model (the sample world has four).
std::vector<EditCase> editCases() {
    return {
        {"vertices moved",
         [](Model& m) {
             // Each axis moves by a different amount, so axes exchanged on the way back would be
             // noticed.
             for (EditedVertex& v : m[0].vertices) {
                 v.position[0] = plus(v.position[0], 1.5f);
                 v.position[1] = plus(v.position[1], -2.25f);
                 v.position[2] = plus(v.position[2], 0.125f);
             }
         }},
        {"triangles removed and added",
         [](Model& m) {
             // Three indices are one triangle, so the primitive has to hold at least one. If the
             // block has a single primitive, first and last are the same list, which loses its
             // last triangle and then gains 2, 1, 0.
             auto& first = m[1].primitives.front().indices;
             first.resize(first.size() - 3);
             auto& last = m[1].primitives.back().indices;
             last.insert(last.end(), {2, 1, 0});
         }},
        {"vertex count doubled",
         [](Model& m) {
             BlockEdit& block = m[1];
             // Taken before the insertion, because it is both the start of the copied vertices and
             // the amount added to their indices.
             const auto n = static_cast<std::uint32_t>(block.vertices.size());
             // A separate copy, since a vector's insert must not be given a range of the vector
             // itself.
             const std::vector<EditedVertex> copy = block.vertices;
             block.vertices.insert(block.vertices.end(), copy.begin(), copy.end());
             for (EditedVertex& v : std::span(block.vertices).subspan(n)) v.position[2] = plus(v.position[2], 10.0f);
             auto& indices = block.primitives.front().indices;
             // The loop appends to the list it would otherwise be walking, which could reallocate
             // under the iterators. With 8 vertices, a triangle 0, 1, 2 gains the twin 8, 9, 10,
             // which lies 10 units further along the third axis.
             const std::vector<std::uint32_t> old = indices;
             for (const std::uint32_t index : old) indices.push_back(index + n);
         }},
        {"a material moved to another block",
         [](Model& m) {
             BlockEdit& from = m[1];
             BlockEdit& to = m[0];
             // The moved indices have to point at the vertices appended to the other block: with
             // 20 vertices already there, index 3 becomes 23. The source block keeps its vertices,
             // also those that no primitive uses any more.
             const auto offset = static_cast<std::uint32_t>(to.vertices.size());
             to.vertices.insert(to.vertices.end(), from.vertices.begin(), from.vertices.end());
             EditedPrimitive moved = from.primitives.back();
             from.primitives.pop_back();
             for (std::uint32_t& index : moved.indices) index += offset;
             to.primitives.push_back(std::move(moved));
         }},
        {"a new material",
         [](Model& m) {
             // The new material draws on vertices the block already has, so only the list of
             // materials and the indices grow. glbOf uses just the id and the indices of a
             // primitive.
             m[0].primitives.push_back({"", 999, {0, 1, 2}});
         }},
        {"a block emptied",
         [](Model& m) {
             // Both lists are cleared together, as indices without vertices would point at
             // nothing; glbOf then writes the node without a mesh.
             m[2].vertices.clear();
             m[2].primitives.clear();
         }},
    };
}

// The counts of each block that the library's inspection finds, by first slot.
std::map<std::int32_t, std::pair<std::uint64_t, std::uint64_t>> infoCounts(const Bytes& container) {
    // Goes through the library's public inspect() and not through geometryBySlot, so the counts it
    // reports are checked apart from the decoded geometry.
    std::map<std::int32_t, std::pair<std::uint64_t, std::uint64_t>> counts;
    for (const bspconvert::BlockInfo& block : bspconvert::inspect(container).blocks)
        counts[block.slots.at(0)] = {block.vertices, block.triangles};
    return counts;
}

TEST(GltfImportEdits, TheSavedWorldHoldsExactlyTheEditAndNothingElseChanges) {
    worldgen::RandomWorldOptions options;
    // The seed is fixed, so a failure in the random world can be repeated.
    options.seed = 11;
    options.ps2Blocks = 9;
    options.targetBytes = 200000;
    for (const Bytes& world : {worldgen::makeSampleWorld(), worldgen::makeRandomWorld(options)}) {
        const Bytes plain = bspconvert::convert(world).container;
        const std::map<std::int32_t, PcGeometry> plainGeometry = geometryBySlot(plain);
        const Model exported = readBlockEdits(bspconvert::exportGltf(world).glb);
        // The edits reach as far as m[2], so a model of fewer blocks would be indexed past its
        // end.
        ASSERT_GE(exported.size(), 3u);
        // The test's own writer, unchanged, gives the plain conversion too.
        ASSERT_EQ(bspconvert::importGltf(world, glbOf(exported)).container, plain);

        for (const EditCase& edit : editCases()) {
            SCOPED_TRACE(edit.name);
            // Each case starts from a fresh copy of the export, so the edits do not build on one
            // another.
            Model model = exported;
            edit.edit(model);
            const Bytes glb = glbOf(model);
            const Bytes saved = bspconvert::importGltf(world, glb).container;
            // The same edit put into the converted world gives the same world.
            EXPECT_EQ(bspconvert::importGltf(plain, glb).container, saved);

            const std::map<std::int32_t, PcGeometry> savedGeometry = geometryBySlot(saved);
            const auto counts = infoCounts(saved);
            // Finds the changed blocks by comparing the models instead of trusting a list in each
            // case: moving a material, for instance, changes two blocks. The vertex count is
            // compared as well, because unused vertices do not show in the triangles. The pointers
            // lead into model, which lives until the end of this pass.
            std::map<std::int32_t, const BlockEdit*> edited;
            for (std::size_t b = 0; b < model.size(); ++b)
                if (!sameTriangles(trianglesOf(model[b]), trianglesOf(exported[b])) ||
                    model[b].vertices.size() != exported[b].vertices.size())
                    edited[model[b].slot] = &model[b];
            // An edit that changed nothing would leave only the comparison with the plain
            // conversion, and the case would pass without testing an edit.
            ASSERT_FALSE(edited.empty());
            for (const auto& [slot, plainBlock] : plainGeometry) {
                SCOPED_TRACE("slot " + std::to_string(slot));
                ASSERT_TRUE(savedGeometry.count(slot)) << "slot " << slot;
                const auto found = edited.find(slot);
                if (found == edited.end()) {
                    EXPECT_TRUE(sameGeometry(savedGeometry.at(slot), plainBlock));
                    continue;
                }
                const BlockEdit& block = *found->second;
                const PcGeometry& got = savedGeometry.at(slot);
                // Compared by the corners joined, as the saved block may number or place its
                // indices differently from the model.
                EXPECT_TRUE(sameTriangles(trianglesOf(got), trianglesOf(block)));
                ASSERT_EQ(got.vertices.size(), block.vertices.size());
                for (std::size_t v = 0; v < block.vertices.size(); ++v)
                    EXPECT_TRUE(sameVertex(got.vertices[v], pcVertex(block.vertices[v]))) << "vertex " << v;
                // The bounds stay those of the plain conversion even when vertices have moved or
                // the block has been emptied; the import does not recompute them.
                EXPECT_EQ(got.boundsWords, plainBlock.boundsWords);
                // The material records of the block keep their places; new ones come after them.
                ASSERT_GE(got.materials.size(), plainBlock.materials.size());
                for (std::size_t m = 0; m < plainBlock.materials.size(); ++m)
                    EXPECT_EQ(got.materials[m].materialId, plainBlock.materials[m].materialId) << "record " << m;
                std::uint64_t triangles = 0;
                // Counted from the model, so an emptied block is expected to report 0 vertices and
                // 0 triangles.
                for (const EditedPrimitive& primitive : block.primitives) triangles += primitive.indices.size() / 3;
                ASSERT_TRUE(counts.count(slot));
                EXPECT_EQ(counts.at(slot), std::make_pair(std::uint64_t{block.vertices.size()}, triangles));
            }
            // Together with the lookup of each slot above, this shows that no block was lost, the
            // emptied one included, and that none was added.
            EXPECT_EQ(savedGeometry.size(), plainGeometry.size());
        }
    }
}

// A node may name a block by any of the slots that lead to it: the block is replaced once, as when
// the node names the first of them (the export's name). Two nodes that name one block, by one slot
// or by two, are refused.
TEST(GltfImportEdits, ABlockIsNamedByAnyOfItsSlotsAndByOneNodeOnly) {
    // Counts the worlds found with a block that two or more slots reach. The search ends at three
    // of them, or after 60 seeds.
    int shared = 0;
    for (std::uint32_t seed = 1; seed <= 60 && shared < 3; ++seed) {
        worldgen::RandomWorldOptions options;
        options.seed = seed;
        options.ps2Blocks = 8;
        options.targetBytes = 120000;
        options.adversarial = true;
        const Bytes world = worldgen::makeRandomWorld(options);
        Model model;
        Bytes plain;
        try {
            model = readBlockEdits(bspconvert::exportGltf(world).glb);
            plain = bspconvert::importGltf(world, glbOf(model)).container;
        } catch (const bspconvert::Error&) {
            continue;  // a world whose conversion fails
        }
        // The slot in an exported node name is the block's first, so it serves as the key to the
        // full list of slots that lead to the block.
        std::map<std::int32_t, InventoryBlock> blockOfFirstSlot;
        const WorldImage opened = requireWorldImage(std::span<const std::uint8_t>(world));
        for (const InventoryBlock& block : takeInventory(opened.world).blocks) blockOfFirstSlot[block.slots.front()] = block;
        for (std::size_t b = 0; b < model.size(); ++b) {
            const InventoryBlock& block = blockOfFirstSlot.at(model[b].slot);
            // With a single slot, front() and back() would be the same name and the renaming below
            // would test nothing.
            if (block.slots.size() < 2) continue;
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + model[b].nodeName);
            ++shared;
            Model edited = model;
            std::vector<std::uint32_t>& indices = edited[b].primitives.front().indices;
            indices.resize(indices.size() - 3);  // one triangle fewer
            const Bytes byFirstSlot = bspconvert::importGltf(world, glbOf(edited)).container;
            // Shows that the edit reached the saved world. If it were ignored, the comparison of
            // the renamed node with this one would hold for no good reason.
            EXPECT_NE(byFirstSlot, plain);
            Model renamed = edited;
            // The offset stays and the slot alone changes, so the two names differ only in the way
            // they lead to the block.
            renamed[b].nodeName = blockNodeName(block.offset, block.slots.back());
            EXPECT_EQ(bspconvert::importGltf(world, glbOf(renamed)).container, byFirstSlot);

            // The first pass repeats the very same name, the second names the block by another of
            // its slots; both have to be seen as one block named twice.
            for (const std::int32_t second : {block.slots.front(), block.slots.back()}) {
                Model twice = edited;
                twice.push_back(edited[b]);
                twice.back().nodeName = blockNodeName(block.offset, second);
                try {
                    bspconvert::importGltf(world, glbOf(twice));
                    // Reached only when the import did not throw. ADD_FAILURE records the failure
                    // and lets the loop go on to the other slot.
                    ADD_FAILURE() << "two nodes naming one block were taken (slot " << second << ")";
                } catch (const bspconvert::Error& error) {
                    EXPECT_EQ(error.code(), bspconvert::ErrorKind::InvalidGltf);
                    EXPECT_NE(std::string(error.what()).find("both name the block at offset " + hexOffset(block.offset)),
                              std::string::npos)
                        << error.what();
                }
            }
            break;  // one block of each world
        }
    }
    // Without this check, a run in which no seed gave a shared block would pass although nothing
    // had been tested.
    EXPECT_GE(shared, 3);
}

}  // namespace
}  // namespace bsp
