// The library for JavaScript (web/module/library.mjs calls these): its public functions over bytes
// that the caller has put into the module's memory. Each call leaves its report, a JSON object,
// for bsp_web_report(): on success what the call found, on failure {"kind", "message"} as the
// console program reports them (src/reports). Output bytes go to JavaScript as they are produced
// (bsp_web_take_output: the container in pieces as it is compressed, so that no whole copy of it
// is kept in the module's memory; the .glb in one piece).
//
// The conversion and the glTF import take their input from a buffer that JavaScript fills
// (bsp_web_input) and convert it in place, as the console program converts the file image it has read: a plain world is held
// once, not copied again (fresh memory is what a conversion in WebAssembly pays for most).
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bspconvert/bspconvert.h"
#include "bspconvert/chunk_compression.h"
#include "bspconvert/file_names.h"
#include "reports/failure_report.h"
#include "reports/info_report.h"

namespace {

// What a call returns to JavaScript.
enum Status : int {
    kDone = 0,
    kFailed = 1,           // the report holds the error's kind and message
    kCallbackThrew = 2,    // the caller's progress callback threw; JavaScript rethrows what it threw
};

// The last call's report; valid until the next call.
std::string report;

// The file image that the next conversion takes.
bspconvert::ByteBuffer input;

// The compressor of bsp_web_deflate_chunk, made at its first call (in a worker's module alone).
std::optional<bspconvert::ChunkCompressor> compressor;

// A progress callback's exception, on its way out through the engine.
struct CallbackThrew {};

}  // namespace

// Tells the caller's progress callback; 1 when it threw (JavaScript keeps what it threw).
EM_JS(int, bsp_web_tell_progress, (int stage, int slot, int slotCount, int percent), {
    return Module.bspProgress(stage, slot, slotCount, percent);
});

// Hands output bytes to JavaScript, which copies them before the call goes on.
EM_JS(void, bsp_web_take_output, (const std::uint8_t* data, std::size_t size), {
    Module.bspOutput(data, size);
});

// Offers a chunk of the container's world to JavaScript's compression workers, with where it lies
// in the world and the world's length (doubles: exact below 2^53): 0 when it took the chunk (its
// copy), 1 when the module is to compress it, 2 when the caller's progress callback threw
// meanwhile (JavaScript keeps what it threw).
EM_JS(int, bsp_web_offer_chunk, (const std::uint8_t* data, std::size_t size, double offset, double worldBytes), {
    return Module.bspOfferChunk(data, size, offset, worldBytes);
});

namespace {

std::span<const std::uint8_t> bytesAt(const std::uint8_t* data, std::size_t size) { return {data, size}; }

void handOver(std::span<const std::uint8_t> bytes) { bsp_web_take_output(bytes.data(), bytes.size()); }

// The few JSON values that the reports hold, written as JSON.parse reads them back.
std::string quoted(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            json += "\\u00";
            json += kHex[byte >> 4];
            json += kHex[byte & 15];
        } else {
            json += c;  // UTF-8 as it is: UTF8ToString decodes the report with TextDecoder, which
                        // turns bytes that are not UTF-8 into U+FFFD, as the JSON writer does
        }
    }
    return json + "\"";
}

std::string quotedList(const std::vector<std::string>& texts) {
    std::string json = "[";
    for (const std::string& text : texts) json += (json.size() > 1 ? "," : "") + quoted(text);
    return json + "]";
}

void failed(std::string_view kind, std::string_view message) {
    report = "{\"kind\":" + quoted(kind) + ",\"message\":" + quoted(message) + "}";
}

// The options of a conversion on the calling thread, telling the caller's progress callback when
// it has one.
bspconvert::Options conversionOptions(int tellsProgress) {
    bspconvert::Options options;
    options.threads = 1;  // the calling thread compresses
    options.sink = handOver;
    if (tellsProgress != 0)
        options.onProgress = [](const bspconvert::Progress& told) {
            if (bsp_web_tell_progress(static_cast<int>(told.stage), told.slot, told.slotCount,
                                      static_cast<int>(told.percent)) != 0)
                throw CallbackThrew{};
        };
    return options;
}

// The offer of a conversion whose chunks JavaScript's workers may compress.
const bspconvert::ChunkOffer offerToWorkers = [](std::span<const std::uint8_t> chunk, std::uint64_t offset,
                                                 std::uint64_t worldBytes) {
    const int answer = bsp_web_offer_chunk(chunk.data(), chunk.size(), static_cast<double>(offset),
                                           static_cast<double>(worldBytes));
    if (answer == 2) throw CallbackThrew{};
    return answer == 0;
};

// The conversion of bsp_web_input's file image, with the chunks offered to JavaScript's workers
// when `offersChunks` says so.
bspconvert::Conversion convertInput(const bspconvert::Options& options, int offersChunks,
                                    const std::span<const std::uint8_t>* glb = nullptr) {
    if (offersChunks != 0)
        return glb != nullptr ? bspconvert::importGltf(std::move(input), *glb, options, offerToWorkers)
                              : bspconvert::convert(std::move(input), options, offerToWorkers);
    return glb != nullptr ? bspconvert::importGltf(std::move(input), *glb, options)
                          : bspconvert::convert(std::move(input), options);
}

// The report of a conversion: remarks ([{word, text}]), warnings (the remarks' texts alone),
// inputWasContainer, blocksConverted, slotsSkipped, worldBytes.
std::string conversionReport(const bspconvert::Conversion& converted) {
    std::string remarks = "[";
    std::vector<std::string> texts;
    for (const bspconvert::Remark& remark : converted.remarks) {
        remarks += std::string(remarks.size() > 1 ? "," : "") + "{\"word\":" + quoted(remark.word) +
                   ",\"text\":" + quoted(remark.text) + "}";
        texts.push_back(remark.text);
    }
    return "{\"remarks\":" + remarks + "],\"warnings\":" + quotedList(texts) +
           ",\"inputWasContainer\":" + (converted.inputWasContainer ? "true" : "false") +
           ",\"blocksConverted\":" + std::to_string(converted.blocksConverted) +
           ",\"slotsSkipped\":" + std::to_string(converted.slotsSkipped) +
           ",\"worldBytes\":" + std::to_string(converted.worldBytes) + "}";
}

// Runs `work`, which writes the report on success; an Error's kind and message become the report.
template <typename Work>
int reported(Work&& work) {
    try {
        work();
        return kDone;
    } catch (const CallbackThrew&) {
        report = "{}";
        return kCallbackThrew;
    } catch (...) {
        const bsp::Failure failure = bsp::failureOf(std::current_exception());
        failed(failure.kind, failure.message);
    }
    return kFailed;
}

}  // namespace

extern "C" {

// Room for a file image of `size` bytes, which the next bsp_web_convert takes: JavaScript writes
// the file there. Null, with the failure's report, when there is no memory for it.
EMSCRIPTEN_KEEPALIVE std::uint8_t* bsp_web_input(std::size_t size) {
    std::uint8_t* room = nullptr;
    reported([&] {
        input = bspconvert::ByteBuffer();
        input.resizeUninitialized(size);
        room = input.data();
    });
    return room;
}

// Room for `size` bytes that the next call reads (JavaScript frees it with free()). Null, with
// the failure's report, when there is no memory for it.
EMSCRIPTEN_KEEPALIVE std::uint8_t* bsp_web_room(std::size_t size) {
    void* room = nullptr;
    reported([&] {
        room = std::malloc(size == 0 ? 1 : size);
        if (room == nullptr) throw std::bad_alloc();
    });
    return static_cast<std::uint8_t*>(room);
}

// Converts the file image of bsp_web_input, as bspconvert::convert does; the container goes
// out through bsp_web_take_output as it is compressed. With `offersChunks`, each chunk of the
// world is first offered to JavaScript's workers (bsp_web_offer_chunk); a chunk taken belongs in
// the output where it stands among the pieces, as bsp_web_deflate_chunk compresses it. Report:
// conversionReport's.
EMSCRIPTEN_KEEPALIVE int bsp_web_convert(int tellsProgress, int offersChunks) {
    return reported([&] {
        const bspconvert::Conversion converted = convertInput(conversionOptions(tellsProgress), offersChunks);
        input = bspconvert::ByteBuffer();
        report = conversionReport(converted);
    });
}

// Converts the file image of bsp_web_input as bsp_web_convert does, with every block that the
// binary glTF `glb` names replaced by its geometry (bspconvert::importGltf). Report: that of
// bsp_web_convert with replacedBlocks, [{slot, offset, vertices, triangles}] in slot order.
EMSCRIPTEN_KEEPALIVE int bsp_web_import_gltf(const std::uint8_t* glb, std::size_t glbSize, int tellsProgress,
                                             int offersChunks) {
    return reported([&] {
        const std::span<const std::uint8_t> glbBytes = bytesAt(glb, glbSize);
        const bspconvert::Conversion converted = convertInput(conversionOptions(tellsProgress), offersChunks, &glbBytes);
        input = bspconvert::ByteBuffer();
        std::string blocks = "[";
        for (const bspconvert::ReplacedBlock& block : converted.replacedBlocks)
            blocks += std::string(blocks.size() > 1 ? "," : "") + "{\"slot\":" + std::to_string(block.slot) +
                      ",\"offset\":" + std::to_string(block.offset) + ",\"vertices\":" +
                      std::to_string(block.vertices) + ",\"triangles\":" + std::to_string(block.triangles) + "}";
        report = conversionReport(converted);
        report.back() = ',';
        report += "\"replacedBlocks\":" + blocks + "]}";
    });
}

// Compresses a chunk that a conversion offered (in a compression worker's module): the bytes
// that belong in the container in its place go out through bsp_web_take_output. `last` as offered.
EMSCRIPTEN_KEEPALIVE int bsp_web_deflate_chunk(const std::uint8_t* data, std::size_t size, int last) {
    return reported([&] {
        if (!compressor) compressor.emplace();
        handOver(compressor->deflate(bytesAt(data, size), last != 0));
        report = "{}";
    });
}

// What the world in the file image holds: the report is the object of --info --json without "file".
EMSCRIPTEN_KEEPALIVE int bsp_web_inspect(const std::uint8_t* data, std::size_t size) {
    return reported([&] { report = bsp::infoJsonObject(bspconvert::inspect(bytesAt(data, size))); });
}

// The .glb of the file image, out through bsp_web_take_output. Report: meshes, vertices,
// triangles, and the warnings of --gltf (one per block left out).
EMSCRIPTEN_KEEPALIVE int bsp_web_export_gltf(const std::uint8_t* data, std::size_t size) {
    return reported([&] {
        bspconvert::Options options;
        options.sink = handOver;
        const bspconvert::GltfExport exported = bspconvert::exportGltf(bytesAt(data, size), options);
        report = "{\"meshes\":" + std::to_string(exported.meshes) + ",\"vertices\":" +
                 std::to_string(exported.vertices) + ",\"triangles\":" + std::to_string(exported.triangles) +
                 ",\"warnings\":" + quotedList(exported.warnings) + "}";
    });
}

// The names that the console program on Linux gives the outputs of the file `name` (UTF-8),
// without the folder: {"converted": "level_pc.bsp", "gltf": "level.glb"}.
EMSCRIPTEN_KEEPALIVE int bsp_web_output_names(const char* name) {
    return reported([&] {
        const auto fileName = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
        using bspconvert::PathStyle;
        report = "{\"converted\":" + quoted(fileName(bspconvert::outputName(name, PathStyle::Posix))) +
                 ",\"gltf\":" + quoted(fileName(bspconvert::gltfOutputName(name, PathStyle::Posix))) + "}";
    });
}

// Whether the console program takes a folder's file named `name` (UTF-8) as a world file: 1 or 0.
EMSCRIPTEN_KEEPALIVE int bsp_web_is_world_file_name(const char* name) { return bspconvert::isWorldFileName(name) ? 1 : 0; }

// The report of the last call, UTF-8 and NUL-terminated.
EMSCRIPTEN_KEEPALIVE const char* bsp_web_report() { return report.c_str(); }

// The library's version.
EMSCRIPTEN_KEEPALIVE const char* bsp_web_version() {
    static const std::string text(bspconvert::version());
    return text.c_str();
}

}  // extern "C"
