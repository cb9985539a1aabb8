/*
 * Chooses threads only when both worker count and size suffice.
 */
#include "container/world_compression.h"

namespace bsp {

bool compressesOnPool(std::size_t worldBytes, unsigned workers) {
    return workers >= 2 && worldBytes >= kMinWorldBytesForThreads;
}

}  // namespace bsp
