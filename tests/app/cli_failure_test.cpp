// Failures around the conversion, through the real program: each ends with status 1, a report
// that names the problem, and no partial or damaged output file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <zlib.h>

#include "common/test_support.h"
#include "support/byte_order.h"
#include "worldgen/random_world.h"

namespace bsp {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

Bytes worldOfMegabytes(std::uint64_t megabytes, std::uint32_t blocks) {
    worldgen::RandomWorldOptions options;
    options.seed = 77;
    options.targetBytes = megabytes << 20;
    options.ps2Blocks = blocks;
    return worldgen::makeRandomWorld(options);
}

std::size_t entriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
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
    EXPECT_EQ(entriesIn(dir.path()), 2u);  // no temporary file left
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
    EXPECT_EQ(entriesIn(dir.path()), 1u);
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
    EXPECT_EQ(result.err.rfind("bspconvert: compressed data error: the compressed world inflates to more than 4 GiB", 0), 0u)
        << result.err;
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// Starts the converter on `input` in `dir`, stdin closed and output discarded; returns its pid.
pid_t startConverter(const fs::path& dir, const std::string& input) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(0);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        const std::string program = test::converterPath();
        ::execl(program.c_str(), program.c_str(), input.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

bool temporaryFileIn(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
}

TEST(CliFailure, KilledDuringTheSaveLeavesTheOldOutputIntact) {
    test::TempDir dir;
    test::writeFile(dir / "level.bsp", worldOfMegabytes(24, 64));
    const Bytes old = test::containerOf(Bytes(64, 0x01));
    int killedDuringSave = 0;
    for (int attempt = 0; attempt < 5 && killedDuringSave < 2; ++attempt) {
        test::writeFile(dir / "level_pc.bsp", old);
        const pid_t pid = startConverter(dir.path(), "level.bsp");
        // The temporary file exists only while the output is being written: kill then.
        bool sawSave = false;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (temporaryFileIn(dir.path())) {
                ::kill(pid, SIGKILL);
                sawSave = true;
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!sawSave) continue;  // the save was too quick to catch this time
        ++killedDuringSave;
        EXPECT_EQ(test::readFile(dir / "level_pc.bsp"), old) << "attempt " << attempt;
        // What a killed run leaves is its temporary file, under its own name; clear it away.
        std::vector<fs::path> leftovers;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".tmp-") != std::string::npos) leftovers.push_back(entry.path());
        EXPECT_EQ(leftovers.size(), 1u);
        for (const auto& path : leftovers) fs::remove(path);
    }
    EXPECT_GE(killedDuringSave, 1) << "no kill landed during the save";
}

}  // namespace
}  // namespace bsp
