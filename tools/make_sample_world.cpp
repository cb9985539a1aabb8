// Writes the project's sample world, plain or wrapped in the compressed container.
//   make_sample_world <output path> [--container]
#include <cstdio>
#include <exception>
#include <string>

#include "container/container.h"
#include "support/memory_stream.h"
#include "worldgen/sample_world.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_sample_world <output path> [--container]\n");
        return 2;
    }
    try {
        bsp::MemoryStream world(bsp::worldgen::makeSampleWorld());
        if (argc > 2 && std::string(argv[2]) == "--container") {
            bsp::MemoryStream scratch;
            bsp::writeContainer(world, scratch);
        }
        world.saveToFile(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample_world: %s\n", error.what());
        return 1;
    }
    return 0;
}
