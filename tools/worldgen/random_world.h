#pragma once

#include <cstdint>
#include <vector>

namespace bsp::worldgen {

struct RandomWorldOptions {
    std::uint32_t seed = 1;
    // Roughly how long the world should be, and how many PS2 blocks it holds.
    std::uint64_t targetBytes = 1 << 20;
    std::uint32_t ps2Blocks = 64;
    // Layouts beyond what the game writes: records in front of their blocks, several slots and
    // records naming one record or block, values with the top bit set, offsets past the end of the
    // world, blocks that shrink, the table in the middle of the world.
    bool adversarial = false;
};

// A world made by a deterministic pseudo-random layout of PS2 blocks, blocks of other kinds,
// entry records and the entry table.
std::vector<std::uint8_t> makeRandomWorld(const RandomWorldOptions& options);

}  // namespace bsp::worldgen
