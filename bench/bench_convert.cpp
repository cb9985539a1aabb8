// Measures the conversion of one world file: the real program's wall time (best of three runs)
// and peak memory, each stage's time in process, and the time zlib's level 6 alone takes to
// compress the converted world; the compression's time and size on 1, 2 and every core, and
// whether it gave the same bytes each time. Prints one block of figures per world.
//   bench_convert <bspconvert> <world file>
// or only the wall time and peak memory of one run of a command, the world put last:
//   bench_convert --run <world file> <command...>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <ctime>
#include <string>
#include <vector>

#include <zlib.h>

#include "container/container.h"
#include "container/parallel_deflate.h"
#include "container/inflate_backend.h"
#include "container/world_compression.h"
#include "support/byte_order.h"
#include "platform/file_io.h"
#include "support/memory_stream.h"
#include "support/thread_pool.h"
#include "world/world_conversion.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and CPU time of one step, and the size of what it made.
struct Timing {
    double seconds = 0;
    double cpuSeconds = 0;
    std::size_t bytes = 0;
};

template <typename Step>
Timing timeStep(Step step) {
    const auto start = Clock::now();
    const double cpuStart = processCpuSeconds();
    Timing timing;
    timing.bytes = step();
    timing.cpuSeconds = processCpuSeconds() - cpuStart;
    timing.seconds = secondsSince(start);
    return timing;
}

struct ProgramRun {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

// Runs `command` (program and its options) with the world as last argument, standard input and
// output on /dev/null.
ProgramRun runProgram(std::vector<std::string> command, const std::string& world) {
    command.push_back(world);
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execvp(argv[0], argv.data());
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
    if (argc >= 4 && std::string(argv[1]) == "--run") {
        // Only the whole run of a command: bench_convert --run <world file> <command...>
        const ProgramRun run = runProgram(std::vector<std::string>(argv + 3, argv + argc), argv[2]);
        std::printf("RUN seconds=%.4f peak_mb=%.1f status=%d\n", run.seconds,
                    static_cast<double>(run.peakKilobytes) / 1024.0, run.status);
        return run.status == 0 ? 0 : 1;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_convert <bspconvert> <world file>\n"
                             "       bench_convert --run <world file> <command...>\n");
        return 2;
    }
    const std::string program = argv[1];
    const std::string path = argv[2];
    try {
        // The whole run three times, the fastest kept: one run can be slowed by tens of percent
        // by the machine's other load. The peak memory is the largest of the three.
        ProgramRun run = runProgram({program}, path);
        for (int again = 0; again < 2; ++again) {
            const ProgramRun next = runProgram({program}, path);
            if (next.status != run.status) {
                run = next;
                break;
            }
            run.seconds = std::min(run.seconds, next.seconds);
            run.peakKilobytes = std::max(run.peakKilobytes, next.peakKilobytes);
        }

        // The same stages in process, timed one by one.
        bsp::SectionMesh mesh;
        auto start = Clock::now();
        bsp::MemoryStream file(bsp::readWholeFile(path));
        const double loadSeconds = secondsSince(start);
        const bool container = file.size() >= 4 && bsp::loadU32(file.bytes().data()) == bsp::kContainerMagic;
        start = Clock::now();
        bsp::MemoryStream world;
        double inflateSeconds = 0.0;
        Timing zlibInflate;
        if (container) {
            bsp::readContainer(file, world);
            inflateSeconds = secondsSince(start);
            // zlib's streaming inflate alone on the same payload, for comparison.
            zlibInflate = timeStep([&] {
                bsp::MemoryStream inflated;
                bsp::inflateAll(file.bytes().subspan(bsp::kContainerHeaderBytes), inflated);
                return inflated.size();
            });
            file.clear();
        } else {
            world = std::move(file);
        }
        const std::size_t inputWorldBytes = world.size();
        start = Clock::now();
        bsp::convertWorld(world, mesh);
        const double scanSeconds = secondsSince(start);
        const std::size_t convertedBytes = world.size();

        // zlib level 6 alone on the converted world, for comparison.
        start = Clock::now();
        uLongf zlibBytes = compressBound(static_cast<uLong>(convertedBytes));
        std::vector<std::uint8_t> zlibOut(zlibBytes);
        compress2(zlibOut.data(), &zlibBytes, world.bytes().data(), static_cast<uLong>(convertedBytes), 6);
        const double zlibSeconds = secondsSince(start);
        zlibOut = {};

        // The compression (libdeflate in 1 MiB chunks) on the converted world: on the calling
        // thread, on 2 workers and on one per core; the bytes must be the same each time.
        const unsigned cores = bsp::workerCountFor(0);  // one per core
        struct Method {
            std::string name;
            unsigned workers;  // 0: the calling thread
        };
        std::vector<Method> methods = {{"libdeflate chunks, calling thread", 0}, {"libdeflate chunks, 2 threads", 2}};
        if (cores > 2) methods.push_back({"libdeflate chunks, " + std::to_string(cores) + " threads", cores});
        std::vector<Timing> methodTimes;
        std::vector<std::uint8_t> firstOutput;
        bool sameBytes = true;
        for (const Method& method : methods) {
            bsp::ThreadPool pool(std::max(1u, method.workers));
            bsp::MemoryStream packed;
            methodTimes.push_back(timeStep([&] {
                bsp::deflateChunked(world.bytes(), packed, method.workers == 0 ? nullptr : &pool);
                return packed.size();
            }));
            if (firstOutput.empty())
                firstOutput.assign(packed.bytes().begin(), packed.bytes().end());
            else
                sameBytes = sameBytes && std::equal(firstOutput.begin(), firstOutput.end(), packed.bytes().begin(),
                                                    packed.bytes().end());
        }
        firstOutput = {};

        // The converter's own run, with one worker per core.
        bsp::ThreadPool runPool(cores);
        const bool onPool = bsp::compressesOnPool(convertedBytes, cores);
        start = Clock::now();
        bsp::MemoryStream packedWorld;
        {
            bsp::ContainerStream containerStream(
                &runPool, [&packedWorld](std::span<const std::uint8_t> bytes) { packedWorld.write(bytes); });
            containerStream.begin(world.size());
            containerStream.writeKept(world.bytes());
            containerStream.finish();
        }
        world = std::move(packedWorld);
        const double deflateSeconds = secondsSince(start);
        start = Clock::now();
        const std::string output = path + ".bench-output";
        bsp::writeFileReplacing(output, world.bytes());
        const double saveSeconds = secondsSince(start);
        std::remove(output.c_str());

        const double peakMegabytes = static_cast<double>(run.peakKilobytes) / 1024.0;
        const double convertedMegabytes = static_cast<double>(convertedBytes) / (1024.0 * 1024.0);
        std::printf("world %s (%s, %.1f MB as a world, %.1f MB converted)\n", path.c_str(),
                    container ? "container" : "plain", static_cast<double>(inputWorldBytes) / (1024.0 * 1024.0),
                    convertedMegabytes);
        std::printf("  whole run (bspconvert, best of 3): %.3f s, exit status %d\n", run.seconds, run.status);
        std::printf("  stages, one after the other (the program overlaps the scan and the deflate): load %.3f s, "
                    "inflate %.3f s, scan (decode, encode, splice) %.3f s, deflate %.3f s, save %.3f s\n",
                    loadSeconds, inflateSeconds, scanSeconds, deflateSeconds, saveSeconds);
        std::printf("  zlib level 6 alone on the converted world: %.3f s, %zu bytes\n", zlibSeconds,
                    static_cast<std::size_t>(zlibBytes));
        for (std::size_t i = 0; i < methods.size(); ++i)
            std::printf("  deflate by %s: %.3f s (%.3f s of CPU), %zu bytes (%.3f x zlib 6)\n", methods[i].name.c_str(),
                        methodTimes[i].seconds, methodTimes[i].cpuSeconds, methodTimes[i].bytes,
                        static_cast<double>(methodTimes[i].bytes) / static_cast<double>(zlibBytes));
        std::printf("  the same bytes from every thread count: %s\n", sameBytes ? "yes" : "NO");
        std::printf("  a run on %u cores compresses %s\n", cores, onPool ? "on every core" : "on the calling thread");
        if (container)
            std::printf("  inflate: %.3f s as the converter does it, %.3f s by zlib's streaming inflate alone\n",
                        inflateSeconds, zlibInflate.seconds);
        std::printf("  whole run / zlib level 6: %.2f (target at most %.2f)\n", run.seconds / zlibSeconds,
                    container ? 0.40 : 0.35);
        std::printf("  peak memory: %.1f MB = %.2f x the converted world (target at most %.2f)\n", peakMegabytes,
                    peakMegabytes / convertedMegabytes, container ? 0.9 : 0.75);
        std::printf("RESULT %s seconds=%.4f zlib=%.4f peak_mb=%.1f converted_mb=%.1f\n", path.c_str(), run.seconds,
                    zlibSeconds, peakMegabytes, convertedMegabytes);
        if (!sameBytes) {
            std::fprintf(stderr, "bench_convert: %s: the thread counts gave different bytes\n", path.c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_convert: %s\n", error.what());
        return 1;
    }
    return 0;
}
