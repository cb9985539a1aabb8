// Writes a pseudo-random world, plain or wrapped in the compressed container.
//   generate_world [--seed N] [--megabytes M] [--blocks B] [--adversarial] [--container] OUTPUT
#include <cstdio>
#include <exception>
#include <string>

#include "platform/file_io.h"
#include "tool_arguments.h"
#include "worldgen/container_file.h"
#include "worldgen/random_world.h"

int main(int argc, char** argv) {
    using bsp::tools::wholeNumber;
    bsp::worldgen::RandomWorldOptions world;
    bool container = false;
    const std::vector<bsp::tools::ToolOption> options = {
        {"--seed", "N", "the generator's seed",
         [&](std::string_view v) { world.seed = static_cast<std::uint32_t>(wholeNumber("--seed", v, 0xFFFFFFFF)); }},
        {"--megabytes", "M", "the world's length in MiB, about",
         [&](std::string_view v) { world.targetBytes = wholeNumber("--megabytes", v, 4096) << 20; }},
        {"--blocks", "B", "how many PS2 geometry blocks",
         [&](std::string_view v) { world.ps2Blocks = static_cast<std::uint32_t>(wholeNumber("--blocks", v, 1000000)); }},
        {"--adversarial", "", "a layout that exercises the converter's rare paths",
         [&](std::string_view) { world.adversarial = true; }},
        {"--container", "", "wrap the world in the compressed container", [&](std::string_view) { container = true; }},
    };
    std::string output;
    int status = 0;
    if (!bsp::tools::parseToolArguments(argc, argv, "generate_world", "Writes a pseudo-random world.", options, output,
                                        status))
        return status;
    try {
        std::vector<std::uint8_t> bytes = bsp::worldgen::makeRandomWorld(world);
        if (container) bytes = bsp::worldgen::containerOf(bytes);
        bsp::writeFileReplacing(output, bytes);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "generate_world: %s\n", error.what());
        return 1;
    }
    return 0;
}
