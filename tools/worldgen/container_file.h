#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/thread_pool.h"

// Generated worlds wrapped in the compressed container, for the tools, tests, fuzz seeds and
// benchmarks that need container files.

namespace bsp::worldgen {

// `world` in the compressed container, byte for byte as the converter writes a converted world
// (ContainerStream), compressed on `pool` where the converter would.
std::vector<std::uint8_t> containerOf(std::span<const std::uint8_t> world, ThreadPool* pool = nullptr);

}  // namespace bsp::worldgen
