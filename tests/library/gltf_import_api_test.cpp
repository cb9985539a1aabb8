// The glTF import through the public header: a world's own export put back unchanged gives the
// plain conversion, byte for byte, for every kind of generated world; and its failures.
#include "bspconvert/bspconvert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "worldgen/container_file.h"
#include "worldgen/random_world.h"
#include "worldgen/sample_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct NamedWorld {
    std::string name;
    Bytes file;
};

// PS2 worlds of realistic and adversarial layouts (blocks shared by slots, blocks out of slot
// order, records in front of their blocks), plain and in the container, and their conversions
// (worlds of PC blocks).
std::vector<NamedWorld> generatedWorlds() {
    std::vector<NamedWorld> worlds;
    const auto add = [&worlds](const std::string& name, Bytes world) {
        worlds.push_back({name + " in the container", worldgen::containerOf(world)});
        worlds.push_back({name, std::move(world)});
    };
    add("the sample world", worldgen::makeSampleWorld());
    for (const bool adversarial : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 16; ++seed) {
            worldgen::RandomWorldOptions options;
            options.seed = seed;
            options.targetBytes = 30000 + seed * 5000;
            options.ps2Blocks = 1 + seed % 9;
            options.adversarial = adversarial;
            add((adversarial ? "adversarial world " : "world ") + std::to_string(seed), worldgen::makeRandomWorld(options));
        }
    }
    const std::size_t ps2Worlds = worlds.size();
    for (std::size_t i = 0; i < ps2Worlds; i += 2) {
        try {
            worlds.push_back({worlds[i].name + " converted", bspconvert::convert(worlds[i].file).container});
        } catch (const bspconvert::Error&) {
            // a damaged layout: its export and import are held to the same failure below
        }
    }
    return worlds;
}

TEST(GltfImportApi, TheWorldsOwnExportPutBackGivesThePlainConversion) {
    int identical = 0;
    for (const NamedWorld& world : generatedWorlds()) {
        SCOPED_TRACE(world.name);
        bspconvert::Conversion plain;
        try {
            plain = bspconvert::convert(world.file);
        } catch (const bspconvert::Error& error) {
            // A world the conversion refuses is refused by the import alike (its export may still
            // be made: the views go on past a bad block).
            try {
                const Bytes glb = bspconvert::exportGltf(world.file).glb;
                EXPECT_THROW(bspconvert::importGltf(world.file, glb), bspconvert::Error);
            } catch (const bspconvert::Error&) {
            }
            continue;
        }
        const bspconvert::GltfExport exported = bspconvert::exportGltf(world.file);
        const bspconvert::Conversion imported = bspconvert::importGltf(world.file, exported.glb);
        ASSERT_EQ(imported.container, plain.container);
        EXPECT_EQ(imported.replacedBlocks.size(), exported.meshes);
        EXPECT_EQ(imported.blocksConverted, plain.blocksConverted);
        std::uint64_t vertices = 0, triangles = 0;
        for (const bspconvert::ReplacedBlock& block : imported.replacedBlocks) {
            vertices += block.vertices;
            triangles += block.triangles;
        }
        EXPECT_EQ(vertices, exported.vertices);
        EXPECT_EQ(triangles, exported.triangles);

        // The other forms: the world image taken over, the container handed to a sink.
        Bytes pieces;
        bspconvert::Options sinking;
        sinking.sink = [&pieces](std::span<const std::uint8_t> piece) {
            pieces.insert(pieces.end(), piece.begin(), piece.end());
        };
        bspconvert::ByteBuffer image;
        image.append(world.file.data(), world.file.size());
        const bspconvert::Conversion streamed = bspconvert::importGltf(std::move(image), exported.glb, sinking);
        EXPECT_EQ(pieces, plain.container);
        EXPECT_TRUE(streamed.container.empty());
        EXPECT_EQ(streamed.replacedBlocks.size(), imported.replacedBlocks.size());
        ++identical;
    }
    EXPECT_GT(identical, 70);
}

TEST(GltfImportApi, ReplacedBlocksAreReportedInSlotOrder) {
    const Bytes world = worldgen::makeSampleWorld();
    const bspconvert::Conversion imported = bspconvert::importGltf(world, bspconvert::exportGltf(world).glb);
    ASSERT_FALSE(imported.replacedBlocks.empty());
    for (std::size_t i = 1; i < imported.replacedBlocks.size(); ++i)
        EXPECT_LT(imported.replacedBlocks[i - 1].slot, imported.replacedBlocks[i].slot);
    for (const bspconvert::Remark& remark : imported.remarks) EXPECT_NE(remark.word, "warning") << remark.text;
}

TEST(GltfImportApi, AGlbThatNamesNoBlockIsAWarningAndTheWorldIsConverted) {
    const Bytes world = worldgen::makeSampleWorld();
    // The export of a world without blocks: a valid .glb with an empty scene.
    worldgen::RandomWorldOptions options;
    options.ps2Blocks = 0;
    options.targetBytes = 4000;
    const Bytes empty = bspconvert::exportGltf(worldgen::makeRandomWorld(options)).glb;
    const bspconvert::Conversion imported = bspconvert::importGltf(world, empty);
    EXPECT_EQ(imported.container, bspconvert::convert(world).container);
    EXPECT_TRUE(imported.replacedBlocks.empty());
    ASSERT_FALSE(imported.remarks.empty());
    EXPECT_EQ(imported.remarks.front().word, "warning");
    EXPECT_NE(imported.remarks.front().text.find("nothing was replaced"), std::string::npos);
}

TEST(GltfImportApi, FailuresAreInvalidGltfErrors) {
    const Bytes world = worldgen::makeSampleWorld();
    const Bytes glb = bspconvert::exportGltf(world).glb;
    const Bytes truncated(glb.begin(), glb.begin() + static_cast<std::ptrdiff_t>(glb.size() / 2));
    // The export of another world, whose slots this one has not.
    worldgen::RandomWorldOptions options;
    options.seed = 3;
    options.ps2Blocks = 40;
    options.targetBytes = 400000;
    const Bytes other = bspconvert::exportGltf(worldgen::makeRandomWorld(options)).glb;
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"no .glb at all", Bytes{'n', 'o', 'p', 'e'}},
        {"half a .glb", truncated},
        {"another world's .glb", other},
    };
    for (const auto& [what, bytes] : cases) {
        try {
            bspconvert::importGltf(world, bytes);
            ADD_FAILURE() << what << ": no error";
        } catch (const bspconvert::Error& error) {
            EXPECT_EQ(error.code(), bspconvert::ErrorKind::InvalidGltf) << what << ": " << error.what();
            EXPECT_EQ(error.kind(), "invalid glTF file");
            EXPECT_GT(std::string(error.what()).size(), 10u) << what;
        }
    }
}

}  // namespace
}  // namespace bsp
