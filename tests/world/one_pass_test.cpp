// The one-pass conversion against the block-by-block one, on many generated worlds: the same
// bytes, the same header, the same progress and the same errors, always.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>

#include "common/conversion_paths.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "world/one_pass_conversion.h"
#include "world/ps2_geometry.h"
#include "world/world_conversion.h"
#include "worldgen/ps2_block_builder.h"
#include "worldgen/random_world.h"
#include "worldgen/world_builder.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The one pass in place, checked against the same laid out into a sink, as files are converted.
test::PathOutcome converted(const Bytes& input) {
    test::PathOutcome inPlace = test::convertByBestPath(input);
    EXPECT_EQ(test::differences(inPlace, test::convertIntoSink(input)), "") << "in place and into a sink";
    return inPlace;
}
test::PathOutcome stepByStep(const Bytes& input) { return test::convertStepByStep(input); }

void expectSame(const test::PathOutcome& a, const test::PathOutcome& b, const std::string& what) {
    EXPECT_EQ(test::differences(a, b), "") << what;
}

// Why the one-pass conversion hands `input` over to the step-by-step one; None when it takes the
// world on itself, converting it or reporting its bad block. A world handed over is unchanged.
HandOver handOverOf(const Bytes& input) {
    static SectionMesh mesh;
    MemoryStream stream(input);
    HandOver handOver = HandOver::None;
    try {
        const WorldHeader header = readWorldHeader(input);
        ProgressCursor cursor({}, header.entryCount);
        handOver = convertWorldInOnePass(stream, header, mesh, cursor).handOver;
    } catch (const ConvertError&) {
    }
    if (handOver != HandOver::None) {
        EXPECT_TRUE(std::equal(input.begin(), input.end(), stream.bytes().begin(), stream.bytes().end()));
    }
    return handOver;
}

bool takenInOnePass(const Bytes& input) { return handOverOf(input) == HandOver::None; }

worldgen::RandomWorldOptions options(std::uint32_t seed, bool adversarial) {
    worldgen::RandomWorldOptions o;
    o.seed = seed;
    o.targetBytes = 40000 + (seed % 7) * 30000;
    o.ps2Blocks = 2 + seed % 13;
    o.adversarial = adversarial;
    return o;
}

TEST(OnePass, RealisticWorldsAreConvertedInOnePassExactly) {
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        const Bytes world = worldgen::makeRandomWorld(options(seed, false));
        EXPECT_TRUE(takenInOnePass(world)) << "seed " << seed;
        const test::PathOutcome intoSink = test::convertIntoSink(world);
        ASSERT_TRUE(intoSink.conversion) << "seed " << seed;
        EXPECT_TRUE(intoSink.conversion->streamed) << "seed " << seed;
        expectSame(converted(world), stepByStep(world), "seed " + std::to_string(seed));
    }
}

TEST(OnePass, AdversarialWorldsGiveTheSameResult) {
    int onePass = 0;
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        const Bytes world = worldgen::makeRandomWorld(options(seed, true));
        onePass += takenInOnePass(world) ? 1 : 0;
        expectSame(converted(world), stepByStep(world), "adversarial seed " + std::to_string(seed));
    }
    // Both paths must be exercised: most of these layouts are still provably equivalent.
    EXPECT_GT(onePass, 30);
    EXPECT_LT(onePass, 150);
}

TEST(OnePass, DamagedWorldsGiveTheSameResult) {
    // Words of the header, the table, the records and the blocks overwritten with values that
    // point elsewhere in the world, at block starts, past the end or have the top bit set.
    std::mt19937 random(99);
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        Bytes world = worldgen::makeRandomWorld(options(seed, seed % 2 == 0));
        const WorldHeader header = WorldHeader::parse(std::span<const std::uint8_t, 32>(world.data(), 32));
        for (int change = 0; change < 1 + static_cast<int>(seed % 4); ++change) {
            std::uint32_t at = 0;
            switch (random() % 4) {
                case 0: at = 4 * (random() % 8); break;
                case 1: at = header.tableOffset + 4 * static_cast<std::uint32_t>(random() % static_cast<std::uint32_t>(std::max(1, header.entryCount))); break;
                default: at = static_cast<std::uint32_t>(random() % (world.size() - 4)); break;
            }
            if (at + 4 > world.size()) continue;
            const std::uint32_t anywhere = static_cast<std::uint32_t>(random() % (world.size() - 3));
            const std::uint32_t values[] = {anywhere, loadU32(world.data() + anywhere), 0x80000000u | anywhere,
                                            static_cast<std::uint32_t>(world.size() + random() % 64), fourCC("D2SP"),
                                            static_cast<std::uint32_t>(random())};
            storeU32(world.data() + at, values[random() % 6]);
        }
        expectSame(converted(world), stepByStep(world), "damaged seed " + std::to_string(seed));
    }
}

// Reports name the offsets of the world as it was given, whichever conversion meets the bad block
// and however many blocks in front of it have changed length by then.
TEST(OnePass, BadBlockIsReportedInTheOffsetsOfTheGivenWorld) {
    enum class Fault { NegativeCount, PositionsPastTheEnd, StatedSizePastTheEnd };
    for (const Fault fault : {Fault::NegativeCount, Fault::PositionsPastTheEnd, Fault::StatedSizePastTheEnd}) {
        // In front of the good blocks in the file (but converted after them), the bad block's
        // offsets have moved by the time the step-by-step scan meets it; behind them, they have not.
        for (const bool badInFront : {false, true}) {
            if (fault == Fault::StatedSizePastTheEnd && badInFront) continue;  // its size reaches the end
            const std::string what = "fault " + std::to_string(static_cast<int>(fault)) + (badInFront ? ", in front" : "");
            worldgen::Ps2BlockSpec bad;
            bad.materials.resize(1);
            bad.materials[0].packets = {worldgen::makeStripPacket(4, 1), worldgen::makeStripPacket(4, 2)};
            if (fault == Fault::NegativeCount) bad.materials[0].packets[1].countOverride = -1;
            if (fault == Fault::PositionsPastTheEnd) bad.materials[0].packets[1].countOverride = 50000;
            worldgen::Ps2BlockSpec good;
            good.materials.resize(1);
            good.materials[0].packets = {worldgen::makeStripPacket(12, 3), worldgen::makeStripPacket(7, 4)};

            worldgen::GeneratedWorld image;
            std::uint32_t badBase = 0;
            if (badInFront) badBase = image.append(worldgen::buildPs2Block(bad));
            const std::uint32_t first = image.append(worldgen::buildPs2Block(good));
            const std::uint32_t second = image.append(worldgen::buildPs2Block(good));
            std::vector<std::uint32_t> slots{image.appendRecord(first), image.appendRecord(second)};
            if (!badInFront) {
                badBase = image.append(worldgen::buildPs2Block(bad));
                image.append(Bytes(16, 0x5A));
            }
            slots.push_back(image.appendRecord(badBase));
            image.appendTable(slots);
            const auto statedSize = static_cast<std::uint16_t>(image.bytes.size() - badBase + 0x28);
            if (fault == Fault::StatedSizePastTheEnd) storeU16(image.bytes.data() + badBase + 0x10, statedSize);
            const Bytes& world = image.bytes;

            // One material: its data area begins behind the 48-byte record, its packets 16 bytes in.
            const std::uint32_t secondPacket = badBase + 0x50 + 48 + 16 + worldgen::ps2PacketBytes(4);
            std::string expected = "entry slot 2, block at offset " + hexOffset(badBase) + ": ";
            switch (fault) {
                case Fault::NegativeCount:
                    expected = "invalid geometry block: " + expected + "material 0: the packet at offset " +
                               hexOffset(secondPacket) + " has a negative vertex count (-1)";
                    break;
                case Fault::PositionsPastTheEnd:
                    expected = "invalid geometry block: " + expected + "material 0: the packet's positions at offset " +
                               hexOffset(secondPacket + 52) + " (300000 bytes) reaches past the end of the world (" +
                               hexOffset(world.size()) + " bytes)";
                    break;
                case Fault::StatedSizePastTheEnd:
                    expected = "invalid geometry block: " + expected + "the block's stated size (" +
                               hexOffset(ps2BlockLength(statedSize)) + " bytes) runs past the end of the world (" +
                               hexOffset(world.size()) + " bytes)";
                    break;
            }
            const test::PathOutcome result = converted(world);
            EXPECT_EQ(result.error, expected) << what;
            expectSame(result, stepByStep(world), what);
            // The one pass reports it itself when the block and what it read lie where they were.
            const HandOver expectedHandOver = fault == Fault::StatedSizePastTheEnd ? HandOver::BlockOutsideWorld
                                              : badInFront                        ? HandOver::ReportDiffers
                                                                                  : HandOver::None;
            EXPECT_EQ(handOverOf(world), expectedHandOver) << what;
        }
    }
}

// A block whose layout is sound but whose texture scale is a signalling NaN fails only when it is
// decoded whole. Laid out into a sink, the world meets its blocks in the order in which they lie,
// which need not be the slot order: whatever the order, the report and the progress in front of it
// must be the scan's, and the sink is left incomplete.
TEST(OnePass, BlockFailingOnlyInItsWholeDecodeIsReportedAsTheScanDoes) {
    struct Case {
        std::array<std::size_t, 4> slotOfBlock;  // the slot of each block, the blocks in file order
        std::vector<std::size_t> bad;            // the blocks (in file order) that fail
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {2}},    {{0, 1, 2, 3}, {0, 3}}, {{3, 2, 1, 0}, {1}}, {{3, 2, 1, 0}, {0, 3}},
        {{1, 3, 0, 2}, {2}},    {{1, 3, 0, 2}, {1, 2}}, {{2, 0, 3, 1}, {3}}, {{2, 0, 3, 1}, {0}},
    };
    for (const Case& c : cases) {
        std::ostringstream what;
        what << "slots";
        for (const std::size_t slot : c.slotOfBlock) what << ' ' << slot;
        what << ", bad";
        for (const std::size_t b : c.bad) what << ' ' << b;

        worldgen::GeneratedWorld image;
        std::vector<std::uint32_t> bases;
        for (std::size_t b = 0; b < 4; ++b) {
            worldgen::Ps2BlockSpec spec;
            spec.materials.resize(1);
            spec.materials[0].packets = {worldgen::makeStripPacket(5 + static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b) + 1)};
            if (std::find(c.bad.begin(), c.bad.end(), b) != c.bad.end())
                spec.materials[0].uScaleBits = 0x7FA00000;  // a signalling NaN
            bases.push_back(image.append(worldgen::buildPs2Block(spec)));
        }
        std::vector<std::uint32_t> slots(4);
        for (std::size_t b = 0; b < 4; ++b) slots[c.slotOfBlock[b]] = image.appendRecord(bases[b]);
        image.appendTable(slots);

        const test::PathOutcome result = converted(image.bytes);
        EXPECT_NE(result.error.find("signalling NaN texture scale"), std::string::npos) << what.str() << ": " << result.error;
        expectSame(result, stepByStep(image.bytes), what.str());
    }
}

}  // namespace
}  // namespace bsp
