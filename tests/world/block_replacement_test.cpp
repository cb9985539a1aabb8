// Blocks put in place of a world's geometry blocks within the conversion: in one pass, into a sink
// and block by block alike, with the offsets behind them moved as behind a converted block; a
// replacement that the conversion cannot put in place fails it on every path alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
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
#include "world/world_conversion.h"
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
        replacements.emplace(base, fixedReplacement(std::move(block)));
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
                    replacements.emplace(base, fixedReplacement(madeBlock(vertices, seed + k)));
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
                replacements.emplace(lost, fixedReplacement(madeBlock(6, seed)));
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
        replacements.emplace(*other, fixedReplacement(madeBlock(6, seed)));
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
            replacements.emplace(block.offset, fixedReplacement(madeBlock(9, seed)));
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

// A replacement is made when the conversion reaches its block, once on the paths that take the
// world in one pass; one that fails to be made fails the conversion on every path alike, with its
// own error as it is (it is the edit's fault, not the block's: no slot or offset is added), and
// the conversion in place leaves the world as it was given.
TEST(BlockReplacement, ReplacementIsMadeWhenReachedAndItsFailureIsItsOwn) {
    const std::string fault = "node \"block 0x40 slot 3\" could not be made";
    const std::string expected = std::string(errorKindName(ErrorKind::InvalidGltf)) + ": " + fault;
    int checked = 0;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const std::string what = "seed " + std::to_string(seed);
        const Bytes world = worldgen::makeRandomWorld(options(seed, false));
        const std::optional<BlockReplacements> own = ownPcForms(world);
        if (!own || own->empty()) continue;

        // Counted: each made once by the one pass, in place or into a sink.
        auto made = std::make_shared<std::map<std::uint32_t, int>>();
        BlockReplacements counted = *own;
        for (auto& [base, replacement] : counted)
            replacement.write = [made, base = base, write = replacement.write](std::span<std::uint8_t> out) {
                ++(*made)[base];
                write(out);
            };
        const test::PathOutcome plain = test::convertStepByStep(world);
        EXPECT_EQ(test::differences(test::convertByBestPath(world, &counted), plain), "") << what;
        EXPECT_EQ(test::differences(test::convertIntoSink(world, &counted), plain), "") << what;
        ASSERT_EQ(made->size(), own->size()) << what;
        for (const auto& [base, times] : *made) EXPECT_EQ(times, 2) << what << ", block at " << hexOffset(base);

        // Failing: the first, a middle and the last block (by offset) in turn.
        for (const std::size_t pick : {std::size_t{0}, own->size() / 2, own->size() - 1}) {
            BlockReplacements failing = *own;
            auto it = failing.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(pick));
            it->second.write = [fault](std::span<std::uint8_t>) { throw ConvertError(ErrorKind::InvalidGltf, fault); };
            const std::string where = what + ", failing block " + std::to_string(pick);
            for (const auto& [path, outcome] : {std::pair{"in one pass", test::convertByBestPath(world, &failing)},
                                                std::pair{"into a sink", test::convertIntoSink(world, &failing)},
                                                std::pair{"block by block", test::convertStepByStep(world, &failing)}}) {
                EXPECT_FALSE(outcome.conversion) << where << ", " << path;
                EXPECT_EQ(outcome.error, expected) << where << ", " << path;
            }
            // In place, the failed conversion leaves the world stream as it was.
            MemoryStream stream(world);
            SectionMesh mesh;
            EXPECT_THROW(convertWorld(stream, mesh, {}, nullptr, &failing), ConvertError) << where;
            EXPECT_TRUE(std::equal(world.begin(), world.end(), stream.bytes().begin(), stream.bytes().end())) << where;
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace bsp
