// Decode and encode throughput of PS2 and PC geometry blocks, in vertices per second.
#include <benchmark/benchmark.h>

#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"
#include "worldgen/ps2_block_builder.h"

namespace {

// A block of `packets` strips of 60 vertices over two materials.
bsp::MemoryStream blockOf(int packets) {
    bsp::worldgen::Ps2BlockSpec spec;
    spec.positionScaleBits = {bsp::worldgen::f32Bits(512.0f), bsp::worldgen::f32Bits(64.0f), bsp::worldgen::f32Bits(100.0f)};
    spec.positionOffsetBits = {bsp::worldgen::f32Bits(-12.5f), 0, bsp::worldgen::f32Bits(3.0f)};
    for (int m = 0; m < 2; ++m) {
        bsp::worldgen::Ps2MaterialSpec material;
        material.uScaleBits = bsp::worldgen::f32Bits(2.0f);
        for (int p = 0; p < packets / 2; ++p)
            material.packets.push_back(bsp::worldgen::makeStripPacket(60, static_cast<std::uint32_t>(p + 100 * m)));
        spec.materials.push_back(material);
    }
    spec.blockSizeOverride = 0xFFF0;
    return bsp::MemoryStream(bsp::worldgen::buildPs2Block(spec));
}

void decodePs2(benchmark::State& state) {
    const bsp::MemoryStream block = blockOf(static_cast<int>(state.range(0)));
    bsp::SectionMesh mesh;
    for (auto _ : state) {
        bsp::readPs2Geometry(block, 0, mesh);
        benchmark::DoNotOptimize(mesh.vertexTotal);
    }
    state.counters["vertices/s"] =
        benchmark::Counter(static_cast<double>(mesh.vertexTotal) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void encodePc(benchmark::State& state) {
    const bsp::MemoryStream block = blockOf(static_cast<int>(state.range(0)));
    bsp::SectionMesh mesh;
    bsp::readPs2Geometry(block, 0, mesh);
    std::vector<std::uint8_t> out(bsp::pcBlockLength(mesh));
    for (auto _ : state) {
        bsp::writePcGeometryInto(mesh, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["vertices/s"] =
        benchmark::Counter(static_cast<double>(mesh.vertexTotal) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(decodePs2)->Arg(20)->Arg(200);
BENCHMARK(encodePc)->Arg(20)->Arg(200);
BENCHMARK_MAIN();
