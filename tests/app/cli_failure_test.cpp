// Failures around the conversion, through the real program: each ends with status 1, a report
// that names the problem, and no partial or damaged output file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

#include "common/test_support.h"
#include "support/byte_order.h"
#include "support/errors.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes worldOfMegabytes(std::uint64_t megabytes, std::uint32_t blocks) {
    return worldgen::makeRandomWorld({.seed = 77, .targetBytes = megabytes << 20, .ps2Blocks = blocks});
}

TEST(CliFailure, FullDiskLeavesTheOldOutputAlone) {
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", worldOfMegabytes(1, 8));
    const Bytes old(100, 0x0D);
    test::writeFile(dir / "level_pc.bsp", old);
    test::ProgramOptions options{dir.path()};
    options.fileSizeLimit = 64 * 1024;  // the converted world needs more
    const auto result = test::runProgram(test::converterPath(), {"level.bsp"}, options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "bspconvert: file create error: Cannot create file \"" + (dir / "level_pc.bsp").string() +
                              "\": File too large\r\n");
    EXPECT_EQ(test::readFile(dir / "level_pc.bsp"), old);
    EXPECT_EQ(test::entriesIn(dir.path()), 2u);  // no temporary file left
}

// Raw deflate of `input`, ended with `flush`: Z_SYNC_FLUSH ends the last block on a byte boundary
// without ending the stream, Z_FINISH ends it. With `afterZeros` the deflater starts from a window
// of 32 KiB of zeros (a preset dictionary, which raw deflate does not record), so that its matches
// may reach back before `input` into zeros that the stream already holds.
Bytes rawDeflate(const Bytes& input, bool afterZeros, int flush) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (afterZeros) {
        const Bytes window(32 * 1024, 0);
        EXPECT_EQ(deflateSetDictionary(&zs, window.data(), static_cast<uInt>(window.size())), Z_OK);
    }
    Bytes out(deflateBound(&zs, static_cast<uLong>(input.size())) + 64);
    zs.next_in = const_cast<Bytef*>(input.data());
    zs.avail_in = static_cast<uInt>(input.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    EXPECT_EQ(zs.avail_in, 0u);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    return out;
}

// A container whose payload is `zeros` zero bytes, as one zlib stream. Deflating gigabytes takes
// zlib half a minute, so the stream is put together from pieces instead: the first MiB of zeros
// deflated alone, then every further MiB as the same bytes (a MiB of zeros deflated after a window
// of zeros, which is what precedes it in the stream), then the rest with the final block, and
// the Adler-32 of the whole, which zlib combines from the pieces' sums.
Bytes containerOfZeros(std::uint64_t zeros) {
    constexpr std::uint64_t mebibyte = 1 << 20;
    const std::uint64_t first = std::min(zeros, mebibyte);
    const std::uint64_t middle = (zeros - first) / mebibyte;
    const std::uint64_t rest = zeros - first - middle * mebibyte;
    const Bytes chunk(mebibyte, 0);
    const Bytes firstPiece = rawDeflate(Bytes(first, 0), false, Z_SYNC_FLUSH);
    const Bytes middlePiece = rawDeflate(chunk, true, Z_SYNC_FLUSH);
    const Bytes lastPiece = rawDeflate(Bytes(rest, 0), true, Z_FINISH);

    const uLong chunkSum = adler32(1, chunk.data(), static_cast<uInt>(chunk.size()));
    uLong sum = adler32(1, chunk.data(), static_cast<uInt>(first));
    for (std::uint64_t i = 0; i < middle; ++i) {
        sum = adler32_combine(sum, chunkSum, static_cast<z_off_t>(mebibyte));
    }
    sum = adler32_combine(sum, adler32(1, chunk.data(), static_cast<uInt>(rest)), static_cast<z_off_t>(rest));

    Bytes file(8);
    storeU32(file.data(), fourCC("YVRK"));
    file.push_back(0x78);  // zlib's header: deflate with a 32 KiB window, no dictionary, level 1
    file.push_back(0x01);
    file.insert(file.end(), firstPiece.begin(), firstPiece.end());
    for (std::uint64_t i = 0; i < middle; ++i) {
        file.insert(file.end(), middlePiece.begin(), middlePiece.end());
    }
    file.insert(file.end(), lastPiece.begin(), lastPiece.end());
    file.resize(file.size() + 4);
    storeU32BigEndian(file.data() + file.size() - 4, static_cast<std::uint32_t>(sum));
    return file;
}

// The pieces above give zlib's inflate the very zeros, ending with the stream's end and a
// checksum that matches, so that the program's refusal below is of a sound stream.
TEST(CliFailure, ContainerOfZerosIsASoundZlibStream) {
    for (const std::uint64_t zeros : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{40000},
                                      std::uint64_t{1} << 20, (std::uint64_t{3} << 20) + 12345}) {
        const Bytes file = containerOfZeros(zeros);
        z_stream zs{};
        ASSERT_EQ(inflateInit(&zs), Z_OK);
        zs.next_in = const_cast<Bytef*>(file.data() + 8);
        zs.avail_in = static_cast<uInt>(file.size() - 8);
        Bytes out(1 << 16);
        std::uint64_t inflated = 0;
        bool allZero = true;
        int status = Z_OK;
        while (status == Z_OK) {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            status = inflate(&zs, Z_NO_FLUSH);
            const std::size_t produced = out.size() - zs.avail_out;
            inflated += produced;
            allZero = allZero && std::all_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced),
                                             [](std::uint8_t byte) { return byte == 0; });
        }
        EXPECT_EQ(status, Z_STREAM_END) << zeros << " zeros: " << (zs.msg ? zs.msg : "");
        EXPECT_EQ(zs.avail_in, 0u) << zeros << " zeros";
        EXPECT_EQ(inflated, zeros);
        EXPECT_TRUE(allZero) << zeros << " zeros";
        inflateEnd(&zs);
    }
}

TEST(CliFailure, ContainerInflatingPast4GiBIsRefused) {
    test::TempDir dir;
    test::writeFile(dir / "huge.bsp", containerOfZeros((std::uint64_t{1} << 32) + 1));
    const auto result = test::runProgram(test::converterPath(), {"huge.bsp"}, {dir.path()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err.rfind(test::reportFor("huge.bsp", "compressed data error: the compressed world inflates to more than 4 GiB"), 0), 0u)
        << result.err;
    EXPECT_EQ(test::entriesIn(dir.path()), 1u);
}

// Files whose bytes are no world the program can convert: each run ends with status 1 after
// "Opened File: " and before any progress, with its report, and writes nothing.
TEST(CliFailure, DamagedInputsAreRefusedWithoutOutput) {
    const Bytes container = test::containerOf(test::worldWithoutPs2Blocks());
    Bytes longTable = test::worldWithoutPs2Blocks();
    storeU32(longTable.data() + 20, 3);  // one slot more than the world holds
    const std::string tableReport = "invalid world: the world is truncated: its entry table at offset " +
                                    hexOffset(loadU32(longTable.data() + 12)) + " with 3 entries runs past its end "
                                    "(the world is " + hexOffset(longTable.size()) + " bytes long)";
    const Bytes shortWorld{'D', 'L', 'R', 'W', 0, 0, 0, 0, 0, 0};
    const std::string shortReport =
        "invalid world: the world is truncated: it is 10 bytes long, shorter than its 32-byte header";
    const std::string notAWorld =
        "invalid world: not a world file: it begins with neither \"DLRW\" (a world) nor \"YVRK\" (a compressed world)";
    struct Case {
        const char* name;
        Bytes bytes;
        std::string report;
        bool wholeReport;  // else the report begins with it (zlib's own words follow)
    };
    const Case cases[] = {
        // Neither kind of file.
        {"zeros.bsp", Bytes(4, 0), notAWorld, true},
        {"empty.bsp", Bytes{}, notAWorld, true},
        {"three.bsp", Bytes{'D', 'L', 'R'}, notAWorld, true},
        {"text.bsp", Bytes{'W', 'R', 'L', 'D', 1}, notAWorld, true},
        // Broken containers.
        {"short.bsp", Bytes(container.begin(), container.begin() + 6),
         "compressed data error: the container is truncated: it is 6 bytes long, shorter than its 8-byte header", true},
        {"header.bsp", Bytes(container.begin(), container.begin() + 8),
         "compressed data error: the compressed world is truncated", false},
        {"cut.bsp", Bytes(container.begin(), container.end() - 5), "compressed data error: the compressed world is truncated",
         false},
        {"bad.bsp", [&] { Bytes b = container; b[8] = 0; return b; }(), "compressed data error: Error", false},
        // Truncated worlds, plain and in the container.
        {"table.bsp", longTable, tableReport, true},
        {"table-in-container.bsp", test::containerOf(longTable), tableReport, true},
        {"short-world.bsp", shortWorld, shortReport, true},
        {"short-in-container.bsp", test::containerOf(shortWorld), shortReport, true},
        {"empty-in-container.bsp", test::containerOf({}),
         "invalid world: the world is truncated: it is 0 bytes long, shorter than its 32-byte header", true},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        test::writeFile(dir / c.name, c.bytes);
        const auto result = test::runProgram(test::converterPath(), {c.name}, {dir.path()});
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(result.out, test::bannerText() + "Opened File: " + c.name + "\r\n") << c.name;
        if (c.wholeReport) {
            EXPECT_EQ(result.err, test::reportFor(c.name, c.report) + "\r\n") << c.name;
        } else {
            EXPECT_EQ(result.err.rfind(test::reportFor(c.name, c.report), 0), 0u) << result.err;
        }
    }
    EXPECT_EQ(test::entriesIn(dir.path()), std::size(cases));  // nothing written
}

// What the user may not read or write, for a user other than root (root may do anything): the
// run ends with status 1 and the system's reason, and what was there stays as it was.
TEST(CliFailure, PermissionsAreRespected) {
    enum class Denied { ReadingTheInput, ReplacingAReadOnlyOutput, WritingInTheFolder };
    struct Case {
        Denied denied;
        const char* what;
    };
    const Case cases[] = {
        {Denied::ReadingTheInput, "unreadable input"},
        {Denied::ReplacingAReadOnlyOutput, "read-only output"},
        {Denied::WritingInTheFolder, "read-only folder"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const Bytes world = test::worldWithoutPs2Blocks();
        test::writeFile(dir / "level.bsp", world);
        const Bytes old(10, 0x0D);
        std::string expected;
        std::size_t entries = 1;
        switch (c.denied) {
            case Denied::ReadingTheInput:
                ::chmod((dir / "level.bsp").c_str(), 0);
                expected = "bspconvert: file open error: Cannot open file \"" + (dir / "level.bsp").string() +
                           "\": Permission denied\r\n";
                break;
            case Denied::ReplacingAReadOnlyOutput:
                test::writeFile(dir / "level_pc.bsp", old);
                ::chmod((dir / "level_pc.bsp").c_str(), 0444);
                expected = test::noPs2BlockNote("level.bsp") + "bspconvert: file create error: Cannot create file \"" +
                           (dir / "level_pc.bsp").string() + "\": Permission denied\r\n";
                entries = 2;
                break;
            case Denied::WritingInTheFolder:
                expected = test::noPs2BlockNote("level.bsp") + "bspconvert: file create error: Cannot create file \"" +
                           (dir / "level_pc.bsp").string() + "\": Permission denied\r\n";
                break;
        }
        ::chmod(dir.path().c_str(), c.denied == Denied::WritingInTheFolder ? 0555 : 0777);
        test::ProgramOptions options{dir.path()};
        options.asUnprivilegedUser = true;
        const auto result = test::runProgram(test::converterPath(), {"level.bsp"}, options);
        ::chmod(dir.path().c_str(), 0755);
        ::chmod((dir / "level.bsp").c_str(), 0644);
        EXPECT_EQ(result.exitStatus, 1) << c.what;
        EXPECT_EQ(result.err, expected) << c.what;
        EXPECT_EQ(result.out.find("File saved as"), std::string::npos) << c.what;
        EXPECT_EQ(test::entriesIn(dir.path()), entries) << c.what;  // no temporary file left
        EXPECT_EQ(test::readFile(dir / "level.bsp"), world) << c.what;
        if (c.denied == Denied::ReplacingAReadOnlyOutput) {
            EXPECT_EQ(test::readFile(dir / "level_pc.bsp"), old);
        }
    }
}

}  // namespace
}  // namespace bsp
