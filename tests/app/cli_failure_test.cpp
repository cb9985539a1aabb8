// Failures around the conversion, through the real program: each ends with status 1, a report
// that names the problem, and no partial or damaged output file.
#include <gtest/gtest.h>

#include <sys/stat.h>


#include <zlib.h>

#include "common/test_support.h"
#include "support/byte_order.h"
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

TEST(CliFailure, UnreadableInputIsReported) {
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", worldOfMegabytes(1, 2));
    ::chmod((dir / "level.bsp").c_str(), 0);
    test::ProgramOptions options{dir.path()};
    options.asUnprivilegedUser = true;  // root reads anything
    ::chmod(dir.path().c_str(), 0777);
    const auto result = test::runProgram(test::converterPath(), {"level.bsp"}, options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "bspconvert: file open error: Cannot open file \"" + (dir / "level.bsp").string() +
                              "\": Permission denied\r\n");
    EXPECT_EQ(test::entriesIn(dir.path()), 1u);
}

// A container whose payload is `zeros` zero bytes, streamed through deflate.
Bytes containerOfZeros(std::uint64_t zeros) {
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, 1), Z_OK);
    const Bytes chunk(1 << 20, 0);
    Bytes file(8);
    storeU32(file.data(), fourCC("YVRK"));
    Bytes out(1 << 16);
    auto drain = [&](int flush) {
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, flush);
            file.insert(file.end(), out.begin(), out.end() - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    for (std::uint64_t left = zeros; left > 0;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        zs.next_in = const_cast<Bytef*>(chunk.data());
        zs.avail_in = static_cast<uInt>(piece);
        drain(Z_NO_FLUSH);
        left -= piece;
    }
    drain(Z_FINISH);
    deflateEnd(&zs);
    return file;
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

TEST(CliFailure, AReadOnlyOutputIsNotReplaced) {
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", worldOfMegabytes(1, 2));
    const Bytes old(10, 0x0D);
    test::writeFile(dir / "level_pc.bsp", old);
    ::chmod((dir / "level_pc.bsp").c_str(), 0444);
    test::ProgramOptions options{dir.path()};
    options.asUnprivilegedUser = true;  // root may write any file
    ::chmod(dir.path().c_str(), 0777);
    const auto result = test::runProgram(test::converterPath(), {"level.bsp"}, options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "bspconvert: file create error: Cannot create file \"" + (dir / "level_pc.bsp").string() +
                              "\": Permission denied\r\n");
    EXPECT_EQ(test::readFile(dir / "level_pc.bsp"), old);
    EXPECT_EQ(test::entriesIn(dir.path()), 2u);
}

}  // namespace
}  // namespace bsp
