// The whole conversion of an input file image, plain world or container, in memory, with the
// block-by-block conversion as its oracle: both must give the same world, header, counts and
// progress, or fail with the same report. A converted world must come back unchanged through the
// container.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/conversion_paths.h"
#include "container/container.h"
#include "library/world_image.h"
#include "support/errors.h"
#include "worldgen/container_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<bsp::WorldImage> opened;
    try {
        opened = bsp::openWorldImage(bsp::MemoryStream(std::vector<std::uint8_t>(data, data + size)));
    } catch (const bsp::ConvertError&) {
        return 0;  // the container's own errors are fuzz_container's
    }
    if (!opened) return 0;

    const bsp::test::PathOutcome result = bsp::test::convertByBestPath(opened->world.bytes());
    const bsp::test::PathOutcome oracle = bsp::test::convertStepByStep(opened->world.bytes());
    if (!bsp::test::differences(result, oracle).empty()) __builtin_trap();
    if (!bsp::test::differences(bsp::test::convertIntoSink(opened->world.bytes()), oracle).empty()) __builtin_trap();
    if (!result.conversion) return 0;

    // What is written must read back.
    const std::vector<std::uint8_t> container = bsp::worldgen::containerOf(result.world);
    bsp::MemoryStream readBack;
    bsp::readContainer(container, readBack);
    if (!std::equal(readBack.bytes().begin(), readBack.bytes().end(), result.world.begin(), result.world.end()))
        __builtin_trap();
    return 0;
}
