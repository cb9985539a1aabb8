// Measures the stages of the conversion of one world file inside the engine, one after the other:
// loading, inflating the container (as the converter does it, and by zlib's streaming inflate
// alone), the scan (decode, encode, splice), the deflate of the container on every core, and the
// save; the chunked deflate on the calling thread, on 2 workers and on one per core, its size
// against zlib's level 6, and whether it gave the same bytes each time. Prints its lines for the
// world; bench_convert prints the figures of the program and of the library's interface.
//   bench_stages <world file>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <zlib.h>

#include "container/container.h"
#include "container/parallel_deflate.h"
#include "container/stream_codec.h"
#include "container/world_compression.h"
#include "platform/file_io.h"
#include "step_timing.h"
#include "support/byte_order.h"
#include "support/memory_stream.h"
#include "support/thread_pool.h"
#include "world/world_conversion.h"

namespace {

using bench::Clock;
using bench::secondsSince;
using bench::Timing;
using bench::timeStep;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_stages <world file>\n");
        return 2;
    }
    const std::string path = argv[1];
    try {
        bsp::SectionMesh mesh;
        auto start = Clock::now();
        const auto loaded = bsp::readWholeFile(path);
        const double loadSeconds = secondsSince(start);
        const std::span<const std::uint8_t> file = loaded.span();
        const bool container = file.size() >= 4 && bsp::loadU32(file.data()) == bsp::kContainerMagic;
        bsp::MemoryStream world;
        double inflateSeconds = 0.0;
        Timing zlibInflate;
        if (container) {
            start = Clock::now();
            bsp::readContainer(file, world);
            inflateSeconds = secondsSince(start);
            // zlib's streaming inflate alone on the same payload, for comparison.
            zlibInflate = timeStep([&] {
                bsp::MemoryStream inflated;
                bsp::inflateAll(file.subspan(bsp::kContainerHeaderBytes), inflated);
                return inflated.size();
            });
        } else {
            world = bsp::MemoryStream(file);
        }
        start = Clock::now();
        bsp::convertWorld(world, mesh);
        const double scanSeconds = secondsSince(start);
        const std::size_t convertedBytes = world.size();

        // zlib level 6's size on the converted world, the measure of the deflate's sizes.
        uLongf zlibBytes = compressBound(static_cast<uLong>(convertedBytes));
        {
            std::vector<std::uint8_t> zlibOut(zlibBytes);
            compress2(zlibOut.data(), &zlibBytes, world.bytes().data(), static_cast<uLong>(convertedBytes), 6);
        }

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

        // The converter's own container of the world, with one worker per core.
        bsp::ThreadPool runPool(cores);
        const bool onPool = bsp::compressesOnPool(convertedBytes, cores);
        start = Clock::now();
        std::vector<std::uint8_t> containerBytes;
        containerBytes.reserve(bsp::kContainerHeaderBytes + convertedBytes + convertedBytes / 500 + 4096);
        {
            bsp::ContainerStream stream(&runPool, [&containerBytes](std::span<const std::uint8_t> piece) {
                containerBytes.insert(containerBytes.end(), piece.begin(), piece.end());
            });
            stream.begin(convertedBytes);
            stream.writeKept(world.bytes());
            stream.finish();
        }
        const double deflateSeconds = secondsSince(start);
        start = Clock::now();
        const std::string output = path + ".bench-output";
        bsp::writeFileReplacing(output, containerBytes);
        const double saveSeconds = secondsSince(start);
        std::remove(output.c_str());

        std::printf("  stages, one after the other (the program overlaps the scan and the deflate): load %.3f s, "
                    "inflate %.3f s, scan (decode, encode, splice) %.3f s, deflate %.3f s, save %.3f s\n",
                    loadSeconds, inflateSeconds, scanSeconds, deflateSeconds, saveSeconds);
        for (std::size_t i = 0; i < methods.size(); ++i)
            std::printf("  deflate by %s: %.3f s (%.3f s of CPU), %zu bytes (%.3f x zlib 6)\n", methods[i].name.c_str(),
                        methodTimes[i].seconds, methodTimes[i].cpuSeconds, methodTimes[i].bytes,
                        static_cast<double>(methodTimes[i].bytes) / static_cast<double>(zlibBytes));
        std::printf("  the same bytes from every thread count: %s\n", sameBytes ? "yes" : "NO");
        std::printf("  a run on %u cores compresses %s\n", cores, onPool ? "on every core" : "on the calling thread");
        if (container)
            std::printf("  inflate: %.3f s as the converter does it, %.3f s by zlib's streaming inflate alone\n",
                        inflateSeconds, zlibInflate.seconds);
        if (!sameBytes) {
            std::fprintf(stderr, "bench_stages: %s: the thread counts gave different bytes\n", path.c_str());
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_stages: %s: %s\n", path.c_str(), error.what());
        return 1;
    }
    return 0;
}
