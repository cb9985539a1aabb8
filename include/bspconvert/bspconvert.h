#pragma once

// bspconvert: converts worlds (level files) of the PS2 release of Vortalin to the PC release's
// compressed container, and reads what a world holds.
//
// The conversion and the views take the bytes of a whole file as it lies on disk: a plain world
// (it begins with "DLRW") or the compressed container that wraps one ("YVRK"); the rules for files
// and their names come beside them. Nothing here prints, opens files or touches the process;
// results come back as values, failures as bspconvert::Error, and progress through a callback.
// Calls with different inputs may run on different threads at the same time.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bspconvert {

// ---------------------------------------------------------------------------------------------
// Bytes

// An owned, growable run of bytes. Unlike std::vector it grows without writing the new bytes, so
// a file read into it is written once (by the read) and untouched memory never becomes resident.
// Buffers of kLargeBytes and more live in blocks of address space that grow in place and are
// kept for the next large buffer when released.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::span<std::uint8_t> span() { return {data_, size_}; }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }

    // Room for `bytes` bytes without a further allocation. Throws std::bad_alloc.
    void reserve(std::size_t bytes);
    // Sets the size; bytes that it adds have no defined value (the caller fills them).
    void resizeUninitialized(std::size_t bytes);
    // Sets the size; bytes that it adds are zero.
    void resize(std::size_t bytes);
    // Appends, growing the capacity geometrically.
    void append(const void* bytes, std::size_t count);
    // Size 0; the memory is released.
    void clear();

    // From this capacity on, a buffer lives in a large block.
    static constexpr std::size_t kLargeBytes = std::size_t{8} << 20;

private:
    bool isLarge() const { return capacity_ >= kLargeBytes; }
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t reserved_ = 0;  // a large block's reservation
};

// Where output goes in pieces, in order; a piece is valid only during the call.
using Sink = std::function<void(std::span<const std::uint8_t>)>;

// ---------------------------------------------------------------------------------------------
// Errors

// What went wrong, as reports name it (errorKindName).
enum class ErrorKind {
    StreamRead,        // a read that must be satisfied in full was not
    FileOpen,          // the input file cannot be opened or read
    FileCreate,        // the output file cannot be created or written
    CompressedData,    // the container is truncated, or its zlib stream corrupt, truncated or too large
    InvalidOperation,  // invalid floating-point operation while converting a vertex
    Overflow,          // floating-point overflow while converting a vertex
    BadBlock,          // a PS2 geometry block that cannot be converted
    BadWorld,          // a world layout that cannot be converted, or a file that holds no world
    OutOfMemory,       // the work does not fit in memory
    Other,             // anything else
    InvalidGltf,       // a .glb that cannot be read, or whose geometry cannot go into the world
};

// The text that names the kind in reports: "invalid geometry block", "invalid world", ...
constexpr std::string_view errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::StreamRead: return "stream read error";
        case ErrorKind::FileOpen: return "file open error";
        case ErrorKind::FileCreate: return "file create error";
        case ErrorKind::CompressedData: return "compressed data error";
        case ErrorKind::InvalidOperation: return "invalid floating-point operation";
        case ErrorKind::Overflow: return "floating-point overflow";
        case ErrorKind::BadBlock: return "invalid geometry block";
        case ErrorKind::BadWorld: return "invalid world";
        case ErrorKind::OutOfMemory: return "out of memory";
        case ErrorKind::InvalidGltf: return "invalid glTF file";
        case ErrorKind::Other: break;
    }
    return "error";
}

// Every failure of the functions below, out of memory included. The message says what went wrong
// and where (entry slot, block offset), without the file's name.
class Error : public std::runtime_error {
public:
    Error(ErrorKind code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ErrorKind code() const noexcept { return code_; }
    // The report's kind, as the console program names it: errorKindName(code()).
    std::string_view kind() const noexcept { return errorKindName(code_); }

private:
    ErrorKind code_;
};

// The Error that a failure is reported as: the one place where failures get their kind and text.
// An Error as it is, std::bad_alloc as OutOfMemory ("the world does not fit in memory"), the
// library's own failures by their kind, any other exception as Other with its what(). For front
// ends that report failures of their own steps (reading a file into memory) as the library does.
Error errorFrom(std::exception_ptr failure);

// ---------------------------------------------------------------------------------------------
// Conversion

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

// The most compression workers a conversion takes.
inline constexpr unsigned kMaxThreads = 256;

struct Options {
    // Compression workers: as many as asked, even past the cores, at most kMaxThreads (more count
    // as kMaxThreads); 0: one per core. The container's bytes are the same whatever the number.
    unsigned threads = 0;
    // Told on the calling thread, in order. An exception it throws stops the conversion and passes
    // out of convertFile as it is.
    std::function<void(const Progress&)> onProgress;  // may be empty
};

// A warning or a note about a converted world.
struct Remark {
    std::string word;  // "warning" or "note"
    // e.g. "no PS2 geometry block was found; the world is saved unchanged in the PC container"
    std::string text;
};

// A geometry block that importGltf replaced by the geometry of a .glb.
struct ReplacedBlock {
    std::int32_t slot = 0;        // the entry slot that the .glb's node names
    std::uint32_t offset = 0;     // the block's offset in the world as it was given
    std::uint64_t vertices = 0;   // what the new block holds
    std::uint64_t triangles = 0;
};

struct Conversion {
    // The PC container: byte for byte what the console program saves (empty when it went to a sink).
    std::vector<std::uint8_t> container;
    // The warnings and notes the program prints, in order (without its name and the file name).
    std::vector<Remark> remarks;
    std::vector<std::string> warnings;  // their texts alone, in the same order
    bool inputWasContainer = false;     // the input was the compressed container, not a plain world
    std::int32_t blocksConverted = 0;   // distinct PS2 geometry blocks replaced by their PC form
    std::int32_t slotsSkipped = 0;      // entry slots whose record or block lies past the end of the world
    std::uint64_t worldBytes = 0;       // the converted world's length (inside the container)
    std::vector<ReplacedBlock> replacedBlocks;  // importGltf: the blocks replaced, in slot order
};

// Converts one world file. Throws Error when it cannot be converted (nothing is returned then).
Conversion convertFile(std::span<const std::uint8_t> fileBytes, const Options& options = {});

// The same for a file image that the conversion may take over: a plain world is converted where
// it lies, without a copy.
Conversion convertFile(ByteBuffer fileBytes, const Options& options = {});

// The same, handing the container to `sink` in pieces, in order, as it is produced (the pieces
// joined are what Conversion::container would hold, which is left empty): where the world's layout
// allows (as in the game's worlds), while the world is still being converted, so that neither the
// whole converted world nor the whole container is ever held. Nothing goes to `sink` before the
// world's layout has been checked. When a later step fails, pieces may have been handed over
// already: the caller discards them. An exception that `sink` throws passes out as it is.
Conversion convertFile(std::span<const std::uint8_t> fileBytes, const Options& options, const Sink& sink);
Conversion convertFile(ByteBuffer fileBytes, const Options& options, const Sink& sink);

// Converts one world file as convertFile does, except that every geometry block that a node of
// the binary glTF `glbBytes` names ("block 0x<offset> slot <n>", as exportGlb names them) is
// replaced by a PC block built from that node's geometry, PS2 and PC blocks alike, in the same
// pass. Blocks that the .glb does not name keep what the conversion gives them; a .glb that
// exportGlb made from the same world, unchanged, gives convertFile's container. Throws Error of
// kind InvalidGltf when the .glb cannot be read or its geometry cannot go into the world (nothing
// is returned then).
Conversion importGltf(std::span<const std::uint8_t> worldFileBytes, std::span<const std::uint8_t> glbBytes,
                      const Options& options = {});
// The same for a world file image that it may take over, and with the container handed to a sink
// as convertFile hands it.
Conversion importGltf(ByteBuffer worldFileBytes, std::span<const std::uint8_t> glbBytes,
                      const Options& options = {});
Conversion importGltf(std::span<const std::uint8_t> worldFileBytes, std::span<const std::uint8_t> glbBytes,
                      const Options& options, const Sink& sink);
Conversion importGltf(ByteBuffer worldFileBytes, std::span<const std::uint8_t> glbBytes, const Options& options,
                      const Sink& sink);

// ---------------------------------------------------------------------------------------------
// Views of a world

// What the world in a file holds, as one JSON object: the object that `bspconvert --info --json`
// prints for the file, without its "file" member (container, worldBytes, entryCount, tableOffset,
// ps2Blocks, pcBlocks, otherEntries, entriesPastEnd, vertices, triangles, blocks). Blocks that
// cannot be decoded are listed with their error; Error only when the file holds no readable world.
std::string inspectJson(std::span<const std::uint8_t> fileBytes);

// The same object with the "file" member first, naming the file `fileName` (bytes of it that are
// not UTF-8 become U+FFFD): one element of the array that `--info --json` prints.
std::string inspectJson(std::span<const std::uint8_t> fileBytes, std::string_view fileName);

// The readable report that `--info` prints for the file `fileName`: its kind, the world's length,
// entry count and table offset, the block and entry counts, the totals, then a line per block.
std::string inspectText(std::span<const std::uint8_t> fileBytes, std::string_view fileName);

// The same two for a file image that they may take over: a plain world is read where it lies.
std::string inspectJson(ByteBuffer fileBytes, std::string_view fileName);
std::string inspectText(ByteBuffer fileBytes, std::string_view fileName);

// The world's geometry as binary glTF 2.0: byte for byte the .glb that `bspconvert --gltf` writes.
std::vector<std::uint8_t> exportGlb(std::span<const std::uint8_t> fileBytes);

// What `--gltf` reports of an export.
struct GlbExport {
    std::vector<std::uint8_t> glb;  // empty when the .glb went to a sink
    std::uint64_t meshes = 0;
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    // One text per block left out, with its place and why ("left out of the glTF: block at offset
    // 0x40 (entry slot 3): it has no triangles"), in offset order: the warnings `--gltf` prints.
    std::vector<std::string> warnings;
};
GlbExport exportGlbWithReport(std::span<const std::uint8_t> fileBytes);

// The same, handing the .glb to `sink` (in one or more pieces) instead of returning it; from a
// file image that it may take over, a plain world is read where it lies.
GlbExport exportGlbWithReport(std::span<const std::uint8_t> fileBytes, const Sink& sink);
GlbExport exportGlbWithReport(ByteBuffer fileBytes, const Sink& sink);

// ---------------------------------------------------------------------------------------------
// Files

// How a file's bytes are refused before they are read: the size limit of a plain world. A file
// that begins as a plain world ("DLRW", its first kFileHeadBytes bytes) and is larger than its
// 32-bit offsets can reach cannot be converted: Error of kind BadWorld ("the world is too large").
inline constexpr std::size_t kFileHeadBytes = 4;
void checkFileSize(std::uint64_t size, std::span<const std::uint8_t> head);

// How much of an output path is lower-cased.
enum class PathStyle {
    Windows,  // the whole path: Windows finds the folders whatever their case
    Posix,    // only the last "/"-separated component, so the file lands in the folder named
};
constexpr PathStyle kNativePathStyle =
#if defined(_WIN32)
    PathStyle::Windows;
#else
    PathStyle::Posix;
#endif

// The converted world's path: the input path without its extension (everything from the last "."
// that comes after the last "\", ":" or "/"), followed by "_pc.bsp", lower-cased (ASCII A to Z
// only). "/" ends the folder part in both styles.
std::string outputName(std::string_view inputPath, PathStyle style = kNativePathStyle);

// The glTF export's path: outputName with ".glb" in place of "_pc.bsp".
std::string gltfOutputName(std::string_view inputPath, PathStyle style = kNativePathStyle);

// Whether a folder's file is taken as a world: its name ends in ".bsp" in any case, but not in
// "_pc.bsp" (a converted world).
bool isWorldFileName(std::string_view name);

// The library's version, "major.minor.patch".
std::string_view version();

}  // namespace bspconvert
