// Writes a pseudo-random world, plain or wrapped in the compressed container.
//   generate_world <output path> [--seed N] [--megabytes M] [--blocks B] [--adversarial] [--container]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "container/container.h"
#include "support/memory_stream.h"
#include "worldgen/random_world.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: generate_world <output path> [--seed N] [--megabytes M] [--blocks B] "
                     "[--adversarial] [--container]\n");
        return 2;
    }
    bsp::worldgen::RandomWorldOptions options;
    bool container = false;
    for (int i = 2; i < argc; ++i) {
        const std::string flag = argv[i];
        const bool hasValue = i + 1 < argc;
        if (flag == "--seed" && hasValue) options.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (flag == "--megabytes" && hasValue) options.targetBytes = std::strtoull(argv[++i], nullptr, 10) << 20;
        else if (flag == "--blocks" && hasValue) options.ps2Blocks = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (flag == "--adversarial") options.adversarial = true;
        else if (flag == "--container") container = true;
        else {
            std::fprintf(stderr, "generate_world: unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    try {
        bsp::MemoryStream world(bsp::worldgen::makeRandomWorld(options));
        if (container) {
            bsp::MemoryStream scratch;
            bsp::writeContainer(world, scratch);
        }
        world.saveToFile(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "generate_world: %s\n", error.what());
        return 1;
    }
    return 0;
}
