#include "app/world_file.h"

#include "app/error_report.h"
#include "container/container.h"
#include "support/errors.h"
#include "support/file_io.h"
#include "world/world_format.h"

namespace bsp {

std::optional<WorldFile> openWorldImage(MemoryStream file) {
    const std::optional<std::uint32_t> magic = u32Inside(file.bytes(), 0);
    WorldFile opened;
    if (magic == kWorldMagic) {
        opened.world = std::move(file);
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

WorldFile loadWorldFile(const std::string& path) { return requireWorldImage(MemoryStream(readWholeFile(path))); }

}  // namespace bsp
