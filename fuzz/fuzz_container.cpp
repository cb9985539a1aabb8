// The container reader alone: every input inflates to a world or fails with a ConvertError.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/container.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bsp::MemoryStream file(std::vector<std::uint8_t>(data, data + size));
    bsp::MemoryStream world;
    try {
        bsp::readContainer(file, world);
    } catch (const bsp::ConvertError&) {
    }
    return 0;
}
