// Blocks put in place of a world's geometry blocks within the conversion: in one pass, into a sink
// and block by block alike, with the offsets behind them moved as behind a converted block; a
// replacement that the conversion cannot put in place fails it on every path alike.
#include <gtest/gtest.h>

#include <algorithm>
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

// The geometry blocks (PS2 or PC) that the entry table leads to: the first slot that leads to each,
// with its offset.
std::vector<std::pair<std::int32_t, std::uint32_t>> geometryBlocks(const Bytes& world) {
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
    for (const auto& [slot, base] : geometryBlocks(world)) {
        if (loadU32(world.data() + base + kBlockMarkerOffset) != kPs2BlockMarker) continue;
        ByteBuffer block;
        try {
            encodePs2Block(stream, header, base, mesh, block);
        } catch (const ConvertError&) {
            return std::nullopt;
        }
        replacements.emplace(base, std::move(block));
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
                for (const auto& [slot, base] : geometryBlocks(*world)) {
                    if (k++ % 2 != 0) continue;
                    const std::uint32_t vertices = (seed * 7 + k * 13) % 40;
                    replacements.emplace(base, madeBlock(vertices, seed + k));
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

// Every block that some slot leads to, geometry or not.
std::set<std::uint32_t> reachedOffsets(const Bytes& world) {
    const WorldHeader header = readWorldHeader(world);
    std::set<std::uint32_t> offsets;
    for (std::int32_t slot = 0; slot < header.entryCount; ++slot) {
        const EntryLookup entry = lookUpEntry(world, header, slot);
        if (entry.reachesRecord()) offsets.insert(entry.blockBase);
    }
    return offsets;
}

// A replacement of a block that no slot leads to (here: 16 bytes into a block, or past the world's
// end) fails the conversion, on every path alike, and names the block; so does one given beside a
// world's own PC forms, whose blocks are all put in place first.
TEST(BlockReplacement, ReplacementOfABlockThatNoSlotLeadsToFails) {
    const std::string kind = std::string(errorKindName(ErrorKind::InvalidGltf)) + ": ";
    int failed = 0;
    for (const bool adversarial : {false, true}) {
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            const std::string what = (adversarial ? "adversarial seed " : "seed ") + std::to_string(seed);
            const Bytes world = worldgen::makeRandomWorld(options(seed, adversarial));
            const std::vector<std::pair<std::int32_t, std::uint32_t>> blocks = geometryBlocks(world);
            if (blocks.empty()) continue;
            const std::set<std::uint32_t> reached = reachedOffsets(world);
            const std::uint32_t inside = blocks[seed % blocks.size()].second + 16;
            const auto beyond = static_cast<std::uint32_t>(world.size() + 64);
            for (const std::uint32_t lost : {inside, beyond}) {
                if (reached.contains(lost)) continue;
                BlockReplacements replacements = ownPcForms(world).value_or(BlockReplacements{});
                replacements.emplace(lost, madeBlock(6, seed));
                const test::PathOutcome outcome = convertedAlike(world, replacements, what);
                EXPECT_FALSE(outcome.conversion) << what;
                if (outcome.error.rfind(kind, 0) != 0 || outcome.error.find("was to be replaced") == std::string::npos)
                    continue;  // a block of the world fails first (the paths agree on it)
                EXPECT_NE(outcome.error.find("offset " + hexOffset(lost)), std::string::npos) << what << ": " << outcome.error;
                ++failed;
            }
        }
    }
    EXPECT_GT(failed, 30);
}

// A replacement of what a slot leads to that is neither a PS2 nor a PC geometry block fails where
// the scan meets it, on every path alike.
TEST(BlockReplacement, ReplacementOfWhatIsNoGeometryBlockFails) {
    const std::string kind = std::string(errorKindName(ErrorKind::InvalidGltf)) + ": ";
    int failed = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const std::string what = "adversarial seed " + std::to_string(seed);
        const Bytes world = worldgen::makeRandomWorld(options(seed, true));
        const WorldHeader header = readWorldHeader(world);
        std::optional<std::uint32_t> other;
        for (std::int32_t slot = 0; slot < header.entryCount && !other; ++slot) {
            const EntryLookup entry = lookUpEntry(world, header, slot);
            if (entry.reachesBlock() && !replacedExtent(world, entry.blockBase)) other = entry.blockBase;
        }
        if (!other) continue;
        BlockReplacements replacements;
        replacements.emplace(*other, madeBlock(6, seed));
        const test::PathOutcome outcome = convertedAlike(world, replacements, what);
        EXPECT_FALSE(outcome.conversion) << what;
        if (outcome.error.find("neither a PS2 nor a PC geometry block") == std::string::npos) continue;
        EXPECT_EQ(outcome.error.rfind(kind, 0), 0u) << what << ": " << outcome.error;
        ++failed;
    }
    EXPECT_GT(failed, 5);
}

// A block that several slots lead to takes its replacement once, where the scan first meets it:
// every slot then leads to the replacement.
TEST(BlockReplacement, BlockOfSeveralSlotsIsReplacedOnce) {
    int compared = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const std::string what = "adversarial seed " + std::to_string(seed);
        const Bytes world = worldgen::makeRandomWorld(options(seed, true));
        const WorldInventory before = takeInventory(MemoryStream(world));
        for (const InventoryBlock& block : before.blocks) {
            if (block.slots.size() < 2 || block.error) continue;
            BlockReplacements replacements;
            replacements.emplace(block.offset, madeBlock(9, seed));
            const test::PathOutcome outcome = convertedAlike(world, replacements, what);
            if (!outcome.conversion) break;
            const WorldInventory after = takeInventory(MemoryStream(outcome.world));
            const auto it = std::find_if(after.blocks.begin(), after.blocks.end(),
                                         [&](const InventoryBlock& b) { return b.slots == block.slots; });
            ASSERT_NE(it, after.blocks.end()) << what << ": the block of slots " << block.slots.front() << " and on";
            EXPECT_EQ(it->form, BlockForm::Pc) << what;
            EXPECT_EQ(it->vertices, 9u) << what;
            ++compared;
            break;
        }
    }
    EXPECT_GT(compared, 5);
}

}  // namespace
}  // namespace bsp
