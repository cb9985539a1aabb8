// Measures the conversion of one world file: the real program's wall time and peak memory, each
// stage's time in process, and the time zlib's level 6 alone takes to compress the converted
// world. Prints one block of figures per world.
//   bench_convert <bspconvert> <world file>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <string>
#include <vector>

#include <zlib.h>

#include "app/output_path.h"
#include "container/container.h"
#include "support/console.h"
#include "support/memory_stream.h"
#include "support/byte_order.h"
#include "world/world_scan.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ProgramRun {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

ProgramRun runProgram(const std::string& program, const std::string& world) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execl(program.c_str(), program.c_str(), world.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ProgramRun run;
    run.seconds = secondsSince(start);
    run.peakKilobytes = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_convert <bspconvert> <world file>\n");
        return 2;
    }
    const std::string program = argv[1];
    const std::string path = argv[2];
    try {
        const ProgramRun run = runProgram(program, path);

        // The same stages in process, timed one by one.
        bsp::Console quiet(nullptr, nullptr);
        bsp::SectionMesh mesh;
        auto start = Clock::now();
        bsp::MemoryStream file;
        file.loadFromFile(path);
        const double loadSeconds = secondsSince(start);
        const bool container = file.size() >= 4 && bsp::loadU32(file.bytes().data()) == bsp::kContainerMagic;
        start = Clock::now();
        bsp::MemoryStream world;
        if (container) {
            bsp::readContainer(file, world);
            file.clear();
        } else {
            world = std::move(file);
        }
        const double inflateSeconds = container ? secondsSince(start) : 0.0;
        const std::size_t inputWorldBytes = world.size();
        start = Clock::now();
        bsp::convertWorld(world, quiet, mesh);
        const double scanSeconds = secondsSince(start);
        const std::size_t convertedBytes = world.size();

        // zlib level 6 alone on the converted world, for comparison.
        start = Clock::now();
        uLongf zlibBytes = compressBound(static_cast<uLong>(convertedBytes));
        std::vector<std::uint8_t> zlibOut(zlibBytes);
        compress2(zlibOut.data(), &zlibBytes, world.bytes().data(), static_cast<uLong>(convertedBytes), 6);
        const double zlibSeconds = secondsSince(start);
        zlibOut = {};

        start = Clock::now();
        bsp::MemoryStream scratch;
        bsp::writeContainer(world, scratch);
        const double deflateSeconds = secondsSince(start);
        start = Clock::now();
        const std::string output = bsp::outputPathFor(path, bsp::PathStyle::Posix) + ".bench";
        world.saveToFile(output);
        const double saveSeconds = secondsSince(start);
        std::remove(output.c_str());

        const double peakMegabytes = static_cast<double>(run.peakKilobytes) / 1024.0;
        const double convertedMegabytes = static_cast<double>(convertedBytes) / (1024.0 * 1024.0);
        std::printf("world %s (%s, %.1f MB as a world, %.1f MB converted)\n", path.c_str(),
                    container ? "container" : "plain", static_cast<double>(inputWorldBytes) / (1024.0 * 1024.0),
                    convertedMegabytes);
        std::printf("  whole run (bspconvert): %.3f s, exit status %d\n", run.seconds, run.status);
        std::printf("  stages: load %.3f s, inflate %.3f s, scan (decode, encode, splice) %.3f s, deflate %.3f s, "
                    "save %.3f s\n",
                    loadSeconds, inflateSeconds, scanSeconds, deflateSeconds, saveSeconds);
        std::printf("  zlib level 6 alone on the converted world: %.3f s\n", zlibSeconds);
        std::printf("  whole run / zlib level 6: %.2f (target at most 0.70)\n", run.seconds / zlibSeconds);
        std::printf("  peak memory: %.1f MB = %.2f x converted + %.1f MB (target at most 2 x converted + 32 MB)\n",
                    peakMegabytes, peakMegabytes / convertedMegabytes, peakMegabytes - 2 * convertedMegabytes);
        std::printf("RESULT %s seconds=%.4f zlib=%.4f peak_mb=%.1f converted_mb=%.1f\n", path.c_str(), run.seconds,
                    zlibSeconds, peakMegabytes, convertedMegabytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_convert: %s\n", error.what());
        return 1;
    }
    return 0;
}
