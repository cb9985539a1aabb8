// The whole conversion of an input file image, plain world or container, in memory.
// Every input must end in a converted container or a ConvertError; nothing else.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/driver.h"
#include "support/byte_order.h"
#include "container/container.h"
#include "support/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bsp::SectionMesh mesh;  // one mesh for the whole run, as in the converter
    bsp::Console quiet(nullptr, nullptr);
    try {
        std::optional<bsp::MemoryStream> container =
            bsp::convertFileImage(bsp::MemoryStream(std::vector<std::uint8_t>(data, data + size)), quiet, mesh);
        if (container) {
            // What was written must read back.
            bsp::MemoryStream world;
            bsp::readContainer(*container, world);
            if (world.size() != bsp::loadU32(container->bytes().data() + 4)) __builtin_trap();
        }
    } catch (const bsp::ConvertError&) {
    }
    return 0;
}
