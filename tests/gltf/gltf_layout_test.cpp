#include "gltf/gltf_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "gltf/block_edits.h"
#include "gltf/glb_fixtures.h"
#include "support/errors.h"

namespace bsp {
namespace {

using test::GlbBuilder;
using Json = nlohmann::json;

// The table of names that the Blender add-on's tests read too (tests/blender/test_glb.py).
Json sharedNameTable() {
    std::ifstream file(BSP_BLOCK_NAMES_JSON);
    if (!file) throw std::runtime_error("cannot open " BSP_BLOCK_NAMES_JSON);
    Json table = Json::parse(file);
    if (table["nodes"].size() < 10 || table["materials"].size() < 10)
        throw std::runtime_error("the name table has lost its cases");
    return table;
}

template <typename T>
std::optional<T> expected(const Json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<T>();
}

std::string describe(const Json& entry) { return entry.dump() + " (" + entry["why"].get<std::string>() + ")"; }

TEST(GltfLayout, SharedTableOfNamesParses) {
    const Json table = sharedNameTable();
    for (const Json& entry : table["nodes"])
        EXPECT_EQ(slotOfName(entry["name"].get<std::string>()), expected<std::int32_t>(entry["slot"])) << describe(entry);
    for (const Json& entry : table["materials"])
        EXPECT_EQ(materialIdOfName(entry["name"].get<std::string>()), expected<std::uint16_t>(entry["id"]))
            << describe(entry);
}

// The .glb reader goes by the same rules: a node per name of the table, each named block an edit.
TEST(GltfLayout, SharedTableOfNodeNamesHoldsForTheReader) {
    const Json table = sharedNameTable();
    GlbBuilder file;
    std::vector<std::pair<std::string, std::int32_t>> wanted;
    for (const Json& entry : table["nodes"]) {
        file.node({{"name", entry["name"]}});
        if (!entry["slot"].is_null()) wanted.emplace_back(entry["name"].get<std::string>(), entry["slot"].get<std::int32_t>());
    }
    std::vector<std::pair<std::string, std::int32_t>> got;
    for (const BlockEdit& edit : readBlockEdits(file.glb())) got.emplace_back(edit.nodeName, edit.slot);
    EXPECT_EQ(got, wanted);
}

// Each material name of the table on a triangle of its own: the id, or the file refused.
TEST(GltfLayout, SharedTableOfMaterialNamesHoldsForTheReader) {
    const Json table = sharedNameTable();
    for (const Json& entry : table["materials"]) {
        GlbBuilder file;
        const std::size_t positions = file.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
        const std::size_t material = file.namedMaterial(entry["name"].get<std::string>());
        const std::size_t mesh = file.mesh(Json::array({GlbBuilder::primitive(positions, std::nullopt, material)}));
        file.node({{"name", "block 0x40 slot 1"}, {"mesh", mesh}});
        if (entry["id"].is_null()) {
            try {
                readBlockEdits(file.glb());
                ADD_FAILURE() << describe(entry) << " was read";
            } catch (const ConvertError& error) {
                EXPECT_EQ(error.kind(), ErrorKind::InvalidGltf);
                EXPECT_NE(std::string(error.what()).find("is not named \"material <id>\""), std::string::npos)
                    << error.what();
            }
        } else {
            const std::vector<BlockEdit> edits = readBlockEdits(file.glb());
            ASSERT_EQ(edits.size(), 1u);
            ASSERT_EQ(edits[0].primitives.size(), 1u);
            EXPECT_EQ(edits[0].primitives[0].materialId, entry["id"].get<std::uint16_t>()) << describe(entry);
        }
    }
}

// What the export writes reads back as what it was written from, at the ends of the ranges too.
TEST(GltfLayout, WrittenNamesReadBack) {
    EXPECT_EQ(blockNodeName(0x40, 3), "block 0x40 slot 3");
    EXPECT_EQ(materialName(7), "material 7");
    const std::pair<std::uint32_t, std::int32_t> blocks[] = {
        {0, 0}, {0x40, 3}, {0x1A2B0, 1000}, {0xFFFFFFFF, std::numeric_limits<std::int32_t>::max()}};
    for (const auto& [offset, slot] : blocks) EXPECT_EQ(slotOfName(blockNodeName(offset, slot)), slot) << offset;
    for (const std::uint16_t id : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{255}, std::uint16_t{65535}})
        EXPECT_EQ(materialIdOfName(materialName(id)), id);
}

// The glTF's colour is the PS2 block's byte order c0 c1 c2 c3; the PC block holds c2 c1 c0 c3.
TEST(GltfLayout, ColourOrdersMirrorEachOther) {
    const std::array<std::uint8_t, 4> pc{0x30, 0x20, 0x10, 0x40};
    EXPECT_EQ(gltfColourOfPc(pc), (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 0x40}));
    EXPECT_EQ(pcColourOfGltf(gltfColourOfPc(pc)), pc);
}

}  // namespace
}  // namespace bsp
