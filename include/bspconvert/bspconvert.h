#pragma once

// bspconvert: converts worlds (level files) of the PS2 release of Vortalin to the PC release's
// compressed container, and reads what a world holds.
//
// Every function takes the bytes of a whole file as it lies on disk: a plain world (it begins with
// "DLRW") or the compressed container that wraps one ("YVRK"). Nothing here prints, opens files or
// touches the process; results come back as values, failures as bspconvert::Error, and progress
// through a callback. Calls with different inputs may run on different threads at the same time.

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bspconvert {

// Where a conversion is, for a progress display.
struct Progress {
    enum class Stage {
        Converting,         // the entry table's slots are being gone through
        CompressionBegins,  // the converted world is being compressed (told once, percent 0)
        Compressing,        // share of the world compressed so far, told as its chunks complete
    };
    Stage stage = Stage::Converting;
    std::int32_t slot = 0;       // Converting: the slot reached
    std::int32_t slotCount = 0;  // Converting: the slots of the entry table
    // The share done, 0 to 100: of the slots as the console program's progress line shows it
    // (told for the slots where that line changes), or of the world compressed.
    unsigned percent = 0;
};

struct Options {
    // Compression workers: as many as asked, even past the cores, at most 256 (more count as 256);
    // 0: one per core. The container's bytes are the same whatever the number.
    unsigned threads = 0;
    // Told on the calling thread, in order. An exception it throws stops the conversion and passes
    // out of convertFile as it is.
    std::function<void(const Progress&)> onProgress;  // may be empty
};

struct Conversion {
    std::vector<std::uint8_t> container;  // the PC container: byte for byte what the console program saves
    // The texts of the warnings and notes the program prints, in order (without its name, the
    // word and the file name), e.g. "no PS2 geometry block was found; the world is saved
    // unchanged in the PC container".
    std::vector<std::string> warnings;
    bool inputWasContainer = false;     // the input was the compressed container, not a plain world
    std::int32_t blocksConverted = 0;   // distinct PS2 geometry blocks replaced by their PC form
    std::int32_t slotsSkipped = 0;      // entry slots whose record or block lies past the end of the world
    std::uint64_t worldBytes = 0;       // the converted world's length (inside the container)
};

// Converts one world file. Throws Error when it cannot be converted (nothing is returned then).
Conversion convertFile(std::span<const std::uint8_t> fileBytes, const Options& options = {});

// The same, handing the container to `sink` in pieces, in order, as it is produced (the pieces
// joined are Conversion::container, which is then left empty): where the world's layout allows
// (as in the game's worlds), while the world is still being converted, so that neither the whole
// converted world nor the whole container is ever held. A piece is valid only during the
// call. When a later step fails, pieces may have been handed over already: the caller discards
// them. An exception that `sink` throws passes out as it is.
Conversion convertFile(std::span<const std::uint8_t> fileBytes, const Options& options,
                       const std::function<void(std::span<const std::uint8_t>)>& sink);

// What the world in a file holds, as one JSON object: the object that `bspconvert --info --json`
// prints for the file, without its "file" key (container, worldBytes, entryCount, tableOffset,
// ps2Blocks, pcBlocks, otherEntries, entriesPastEnd, vertices, triangles, blocks). Blocks that
// cannot be decoded are listed with their error; Error only when the file holds no readable world.
std::string inspectJson(std::span<const std::uint8_t> fileBytes);

// The world's geometry as binary glTF 2.0: byte for byte the .glb that `bspconvert --gltf` writes.
std::vector<std::uint8_t> exportGlb(std::span<const std::uint8_t> fileBytes);

// The same with what `--gltf` reports of it.
struct GlbExport {
    std::vector<std::uint8_t> glb;
    std::uint64_t meshes = 0;
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    // One text per block left out, with its place and why ("block at offset 0x40 (entry slot 3):
    // it has no triangles"), in offset order: the warnings `--gltf` prints.
    std::vector<std::string> warnings;
};
GlbExport exportGlbWithReport(std::span<const std::uint8_t> fileBytes);

// Every failure of the functions above, out of memory included.
class Error : public std::runtime_error {
public:
    Error(std::string kind, const std::string& message) : std::runtime_error(message), kind_(std::move(kind)) {}
    // The report's kind, as the console program names it: "invalid geometry block", "invalid
    // world", "compressed data error", "stream read error", "out of memory", ...
    std::string_view kind() const noexcept { return kind_; }

private:
    std::string kind_;
};

// The library's version, "major.minor.patch".
std::string_view version();

}  // namespace bspconvert
