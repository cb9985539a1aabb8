// The PS2 reader's decoding allocates nothing per packet or vertex. This test replaces the global
// operator new to count allocations, so it is a program of its own: no other test runs with the
// replacement.
#include "world/ps2_geometry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "worldgen/ps2_block_builder.h"

// Counts the allocations of the whole program while a counter is active.
namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};
}  // namespace

void* operator new(std::size_t size) {
    if (countingAllocations) ++allocationCount;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace bsp {
namespace {

constexpr std::uint32_t kBlockBase = 48;  // the block sits behind some unrelated bytes

MemoryStream worldWith(const std::vector<std::uint8_t>& block) {
    std::vector<std::uint8_t> world(kBlockBase, 0x99);
    world.insert(world.end(), block.begin(), block.end());
    return MemoryStream(std::move(world));
}

TEST(Ps2Reader, DecodingAllocatesNothingPerPacketOrVertex) {
    worldgen::Ps2MaterialSpec many;
    for (std::uint32_t i = 0; i < 200; ++i) many.packets.push_back(worldgen::makeStripPacket(20 + i % 7, i));
    worldgen::Ps2BlockSpec spec;
    spec.materials = {many, many};
    spec.blockSizeOverride = 0xFFF0;
    const MemoryStream world = worldWith(worldgen::buildPs2Block(spec));
    SectionMesh mesh;
    readPs2Geometry(world, kBlockBase, mesh);  // the material list has its room from now on
    allocationCount = 0;
    countingAllocations = true;
    readPs2Geometry(world, kBlockBase, mesh);
    countingAllocations = false;
    EXPECT_GT(mesh.vertexTotal, 8000);
    EXPECT_LE(allocationCount.load(), 1);  // at most the material list
}

}  // namespace
}  // namespace bsp
