#pragma once

// bspconvert: converts worlds (level files) of the PS2 release of Vortalin to the PC release's
// compressed container, puts edited geometry back into them, and reads what a world holds.
//
// Every function takes the bytes of a whole file as it lies on disk: a plain world (it begins
// with "DLRW") or the compressed container that wraps one ("YVRK"). Each has a second form that
// takes a ByteBuffer over: a plain world is then worked on where it lies, without a copy.
// Nothing here prints, opens files or touches the process; results come back as values, failures
// as bspconvert::Error, progress through a callback. Calls with different inputs may run on
// different threads at the same time. The rules for files and their names are in
// bspconvert/file_names.h.
//
//     std::vector<std::uint8_t> bytes = ...;                       // a world file's bytes
//     bspconvert::Inspection info = bspconvert::inspect(bytes);    // info.blocks[i].vertices
//     bspconvert::Conversion done = bspconvert::convert(bytes);    // done.container: the PC file
//     bspconvert::GltfExport gltf = bspconvert::exportGltf(bytes); // gltf.glb: a binary glTF

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bspconvert/export.h"

#define BSPCONVERT_VERSION_MAJOR 2
#define BSPCONVERT_VERSION_MINOR 0
#define BSPCONVERT_VERSION_PATCH 0
#define BSPCONVERT_VERSION_STRING "2.0.0"

namespace bspconvert {

// The version of the library that is running, "major.minor.patch" (the macros above give the
// version of the header a program was built with).
BSPCONVERT_API std::string_view version();

// ---------------------------------------------------------------------------------------------
// Bytes

// An owned, growable run of bytes that grows without writing its new bytes: a file read into it
// is written once (by the read), and memory that is never touched never becomes resident.
class BSPCONVERT_API ByteBuffer {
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

private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t reserved_ = 0;  // how the memory was obtained (the library's own bookkeeping)
};

// ---------------------------------------------------------------------------------------------
// Errors

// What went wrong, as reports name it (errorKindName).
enum class ErrorKind {
    StreamRead,        // a read that must be satisfied in full was not
    CompressedData,    // the container is truncated, or its zlib stream corrupt, truncated or too large
    InvalidOperation,  // invalid floating-point operation while converting a vertex
    Overflow,          // floating-point overflow while converting a vertex
    BadBlock,          // a PS2 geometry block that cannot be converted
    BadWorld,          // a world layout that cannot be converted, or a file that holds no world
    InvalidGltf,       // a .glb that cannot be read, or whose geometry cannot go into the world
    OutOfMemory,       // the work does not fit in memory
    Other,             // anything else
};

// The text that names the kind in reports: "invalid geometry block", "invalid world", ...
constexpr std::string_view errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::StreamRead: return "stream read error";
        case ErrorKind::CompressedData: return "compressed data error";
        case ErrorKind::InvalidOperation: return "invalid floating-point operation";
        case ErrorKind::Overflow: return "floating-point overflow";
        case ErrorKind::BadBlock: return "invalid geometry block";
        case ErrorKind::BadWorld: return "invalid world";
        case ErrorKind::InvalidGltf: return "invalid glTF file";
        case ErrorKind::OutOfMemory: return "out of memory";
        case ErrorKind::Other: break;
    }
    return "error";
}

// Every failure of the functions below, out of memory included. The message says what went wrong
// and where (entry slot, block offset), without the file's name.
class BSPCONVERT_API Error : public std::runtime_error {
public:
    Error(ErrorKind code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ErrorKind code() const noexcept { return code_; }
    // The report's kind: errorKindName(code()).
    std::string_view kind() const noexcept { return errorKindName(code_); }

private:
    ErrorKind code_;
};

// ---------------------------------------------------------------------------------------------
// Options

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

// Where output goes in pieces, in order; a piece is valid only during the call.
using Sink = std::function<void(std::span<const std::uint8_t>)>;

struct Options {
    // Compression workers: as many as asked, even past the cores, at most kMaxThreads (more count
    // as kMaxThreads); 0: one per core. The output's bytes are the same whatever the number.
    unsigned threads = 0;
    // Told on the calling thread, in order. An exception it throws stops the work and passes out
    // as it is. May be empty.
    std::function<void(const Progress&)> onProgress;
    // Empty: the output comes back in the result. Otherwise the output is handed to it in pieces,
    // in order, and the result's container (or glb) stays empty. A conversion hands its container
    // over as it is compressed, where the world's layout allows while the world is still being
    // converted, so that neither the whole converted world nor the whole container is held; nothing
    // goes out before the world's layout has been checked. When a later step fails, pieces may have
    // gone out already: the caller discards them. An exception that it throws passes out as it is.
    Sink sink;
};

// ---------------------------------------------------------------------------------------------
// Conversion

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
    // The PC container: byte for byte what the console program saves (empty with options.sink).
    std::vector<std::uint8_t> container;
    // The warnings and notes the program prints, in order (without its name and the file name).
    std::vector<Remark> remarks;
    bool inputWasContainer = false;     // the input was the compressed container, not a plain world
    std::int32_t blocksConverted = 0;   // distinct PS2 geometry blocks replaced by their PC form
    std::int32_t slotsSkipped = 0;      // entry slots whose record or block lies past the end of the world
    std::uint64_t worldBytes = 0;       // the converted world's length (inside the container)
    std::vector<ReplacedBlock> replacedBlocks;  // importGltf: the blocks replaced, in slot order
};

// Converts one world file to the PC container. Throws Error when it cannot be converted.
BSPCONVERT_API Conversion convert(std::span<const std::uint8_t> fileBytes, const Options& options = {});
BSPCONVERT_API Conversion convert(ByteBuffer&& fileBytes, const Options& options = {});

// Converts one world file as convert does, except that every geometry block that a node of the
// binary glTF `glbBytes` names ("block 0x<offset> slot <n>", as exportGltf names them) is
// replaced by a PC block built from that node's geometry, PS2 and PC blocks alike, in the same
// pass. Blocks that the .glb does not name keep what the conversion gives them; a .glb that
// exportGltf made from the same world, unchanged, gives convert's container. Throws Error of kind
// InvalidGltf when the .glb cannot be read or its geometry cannot go into the world.
BSPCONVERT_API Conversion importGltf(std::span<const std::uint8_t> worldFileBytes,
                                     std::span<const std::uint8_t> glbBytes, const Options& options = {});
BSPCONVERT_API Conversion importGltf(ByteBuffer&& worldFileBytes, std::span<const std::uint8_t> glbBytes,
                                     const Options& options = {});

// ---------------------------------------------------------------------------------------------
// What a world holds

enum class BlockForm {
    Ps2,  // a PS2 geometry block, which the conversion replaces
    Pc,   // a block already in the PC form
};

// "ps2" or "pc", as reports name the form.
constexpr std::string_view blockFormName(BlockForm form) { return form == BlockForm::Ps2 ? "ps2" : "pc"; }

// A distinct geometry block of the world.
struct BlockInfo {
    std::uint32_t offset = 0;         // in the world
    std::vector<std::int32_t> slots;  // every entry slot that reaches the block, in slot order
    BlockForm form = BlockForm::Ps2;
    std::uint64_t materials = 0;      // the counts are 0 when the block cannot be decoded
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    std::optional<std::string> error;  // why the block cannot be decoded
};

// What the world in a file holds: the fields that `bspconvert --info --json` prints, by the same names.
struct Inspection {
    bool container = false;            // the file is the compressed container
    std::uint64_t worldBytes = 0;      // the (inflated) world's length
    std::int32_t entryCount = 0;       // from the world's header
    std::uint32_t tableOffset = 0;     // of the entry table
    std::uint64_t ps2Blocks = 0;       // blocks of each form
    std::uint64_t pcBlocks = 0;
    std::uint64_t otherEntries = 0;    // slots that reach a block of neither form
    std::uint64_t entriesPastEnd = 0;  // slots whose record or block lies past the end of the world
    std::uint64_t vertices = 0;        // the totals of the blocks
    std::uint64_t triangles = 0;
    std::vector<BlockInfo> blocks;     // in offset order
};

// The world's blocks and counts. Blocks that cannot be decoded are listed with their error; Error
// only when the file holds no readable world.
BSPCONVERT_API Inspection inspect(std::span<const std::uint8_t> fileBytes);
BSPCONVERT_API Inspection inspect(ByteBuffer&& fileBytes);

// What exportGltf gives.
struct GltfExport {
    std::vector<std::uint8_t> glb;  // the binary glTF 2.0 (empty with options.sink)
    std::uint64_t meshes = 0;
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
    // One text per block left out, with its place and why ("left out of the glTF: block at offset
    // 0x40 (entry slot 3): it has no triangles"), in offset order: the warnings `--gltf` prints.
    std::vector<std::string> warnings;
};

// The world's geometry as binary glTF 2.0: byte for byte the .glb that `bspconvert --gltf` writes
// (to options.sink in one or more pieces when it is set; threads and onProgress are not used).
BSPCONVERT_API GltfExport exportGltf(std::span<const std::uint8_t> fileBytes, const Options& options = {});
BSPCONVERT_API GltfExport exportGltf(ByteBuffer&& fileBytes, const Options& options = {});

}  // namespace bspconvert
