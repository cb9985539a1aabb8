#pragma once

#include <cstdint>
#include <vector>

namespace bsp::worldgen {

// The project's sample world: several PS2 blocks of different sizes, one block that two entry
// records name, one entry record that two table slots name, a record that lies before the block it
// points at, and blocks of other kinds that the converter leaves alone.
std::vector<std::uint8_t> makeSampleWorld();

}  // namespace bsp::worldgen
