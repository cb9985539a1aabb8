// The one-pass conversion against the block-by-block one, on many generated worlds: the same
// bytes, the same header, the same console output and the same errors, always.
#include <gtest/gtest.h>

#include <random>

#include "common/test_support.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "world/one_pass_conversion.h"
#include "world/world_scan.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Result {
    Bytes world;
    WorldHeader header;
    std::string console;
    std::string error;  // kind and message, empty when the conversion went through
};

template <typename Convert>
Result run(const Bytes& input, Convert convert) {
    static SectionMesh mesh;
    test::CapturedOutput out;
    Console console(out.file(), nullptr);
    MemoryStream stream(input);
    Result result;
    try {
        convert(stream, result.header, console, mesh);
    } catch (const ConvertError& error) {
        result.error = std::string(errorKindName(error.kind())) + ": " + error.what();
    }
    result.world.assign(stream.bytes().begin(), stream.bytes().end());
    result.console = out.text();
    return result;
}

Result stepByStep(const Bytes& input) {
    return run(input, [](MemoryStream& s, WorldHeader& h, Console& c, SectionMesh& m) { convertWorldStepByStep(s, h, c, m); });
}

Result converted(const Bytes& input) {
    return run(input, [](MemoryStream& s, WorldHeader& h, Console& c, SectionMesh& m) { convertWorld(s, h, c, m); });
}

void expectSame(const Result& a, const Result& b, const std::string& what) {
    EXPECT_EQ(a.error, b.error) << what;
    EXPECT_EQ(a.console, b.console) << what;
    if (a.error.empty()) {
        EXPECT_TRUE(a.world == b.world) << what << ": worlds differ (" << a.world.size() << " and " << b.world.size()
                                        << " bytes)";
        EXPECT_EQ(a.header.tableOffset, b.header.tableOffset) << what;
        EXPECT_EQ(a.header.word2, b.header.word2) << what;
    }
}

// Whether the one-pass conversion takes `input` on itself (rather than handing it over).
bool takenInOnePass(const Bytes& input) {
    static SectionMesh mesh;
    MemoryStream stream(input);
    WorldHeader header = WorldHeader::parse(std::span<const std::uint8_t, 32>(input.data(), 32));
    Console quiet(nullptr, nullptr);
    std::int32_t printed = 0;
    const bool taken = convertWorldInOnePass(stream, header, quiet, mesh, printed) == OnePassOutcome::Converted;
    if (!taken) {
        EXPECT_TRUE(std::equal(input.begin(), input.end(), stream.bytes().begin(), stream.bytes().end()));
    }
    return taken;
}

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
            if (at < 24 && at + 4 > 20) continue;  // a huge entry count would only print progress
            const std::uint32_t anywhere = static_cast<std::uint32_t>(random() % world.size());
            const std::uint32_t values[] = {anywhere, loadU32(world.data() + anywhere), 0x80000000u | anywhere,
                                            static_cast<std::uint32_t>(world.size() + random() % 64), fourCC("D2SP"),
                                            static_cast<std::uint32_t>(random())};
            storeU32(world.data() + at, values[random() % 6]);
        }
        expectSame(converted(world), stepByStep(world), "damaged seed " + std::to_string(seed));
    }
}

}  // namespace
}  // namespace bsp
