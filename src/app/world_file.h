#pragma once

#include <optional>
#include <string>

#include "support/memory_stream.h"

namespace bsp {

// The world that an input file holds, and how it was stored.
struct WorldFile {
    MemoryStream world;
    bool container = false;  // the file was the compressed container ("YVRK")
};

// The world of a file image: a plain world ("DLRW") is the image itself, held once; a container
// ("YVRK") gives its inflated payload (and the container's errors). Nothing for a file of neither
// kind.
std::optional<WorldFile> openWorldImage(MemoryStream file);

// The same for a file image that must hold a world: fails with a BadWorld error ("not a world
// file") for a file of neither kind.
WorldFile requireWorldImage(MemoryStream file);

// The bytes of the file at `path`, read as readWholeFile reads them. A file that begins as a plain
// world ("DLRW") but is 4 GiB or more cannot be one (its offsets are 32-bit): it fails with a
// BadWorld error ("the world is too large") before it is read.
ByteBuffer readWorldFileImage(const std::string& path);

// The world of the file at `path`. Fails as readWorldFileImage and the container do, and with a
// BadWorld error ("not a world file") for a file of neither kind.
WorldFile loadWorldFile(const std::string& path);

}  // namespace bsp
