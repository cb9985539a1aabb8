/*
 * Tells a plain world from a compressed one by the first 32 bits of the file and hands either back
 * as an uncompressed world in memory.
 */
#include "library/world_image.h"

#include "container/container.h"
#include "support/errors.h"
#include "world/world_format.h"

namespace bsp {

std::optional<WorldImage> openWorldImage(MemoryStream file) {
    const std::optional<std::uint32_t> magic = u32Inside(file.bytes(), 0);
    WorldImage opened;
    if (magic == kWorldMagic) {
        opened.world = std::move(file);
        // Puts the read position at the start, wherever the stream stood when it was handed over.
        opened.world.seek(0);
    } else if (magic == kContainerMagic) {
        opened.container = true;
        readContainer(file.bytes(), opened.world);
    } else {
        return std::nullopt;
    }
    return opened;
}

WorldImage requireWorldImage(MemoryStream file) {
    std::optional<WorldImage> opened = openWorldImage(std::move(file));
    if (!opened) throw ConvertError(ErrorKind::BadWorld, kNotAWorldFile);
    return std::move(*opened);
}

// The magic is looked at before anything is copied, so a container is inflated straight from the
// caller's bytes.
WorldImage requireWorldImage(std::span<const std::uint8_t> file) {
    const std::optional<std::uint32_t> magic = u32Inside(file, 0);
    if (magic == kContainerMagic) {
        WorldImage opened;
        opened.container = true;
        readContainer(file, opened.world);
        return opened;
    }
    if (magic != kWorldMagic) throw ConvertError(ErrorKind::BadWorld, kNotAWorldFile);
    return WorldImage{MemoryStream(file), false};
}

}  // namespace bsp
