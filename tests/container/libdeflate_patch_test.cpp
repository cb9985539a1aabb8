// The project's patch to libdeflate 1.14 (scripts/libdeflate-1.14-nonfinal.patch), called
// directly: libdeflate_deflate_compress_nonfinal() writes what libdeflate_deflate_compress() writes
// but for the final bit, then the empty stored block of a sync flush; pieces so made, and one
// final piece, join into one stream that zlib inflates; the unpatched entry points are unchanged.
#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zlib.h>

#include <bit>
#include <memory>
#include <random>
#include <vector>

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;

Compressor compressorAt(int level) {
    Compressor c(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
    return c;
}

// Random bytes (stored blocks where they do not compress) or text-like runs (matches), by kind.
Bytes piece(std::size_t length, std::uint32_t seed, bool compressible) {
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        const auto value = static_cast<std::uint8_t>(random());
        bytes[i] = compressible ? static_cast<std::uint8_t>('a' + value % 4) : value;
    }
    return bytes;
}

enum class Entry { Final, NonFinal };

// The entry point's output, in a buffer of exactly the room that the patch promises (libdeflate's
// bound, plus 5 for the non-final marker).
Bytes compress(libdeflate_compressor* c, const Bytes& input, Entry entry) {
    const std::size_t room = libdeflate_deflate_compress_bound(c, input.size()) + (entry == Entry::NonFinal ? 5 : 0);
    Bytes out(room);
    const std::size_t written =
        entry == Entry::Final ? libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), room)
                              : libdeflate_deflate_compress_nonfinal(c, input.data(), input.size(), out.data(), room);
    EXPECT_NE(written, 0u) << input.size() << " bytes did not fit the room";
    out.resize(written);
    return out;
}

// Raw deflate data inflated by zlib; `ended` tells whether the final block was reached, `used`
// how many input bytes zlib took.
struct Inflated {
    Bytes bytes;
    bool ended = false;
    std::size_t used = 0;
};

Inflated rawInflate(const Bytes& data) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    Inflated result;
    Bytes buffer(1 << 16);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    for (;;) {
        zs.next_out = buffer.data();
        zs.avail_out = static_cast<uInt>(buffer.size());
        const int status = inflate(&zs, Z_SYNC_FLUSH);
        result.bytes.insert(result.bytes.end(), buffer.data(), buffer.data() + (buffer.size() - zs.avail_out));
        if (status == Z_STREAM_END) result.ended = true;
        if (status != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0)) break;
    }
    result.used = data.size() - zs.avail_in;
    inflateEnd(&zs);
    return result;
}

struct PieceCase {
    std::size_t length;
    bool compressible;
};

// Empty, within the level's passthrough size (stored blocks only), just past it, more than one
// stored block's 65535 bytes of random data, and larger compressible pieces of several blocks.
const PieceCase kPieces[] = {
    {0, true},    {1, true},      {7, false},      {35, true},        {36, true},       {37, false},
    {200, true},  {5000, false},  {65535, false},  {65536, false},    {70000, false},   {140001, false},
    {100000, true}, {300000, true},
};

TEST(LibdeflatePatch, NonFinalDiffersFromFinalInTheFinalBitAndTheSyncMarker) {
    for (const int level : {1, 5, 6, 9, 12}) {
        const Compressor c = compressorAt(level);
        for (const PieceCase& p : kPieces) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", " << p.length << " bytes");
            const Bytes input = piece(p.length, static_cast<std::uint32_t>(p.length), p.compressible);
            const Bytes final = compress(c.get(), input, Entry::Final);
            const Bytes nonFinal = compress(c.get(), input, Entry::NonFinal);
            ASSERT_GE(nonFinal.size(), final.size());
            // The same bits but one (the last block's BFINAL)...
            int differingBits = 0;
            for (std::size_t i = 0; i < final.size(); ++i)
                differingBits += std::popcount(static_cast<unsigned>(final[i] ^ nonFinal[i]));
            EXPECT_EQ(differingBits, 1);
            // ...then the rest of the empty stored block: its header bits in a byte of their own
            // or not, LEN 0 and NLEN 0xFFFF (an empty input's only block is that block).
            const Bytes tail(nonFinal.begin() + static_cast<std::ptrdiff_t>(final.size()), nonFinal.end());
            if (p.length == 0) {
                EXPECT_EQ(nonFinal, (Bytes{0x00, 0x00, 0x00, 0xFF, 0xFF}));
            } else {
                EXPECT_TRUE(tail == (Bytes{0x00, 0x00, 0xFF, 0xFF}) || tail == (Bytes{0x00, 0x00, 0x00, 0xFF, 0xFF}))
                    << testing::PrintToString(tail);
            }
            // Alone, it inflates to the piece without ending the stream, every byte taken.
            const Inflated alone = rawInflate(nonFinal);
            EXPECT_EQ(alone.bytes, input);
            EXPECT_FALSE(alone.ended);
            EXPECT_EQ(alone.used, nonFinal.size());
        }
    }
}

// Pieces of every kind, each made non-final, then a final one: zlib inflates the joined data to
// the joined inputs and ends exactly at its end. The same compressor makes every piece.
TEST(LibdeflatePatch, PiecesJoinIntoOneStream) {
    const std::vector<std::vector<PieceCase>> streams = {
        {{0, true}, {0, true}},
        {{1, true}, {0, true}},
        {{0, true}, {5, true}},
        {{10, false}, {20, true}, {30, false}},
        {{100000, true}, {1, true}},
        {{70000, false}, {300000, true}, {36, true}, {65536, false}},
        {{5000, true}, {5000, false}, {5000, true}, {0, true}, {200, true}},
    };
    const Compressor c = compressorAt(5);
    std::uint32_t seed = 1;
    for (const auto& pieces : streams) {
        Bytes joinedInput;
        Bytes joinedData;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Bytes input = piece(pieces[i].length, seed++, pieces[i].compressible);
            const Bytes data = compress(c.get(), input, i + 1 == pieces.size() ? Entry::Final : Entry::NonFinal);
            joinedInput.insert(joinedInput.end(), input.begin(), input.end());
            joinedData.insert(joinedData.end(), data.begin(), data.end());
        }
        SCOPED_TRACE(testing::Message() << pieces.size() << " pieces, " << joinedInput.size() << " bytes");
        const Inflated inflated = rawInflate(joinedData);
        EXPECT_TRUE(inflated.ended);
        EXPECT_EQ(inflated.used, joinedData.size());
        EXPECT_TRUE(inflated.bytes == joinedInput);
    }
}

// The unpatched entry points write the same bytes from a fresh compressor and from one that has
// just made non-final pieces: the flag does not outlive its call.
TEST(LibdeflatePatch, FinalEntryPointsAreUnchangedAfterANonFinalCall) {
    const Bytes first = piece(50000, 3, true);
    const Bytes second = piece(20000, 4, true);
    const Bytes tiny = piece(9, 5, true);
    for (const int level : {1, 5, 6, 12}) {
        const Compressor fresh = compressorAt(level);
        const Compressor used = compressorAt(level);
        for (const Bytes* input : {&second, &tiny}) {
            compress(used.get(), first, Entry::NonFinal);
            EXPECT_EQ(compress(used.get(), *input, Entry::Final), compress(fresh.get(), *input, Entry::Final)) << level;
            compress(used.get(), tiny, Entry::NonFinal);
            Bytes fromUsed(libdeflate_zlib_compress_bound(used.get(), input->size()));
            Bytes fromFresh(fromUsed.size());
            fromUsed.resize(libdeflate_zlib_compress(used.get(), input->data(), input->size(), fromUsed.data(), fromUsed.size()));
            fromFresh.resize(
                libdeflate_zlib_compress(fresh.get(), input->data(), input->size(), fromFresh.data(), fromFresh.size()));
            EXPECT_EQ(fromUsed, fromFresh) << level;
            EXPECT_FALSE(fromUsed.empty());
        }
    }
}

}  // namespace
}  // namespace bsp
