#include "container/inflate_backend.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/test_support.h"
#include "container/container.h"
#include "support/errors.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes compressibleWorld(std::size_t length) {
    Bytes world(length);
    for (std::size_t i = 0; i < length; ++i) world[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9) ^ (i % 251));
    return world;
}

// What an inflate ends with: the bytes it delivered, or the kind and text of its error.
struct Outcome {
    std::optional<Bytes> bytes;
    ErrorKind kind = ErrorKind::StreamRead;
    std::string message;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (outcome.bytes) return out << outcome.bytes->size() << " bytes";
    return out << errorKindName(outcome.kind) << ": " << outcome.message;
}

template <typename Inflate>
Outcome outcomeOf(Inflate inflate) {
    Outcome outcome;
    MemoryStream dest;
    try {
        inflate(dest);
        outcome.bytes = Bytes(dest.bytes().begin(), dest.bytes().end());
    } catch (const ConvertError& error) {
        outcome.kind = error.kind();
        outcome.message = error.what();
    }
    return outcome;
}

Outcome zlibAlone(const Bytes& payload, std::uint64_t maxBytes = kMaxWorldBytes) {
    return outcomeOf([&](MemoryStream& dest) { inflateAll(payload, dest, maxBytes); });
}

Outcome withHint(const Bytes& payload, std::uint64_t hint, std::uint64_t maxBytes = kMaxWorldBytes) {
    return outcomeOf([&](MemoryStream& dest) { inflateWithSizeHint(payload, hint, dest, maxBytes); });
}

// The size hints that a container may carry for a world of `length` bytes: right, too small, too
// large, zero and the largest the field holds.
std::vector<std::uint64_t> hintsFor(std::size_t length) {
    return {length, length / 2, length - 1, length + 1, length * 3, 0, 0xFFFFFFFFu};
}

TEST(FastInflate, WrongSizeFieldsGiveTheSameWorldAsZlibAlone) {
    for (const std::size_t length : {std::size_t{1}, std::size_t{5000}, std::size_t{3} << 20}) {
        const Bytes world = compressibleWorld(length);
        Bytes file = test::containerOf(world);
        for (const std::uint64_t hint : hintsFor(length)) {
            storeU32(file.data() + 4, static_cast<std::uint32_t>(hint));
            MemoryStream worldStream;
            readContainer(MemoryStream(file), worldStream);
            EXPECT_EQ(Bytes(worldStream.bytes().begin(), worldStream.bytes().end()), world)
                << length << " bytes, size field " << hint;
        }
    }
}

// libdeflate takes the streams that fit the room the hint gives; the others go to zlib.
TEST(FastInflate, LibdeflateInflatesOnlyWhatFitsAPlausibleHint) {
    const Bytes world = compressibleWorld(100000);
    const Bytes payload = test::zlibDeflate(world);
    struct Case {
        std::uint64_t hint;
        Inflater inflater;
    };
    const Case cases[] = {
        {world.size(), Inflater::Libdeflate},
        {world.size() + 1000, Inflater::Libdeflate},
        {world.size() - 1, Inflater::Zlib},
        {0, Inflater::Zlib},
        {payload.size() * kMaxInflateRatio + 1000, Inflater::Zlib},
    };
    for (const Case& c : cases) {
        MemoryStream dest;
        EXPECT_EQ(inflateWithSizeHint(payload, c.hint, dest), c.inflater) << c.hint;
        EXPECT_EQ(Bytes(dest.bytes().begin(), dest.bytes().end()), world) << c.hint;
    }
    // Not at the destination's end: zlib writes at the position, as inflateAll does.
    MemoryStream dest(Bytes{9, 9, 9});
    dest.seek(1);
    EXPECT_EQ(inflateWithSizeHint(payload, world.size(), dest), Inflater::Zlib);
    EXPECT_EQ(dest.size(), 1 + world.size());
}

TEST(FastInflate, SizeHintPlausibility) {
    struct Case {
        std::uint64_t hint;
        std::size_t payload;
        std::uint64_t maxBytes;
        bool plausible;
    };
    const Case cases[] = {
        {1, 0, 100, true},  // a tiny stream may carry a few bytes
        {0, 100, 1000, false},
        {100, 10, 100, true},
        {101, 10, 100, false},  // past the limit
        {10 * kMaxInflateRatio + 64, 10, kMaxWorldBytes, true},
        {10 * kMaxInflateRatio + 65, 10, kMaxWorldBytes, false},  // past what deflate can expand
        {0xFFFFFFFFu, 100u << 20, kMaxWorldBytes, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sizeHintIsPlausible(c.hint, c.payload, c.maxBytes), c.plausible)
            << c.hint << " from " << c.payload << " within " << c.maxBytes;
}

// Damaged streams: every truncation, a flipped bit in every part of the stream, bytes behind the
// end, each with every kind of size hint, end exactly as zlib alone ends them.
TEST(FastInflate, DamagedStreamsEndAsWithZlibAlone) {
    const Bytes world = compressibleWorld(6000);
    const Bytes good = test::zlibDeflate(world);
    std::vector<Bytes> payloads;
    for (std::size_t length = 0; length < good.size(); ++length)
        payloads.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    for (std::size_t offset = 0; offset < good.size(); offset += 1 + good.size() / 40) {
        Bytes flipped = good;
        flipped[offset] ^= 0x10;
        payloads.push_back(flipped);
    }
    Bytes trailing = good;
    trailing.insert(trailing.end(), {0xFF, 0x00, 0x78});
    payloads.push_back(trailing);
    payloads.push_back(Bytes{0x78, 0xBB, 0x00, 0x00, 0x00, 0x01});  // a preset dictionary asked for

    std::size_t failures = 0;
    for (const Bytes& payload : payloads) {
        const Outcome expected = zlibAlone(payload);
        if (!expected.bytes) ++failures;
        for (const std::uint64_t hint : hintsFor(world.size()))
            EXPECT_EQ(withHint(payload, hint), expected) << payload.size() << " payload bytes, hint " << hint;
    }
    EXPECT_GT(failures, good.size());  // the damage was seen: every truncation fails, and more
}

TEST(FastInflate, TheSizeLimitHoldsWhateverTheHint) {
    const Bytes world(20000, 0x41);
    const Bytes payload = test::zlibDeflate(world);
    for (const std::uint64_t maxBytes : {std::uint64_t{19999}, std::uint64_t{20000}}) {
        const Outcome expected = zlibAlone(payload, maxBytes);
        EXPECT_EQ(expected.bytes.has_value(), maxBytes == 20000);
        for (const std::uint64_t hint : hintsFor(world.size()))
            EXPECT_EQ(withHint(payload, hint, maxBytes), expected) << "limit " << maxBytes << ", hint " << hint;
    }
}

}  // namespace
}  // namespace bsp
