/*
 * Tells a plain world from a compressed container by the first four bytes and gives back the
 * world's bytes either way. Loading runs in three steps: the file is read under a size check, its
 * image is opened by its magic, and an image of neither kind becomes an error.
 */
#include "app/world_file.h"

#include <string>

#include "app/error_report.h"
#include "container/container.h"
#include "container/stream_codec.h"
#include "support/errors.h"
#include "support/file_io.h"
#include "world/world_format.h"

namespace bsp {

std::optional<WorldFile> openWorldImage(MemoryStream file) {
    const std::optional<std::uint32_t> magic = u32Inside(file.bytes(), 0);
    WorldFile opened;
    if (magic == kWorldMagic) {
        opened.world = std::move(file);
        // The caller's stream may stand anywhere; the world is handed on at its start.
        opened.world.seek(0);
    } else if (magic == kContainerMagic) {
        opened.container = true;
        readContainer(file, opened.world);
    } else {
        return std::nullopt;
    }
    return opened;
}

WorldFile requireWorldImage(MemoryStream file) {
    std::optional<WorldFile> opened = openWorldImage(std::move(file));
    if (!opened) throw ConvertError(ErrorKind::BadWorld, kNotAWorldFile);
    return std::move(*opened);
}

ByteBuffer readWorldFileImage(const std::string& path) {
    return readWholeFile(path, [](std::uint64_t size, std::span<const std::uint8_t> head) {
        // Only a plain world is bound by its file size; a container's limit falls on what it
        // inflates to.
        if (u32Inside(head, 0) == kWorldMagic && size > kMaxWorldBytes)
            throw ConvertError(ErrorKind::BadWorld, "the world is too large: the file is " + std::to_string(size) +
                                                        " bytes long, more than a world's 32-bit offsets can reach (" +
                                                        std::to_string(kMaxWorldBytes) + " bytes)");
    });
}

WorldFile loadWorldFile(const std::string& path) { return requireWorldImage(MemoryStream(readWorldFileImage(path))); }

}  // namespace bsp
