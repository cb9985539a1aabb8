#include "worldgen/container_file.h"

#include "container/container.h"

namespace bsp::worldgen {

std::vector<std::uint8_t> containerOf(std::span<const std::uint8_t> world, ThreadPool* pool) {
    std::vector<std::uint8_t> file;
    ContainerStream container(pool, [&file](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    });
    container.begin(world.size());
    container.writeKept(world);
    container.finish();
    return file;
}

}  // namespace bsp::worldgen
