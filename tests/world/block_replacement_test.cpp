// Blocks put in place of a world's geometry blocks within the conversion: in one pass, into a sink
// and block by block alike, with the offsets behind them moved as behind a converted block.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "common/conversion_paths.h"
#include "inspect/world_inventory.h"
#include "support/errors.h"
#include "world/block_encoding.h"
#include "world/block_replacements.h"
#include "world/entry_lookup.h"
#include "world/pc_geometry.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

worldgen::RandomWorldOptions options(std::uint32_t seed, bool adversarial) {
    worldgen::RandomWorldOptions o;
    o.seed = seed;
    o.targetBytes = 40000 + (seed % 5) * 30000;
    o.ps2Blocks = 2 + seed % 11;
    o.adversarial = adversarial;
    return o;
}

// The slots at which the scan meets a geometry block (PS2 or PC) first, with the block's offset.
std::vector<std::pair<std::int32_t, std::uint32_t>> firstSlotsOfBlocks(const Bytes& world) {
    const WorldHeader header = readWorldHeader(world);
    std::set<std::uint32_t> seen;
    std::vector<std::pair<std::int32_t, std::uint32_t>> slots;
    for (std::int32_t slot = 0; slot < header.entryCount; ++slot) {
        const EntryLookup entry = lookUpEntry(world, header, slot);
        if (entry.reachesBlock() && replacedExtent(world, entry.blockBase) && seen.insert(entry.blockBase).second)
            slots.emplace_back(slot, entry.blockBase);
    }
    return slots;
}

// Every PS2 block replaced by its own PC form, as the conversion encodes it; nothing when one of
// them cannot be encoded.
std::optional<BlockReplacements> ownPcForms(const Bytes& world) {
    const WorldHeader header = readWorldHeader(world);
    const MemoryStream stream(world);
    SectionMesh mesh;
    BlockReplacements replacements;
    for (const auto& [slot, base] : firstSlotsOfBlocks(world)) {
        if (loadU32(world.data() + base + kBlockMarkerOffset) != kPs2BlockMarker) continue;
        ByteBuffer block;
        try {
            encodePs2Block(stream, header, base, mesh, block);
        } catch (const ConvertError&) {
            return std::nullopt;
        }
        replacements.emplace(slot, std::move(block));
    }
    return replacements;
}

// A PC block of `vertices` vertices and one triangle per three of them, its values from `seed`.
ByteBuffer madeBlock(std::uint32_t vertices, std::uint32_t seed) {
    PcGeometry geometry;
    geometry.boundsWords = {seed, seed + 1, seed + 2, seed + 3};
    geometry.materials = {{static_cast<std::uint16_t>(vertices / 3 * 3), static_cast<std::uint16_t>(seed % 7), 0}};
    for (std::uint32_t i = 0; i < vertices / 3 * 3; ++i) geometry.indices.push_back(static_cast<std::uint16_t>(i));
    geometry.vertices.resize(vertices);
    for (std::uint32_t v = 0; v < vertices; ++v)
        geometry.vertices[v] = {{seed + v, seed ^ v, v}, {static_cast<std::uint8_t>(v), 2, 3, 4}, {v, seed}};
    ByteBuffer block;
    block.resizeUninitialized(pcBlockLength(geometry));
    writePcBlock(geometry, block.data());
    return block;
}

// The three ways a world is converted, with the same replacements, agree; gives the one pass's.
test::PathOutcome convertedAlike(const Bytes& world, const BlockReplacements& replacements, const std::string& what) {
    test::PathOutcome best = test::convertByBestPath(world, &replacements);
    EXPECT_EQ(test::differences(best, test::convertIntoSink(world, &replacements)), "") << what << ": into a sink";
    EXPECT_EQ(test::differences(best, test::convertStepByStep(world, &replacements)), "") << what << ": block by block";
    return best;
}

TEST(BlockReplacement, BlocksReplacedByTheirOwnPcFormGiveTheConversion) {
    int compared = 0;
    for (const bool adversarial : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 60; ++seed) {
            const std::string what = (adversarial ? "adversarial seed " : "seed ") + std::to_string(seed);
            const Bytes world = worldgen::makeRandomWorld(options(seed, adversarial));
            const test::PathOutcome plain = test::convertStepByStep(world);
            const std::optional<BlockReplacements> replacements = ownPcForms(world);
            if (!plain.conversion || !replacements) continue;
            EXPECT_EQ(test::differences(convertedAlike(world, *replacements, what), plain), "") << what;
            ++compared;
        }
    }
    EXPECT_GT(compared, 80);
}

TEST(BlockReplacement, BlocksOfOtherLengthsMoveTheOffsetsBehindThem) {
    int compared = 0;
    for (const bool adversarial : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            const std::string what = (adversarial ? "adversarial seed " : "seed ") + std::to_string(seed);
            const Bytes ps2World = worldgen::makeRandomWorld(options(seed, adversarial));
            const test::PathOutcome plain = test::convertStepByStep(ps2World);
            if (!plain.conversion) continue;
            // The PS2 world and its conversion (whose blocks are PC blocks): every other block
            // replaced by one shorter or longer than its PC form.
            for (const Bytes* world : {&ps2World, &plain.world}) {
                BlockReplacements replacements;
                std::map<std::int32_t, std::uint32_t> vertexCounts;
                std::uint32_t k = 0;
                for (const auto& [slot, base] : firstSlotsOfBlocks(*world)) {
                    if (k++ % 2 != 0) continue;
                    const std::uint32_t vertices = (seed * 7 + k * 13) % 40;
                    replacements.emplace(slot, madeBlock(vertices, seed + k));
                    vertexCounts[slot] = vertices;
                }
                const test::PathOutcome outcome = convertedAlike(*world, replacements, what);
                if (!outcome.conversion) continue;
                ++compared;
                // The replaced blocks are found where the relocated table leads.
                const WorldInventory inventory = takeInventory(MemoryStream(outcome.world));
                std::size_t found = 0;
                for (const InventoryBlock& block : inventory.blocks) {
                    for (const std::int32_t slot : block.slots) {
                        const auto it = vertexCounts.find(slot);
                        if (it == vertexCounts.end()) continue;
                        EXPECT_EQ(block.form, BlockForm::Pc) << what << ", slot " << slot;
                        EXPECT_EQ(block.vertices, it->second) << what << ", slot " << slot;
                        ++found;
                    }
                }
                EXPECT_GE(found, vertexCounts.size()) << what;
                if (world == &plain.world) {
                    EXPECT_EQ(outcome.conversion->blocksConverted, 0) << what;
                }
            }
        }
    }
    EXPECT_GT(compared, 60);
}

}  // namespace
}  // namespace bsp
