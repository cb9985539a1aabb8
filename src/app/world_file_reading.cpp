#include "app/world_file_reading.h"

#include <string>

#include "container/stream_codec.h"
#include "platform/file_io.h"
#include "support/errors.h"
#include "world/world_format.h"

namespace bsp {

ByteBuffer readWorldFileImage(const std::string& path) {
    return readWholeFile(path, [](std::uint64_t size, std::span<const std::uint8_t> head) {
        if (u32Inside(head, 0) == kWorldMagic && size > kMaxWorldBytes)
            throw ConvertError(ErrorKind::BadWorld, "the world is too large: the file is " + std::to_string(size) +
                                                        " bytes long, more than a world's 32-bit offsets can reach (" +
                                                        std::to_string(kMaxWorldBytes) + " bytes)");
    });
}

}  // namespace bsp
