// Measures the conversion of one world file: the real program's wall time (best of three runs)
// and peak memory; the library's conversion through its public interface (bspconvert.h), whole
// and into a sink; the time zlib's level 6 alone takes to compress the converted world; the
// compression's time and size with 1, 2 and one thread per core (Options::threads) and whether it
// gave the same bytes each time; the glTF import of the world's own export against the conversion.
// Prints one block of figures per world. The stages inside the
// engine are bench_stages'.
//   bench_convert <bspconvert> <world file>
// or only the wall time and peak memory of one run of a command, the world put last:
//   bench_convert --run <world file> <command...>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <ctime>
#include <vector>

#include <zlib.h>

#include "bspconvert/bspconvert.h"
#include "platform/file_io.h"
#include "step_timing.h"

namespace {

using bench::Clock;
using bench::secondsSince;
using bench::Timing;
using bench::timeStep;

// The container's layout (src/container): the magic and the world's length, then the zlib stream.
constexpr std::size_t kContainerHeaderBytes = 8;

// The world inside a container, by zlib's streaming inflate of what follows the header. Throws
// when the stream is corrupt or ends early.
std::vector<std::uint8_t> inflateContainer(std::span<const std::uint8_t> container, std::size_t expectedBytes) {
    if (container.size() < kContainerHeaderBytes) throw std::runtime_error("a container shorter than its header");
    const std::span<const std::uint8_t> payload = container.subspan(kContainerHeaderBytes);
    std::vector<std::uint8_t> world(expectedBytes + 1);  // one more, so that the stream's end needs no growth
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw std::runtime_error("zlib's inflate cannot start");
    std::size_t in = 0;
    std::size_t out = 0;
    int status = Z_OK;
    constexpr std::size_t kStep = std::numeric_limits<uInt>::max();
    while (status == Z_OK) {
        if (out == world.size()) world.resize(world.size() * 2);
        stream.next_in = const_cast<Bytef*>(payload.data() + in);  // zlib's interface is not const
        stream.avail_in = static_cast<uInt>(std::min(payload.size() - in, kStep));
        stream.next_out = world.data() + out;
        stream.avail_out = static_cast<uInt>(std::min(world.size() - out, kStep));
        const uInt inBefore = stream.avail_in;
        const uInt outBefore = stream.avail_out;
        status = inflate(&stream, Z_NO_FLUSH);
        in += inBefore - stream.avail_in;
        out += outBefore - stream.avail_out;
        if (status == Z_BUF_ERROR && stream.avail_out != 0) break;  // the payload ended early
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("the container's zlib stream does not inflate");
    world.resize(out);
    return world;
}

// zlib's CRC-32 of `bytes` continued from `crc`.
uLong crcOf(uLong crc, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kStep = std::numeric_limits<uInt>::max();
    for (std::size_t at = 0; at < bytes.size(); at += kStep)
        crc = crc32(crc, bytes.data() + at, static_cast<uInt>(std::min(bytes.size() - at, kStep)));
    return crc;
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

        // The library's conversion, through its public interface, as a front end calls it.
        auto start = Clock::now();
        const auto file = bsp::readWholeFile(path);
        const double loadSeconds = secondsSince(start);
        bspconvert::Conversion conversion;
        const Timing whole = timeStep([&] {
            conversion = bspconvert::convert(file.span());
            return conversion.container.size();
        });
        // The same into a sink that keeps nothing but the pieces' length and checksum, as a
        // streamed save would take them.
        std::size_t sunkBytes = 0;
        uLong sunkCrc = crc32(0, nullptr, 0);
        const Timing sunk = timeStep([&] {
            bspconvert::Options sinking;
            sinking.sink = [&](std::span<const std::uint8_t> piece) {
                sunkBytes += piece.size();
                sunkCrc = crcOf(sunkCrc, piece);
            };
            bspconvert::convert(file.span(), sinking);
            return sunkBytes;
        });
        const bool sinkSame =
            sunkBytes == conversion.container.size() && sunkCrc == crcOf(crc32(0, nullptr, 0), conversion.container);

        // The glTF import with every exportable block replaced: the world's own export put back,
        // which must give the conversion's bytes.
        const std::vector<std::uint8_t> glb = bspconvert::exportGltf(file.span()).glb;
        bspconvert::Conversion imported;
        const Timing import = timeStep([&] {
            imported = bspconvert::importGltf(file.span(), glb);
            return imported.container.size();
        });
        const bool importSame = imported.container == conversion.container;
        const std::size_t blocksReplaced = imported.replacedBlocks.size();
        imported = {};

        const bool container = conversion.inputWasContainer;
        const std::size_t inputWorldBytes =
            container ? inflateContainer(file.span(), static_cast<std::size_t>(conversion.worldBytes)).size() : file.size();
        const std::vector<std::uint8_t> world =
            inflateContainer(conversion.container, static_cast<std::size_t>(conversion.worldBytes));
        if (world.size() != conversion.worldBytes)
            throw std::runtime_error("the container holds " + std::to_string(world.size()) + " bytes, the conversion said " +
                                     std::to_string(conversion.worldBytes));
        const std::size_t convertedBytes = world.size();

        // zlib level 6 alone on the converted world, for comparison.
        start = Clock::now();
        uLongf zlibBytes = compressBound(static_cast<uLong>(convertedBytes));
        std::vector<std::uint8_t> zlibOut(zlibBytes);
        compress2(zlibOut.data(), &zlibBytes, world.data(), static_cast<uLong>(convertedBytes), 6);
        const double zlibSeconds = secondsSince(start);
        zlibOut = {};

        // The compression on 1, 2 and one thread per core: the converted world converted again,
        // which leaves nothing to convert, so that the time is the compression's; the bytes must
        // be the same each time.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        std::vector<unsigned> threadCounts = {1, 2};
        if (cores > 2) threadCounts.push_back(cores);
        std::vector<Timing> compressionTimes;
        std::vector<std::uint8_t> firstContainer;
        bool sameBytes = true;
        for (const unsigned threads : threadCounts) {
            bspconvert::Options options;
            options.threads = threads;
            bspconvert::Conversion again;
            compressionTimes.push_back(timeStep([&] {
                again = bspconvert::convert(world, options);
                return again.container.size() - std::min(again.container.size(), kContainerHeaderBytes);
            }));
            if (firstContainer.empty())
                firstContainer = std::move(again.container);
            else
                sameBytes = sameBytes && again.container == firstContainer;
        }
        const bool stable = firstContainer == conversion.container;
        firstContainer = {};

        const double peakMegabytes = static_cast<double>(run.peakKilobytes) / 1024.0;
        const double convertedMegabytes = static_cast<double>(convertedBytes) / (1024.0 * 1024.0);
        std::printf("world %s (%s, %.1f MB as a world, %.1f MB converted)\n", path.c_str(),
                    container ? "container" : "plain", static_cast<double>(inputWorldBytes) / (1024.0 * 1024.0),
                    convertedMegabytes);
        std::printf("  whole run (bspconvert, best of 3): %.3f s, exit status %d\n", run.seconds, run.status);
        std::printf("  library (bspconvert.h): load %.3f s, convert %.3f s (%.3f s of CPU), into a sink %.3f s "
                    "(%.3f s of CPU), the same bytes: %s\n",
                    loadSeconds, whole.seconds, whole.cpuSeconds, sunk.seconds, sunk.cpuSeconds, sinkSame ? "yes" : "NO");
        std::printf("  glTF import (importGltf of the world's own export, %zu blocks replaced, .glb %.1f MB): %.3f s "
                    "(%.3f s of CPU) = %.2f x convert (target at most 1.50), the same bytes: %s\n",
                    blocksReplaced, static_cast<double>(glb.size()) / (1024.0 * 1024.0), import.seconds,
                    import.cpuSeconds, import.seconds / whole.seconds, importSame ? "yes" : "NO");
        std::printf("  zlib level 6 alone on the converted world: %.3f s, %zu bytes\n", zlibSeconds,
                    static_cast<std::size_t>(zlibBytes));
        for (std::size_t i = 0; i < threadCounts.size(); ++i)
            std::printf("  compression by convert (the converted world again), threads %u: %.3f s (%.3f s of CPU), "
                        "%zu bytes (%.3f x zlib 6)\n",
                        threadCounts[i], compressionTimes[i].seconds, compressionTimes[i].cpuSeconds,
                        compressionTimes[i].bytes,
                        static_cast<double>(compressionTimes[i].bytes) / static_cast<double>(zlibBytes));
        std::printf("  the same bytes from every thread count: %s; the converted world converts to the same container: %s\n",
                    sameBytes ? "yes" : "NO", stable ? "yes" : "NO");
        std::printf("  whole run / zlib level 6: %.2f (target at most %.2f)\n", run.seconds / zlibSeconds,
                    container ? 0.40 : 0.35);
        std::printf("  peak memory: %.1f MB = %.2f x the converted world (target at most %.2f)\n", peakMegabytes,
                    peakMegabytes / convertedMegabytes, container ? 0.9 : 0.75);
        std::printf("RESULT %s seconds=%.4f zlib=%.4f peak_mb=%.1f converted_mb=%.1f\n", path.c_str(), run.seconds,
                    zlibSeconds, peakMegabytes, convertedMegabytes);
        if (!sameBytes || !sinkSame || !importSame) {
            std::fprintf(stderr, "bench_convert: %s: %s\n", path.c_str(),
                         !sameBytes  ? "the thread counts gave different bytes"
                         : !sinkSame ? "the sink was handed other bytes than the container"
                                     : "the world's own export put back gave other bytes than the conversion");
            return 1;
        }
    } catch (const bspconvert::Error& error) {
        std::fprintf(stderr, "bench_convert: %s: %.*s: %s\n", path.c_str(), static_cast<int>(error.kind().size()),
                     error.kind().data(), error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_convert: %s: %s\n", path.c_str(), error.what());
        return 1;
    }
    return 0;
}
