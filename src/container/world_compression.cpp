#include "container/world_compression.h"

namespace bsp {

bool compressesOnPool(std::size_t worldBytes, unsigned workers) {
    return workers >= 2 && worldBytes >= kMinWorldBytesForThreads;
}

void compressWorld(const MemoryStream& world, MemoryStream& dest, const CompressionSettings& settings) {
    const unsigned workers = settings.pool != nullptr ? settings.pool->workers() : 0;
    deflateChunked(world.bytes(), dest, compressesOnPool(world.size(), workers) ? settings.pool : nullptr,
                   settings.progress);
}

}  // namespace bsp
