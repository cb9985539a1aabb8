/*
 * Reads a world file whole, with the library's size check run on its length and first bytes.
 */
#include "app/world_file_reading.h"

#include "bspconvert/file_names.h"
#include "platform/file_io.h"

namespace bsp {

bspconvert::ByteBuffer readWorldFileImage(const std::string& path) {
    return readWholeFile(path, [](std::uint64_t size, std::span<const std::uint8_t> head) {
        bspconvert::checkFileSize(size, head);
    });
}

}  // namespace bsp
