// Writes the project's sample world, plain or wrapped in the compressed container.
//   make_sample_world [--container] OUTPUT
#include <cstdio>
#include <exception>
#include <string>

#include "platform/file_io.h"
#include "tool_arguments.h"
#include "worldgen/container_file.h"
#include "worldgen/sample_world.h"

int main(int argc, char** argv) {
    bool container = false;
    const std::vector<bsp::tools::ToolOption> options = {
        {"--container", "", "wrap the world in the compressed container", [&](std::string_view) { container = true; }},
    };
    std::string output;
    int status = 0;
    if (!bsp::tools::parseToolArguments(argc, argv, "make_sample_world", "Writes the project's sample world.",
                                        options, output, status))
        return status;
    try {
        std::vector<std::uint8_t> world = bsp::worldgen::makeSampleWorld();
        if (container) world = bsp::worldgen::containerOf(world);
        bsp::writeFileReplacing(output, world);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample_world: %s\n", error.what());
        return 1;
    }
    return 0;
}
