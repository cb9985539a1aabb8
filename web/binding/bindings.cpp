// The engine for JavaScript (web/module/library.mjs calls these): the library's functions over bytes
// that the caller has put into the module's memory. Each call leaves its report, a JSON object,
// for bsp_web_report(): on success what the call found, on failure {"kind", "message"} as
// bspconvert::Error gives them. Output bytes go to JavaScript as they are produced
// (bsp_web_take_output), so that they are copied out of the module's memory once.
//
// The conversion takes its input from a buffer that JavaScript fills (bsp_web_input) and converts
// it in place, as the console program converts the file image it has read: a plain world is held
// once, not copied again (fresh memory is what a conversion in WebAssembly pays for most).
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/input_list.h"
#include "app/output_path.h"
#include "bspconvert/bspconvert.h"
#include "engine/file_conversion.h"
#include "inspect/json_writer.h"
#include "support/byte_buffer.h"
#include "support/errors.h"
#include "support/memory_stream.h"
#include "support/thread_pool.h"
#include "world/section_mesh.h"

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
bsp::ByteBuffer input;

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

namespace {

std::span<const std::uint8_t> bytesAt(const std::uint8_t* data, std::size_t size) { return {data, size}; }

void handOver(std::span<const std::uint8_t> bytes) { bsp_web_take_output(bytes.data(), bytes.size()); }

void stringArray(bsp::JsonWriter& json, const std::vector<std::string>& texts) {
    json.beginArray();
    for (const std::string& text : texts) json.string(text);
    json.endArray();
}

void failed(std::string_view kind, std::string_view message) {
    bsp::JsonWriter json;
    json.beginObject().key("kind").string(kind).key("message").string(message).endObject();
    report = json.release();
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
    } catch (const bspconvert::Error& error) {
        failed(error.kind(), error.what());
    } catch (const bsp::ConvertError& error) {
        // The engine's own error, as the library turns it into bspconvert::Error.
        failed(bsp::errorKindName(error.kind()), error.what());
    } catch (const std::bad_alloc&) {
        failed("out of memory", "the world does not fit in memory");
    } catch (const std::exception& error) {
        failed("error", error.what());
    }
    return kFailed;
}

}  // namespace

extern "C" {

// Room for a file image of `size` bytes, which the next bsp_web_convert takes: JavaScript writes
// the file there. Null when there is no memory for it.
EMSCRIPTEN_KEEPALIVE std::uint8_t* bsp_web_input(std::size_t size) {
    try {
        input = bsp::ByteBuffer();
        input.resizeUninitialized(size);
        return input.data();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Converts the file image of bsp_web_input, as bspconvert::convertFile does (the engine's
// conversion of a whole file, bsp::convertFileImage, which the console program runs); the
// container goes out through bsp_web_take_output. Report: warnings, inputWasContainer,
// blocksConverted, slotsSkipped, worldBytes.
EMSCRIPTEN_KEEPALIVE int bsp_web_convert(int tellsProgress) {
    return reported([&] {
        bsp::ProgressCallback progress;
        if (tellsProgress != 0)
            progress = [](const bspconvert::Progress& told) {
                if (bsp_web_tell_progress(static_cast<int>(told.stage), told.slot, told.slotCount,
                                          static_cast<int>(told.percent)) != 0)
                    throw CallbackThrew{};
            };
        bsp::SectionMesh mesh;
        bsp::ThreadPool pool(bsp::workerCountFor(0));  // one worker: the calling thread compresses
        bsp::FileConversion converted = bsp::convertFileImage(bsp::MemoryStream(std::move(input)), mesh, &pool, progress);
        input = bsp::ByteBuffer();
        handOver(converted.container.bytes());
        converted.container = bsp::MemoryStream();
        bsp::JsonWriter json;
        json.beginObject().key("warnings").beginArray();
        for (const bsp::Remark& remark : converted.remarks) json.string(remark.text);
        json.endArray();
        json.key("inputWasContainer").boolean(converted.inputWasContainer);
        json.key("blocksConverted").integer(converted.conversion.blocksConverted);
        json.key("slotsSkipped").integer(converted.conversion.slotsSkipped);
        json.key("worldBytes").integer(converted.worldBytes);
        report = json.endObject().release();
    });
}

// What the world in the file image holds: the report is the object of --info --json without "file".
EMSCRIPTEN_KEEPALIVE int bsp_web_inspect(const std::uint8_t* data, std::size_t size) {
    return reported([&] { report = bspconvert::inspectJson(bytesAt(data, size)); });
}

// The .glb of the file image, out through bsp_web_take_output. Report: meshes, vertices,
// triangles, and the warnings of --gltf (one per block left out).
EMSCRIPTEN_KEEPALIVE int bsp_web_export_gltf(const std::uint8_t* data, std::size_t size) {
    return reported([&] {
        const bspconvert::GlbExport exported = bspconvert::exportGlbWithReport(bytesAt(data, size));
        handOver(exported.glb);
        bsp::JsonWriter json;
        json.beginObject().key("meshes").integer(exported.meshes);
        json.key("vertices").integer(exported.vertices).key("triangles").integer(exported.triangles);
        json.key("warnings");
        stringArray(json, exported.warnings);
        report = json.endObject().release();
    });
}

// The names that the console program on Linux gives the outputs of the file `name` (UTF-8),
// without the folder: {"converted": "level_pc.bsp", "gltf": "level.glb"}.
EMSCRIPTEN_KEEPALIVE int bsp_web_output_names(const char* name) {
    return reported([&] {
        const auto fileName = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
        bsp::JsonWriter json;
        json.beginObject();
        json.key("converted").string(fileName(bsp::outputPathFor(name, bsp::PathStyle::Posix)));
        json.key("gltf").string(fileName(bsp::gltfPathFor(name, bsp::PathStyle::Posix)));
        report = json.endObject().release();
    });
}

// Whether the console program takes a folder's file named `name` (UTF-8) as a world file: 1 or 0.
EMSCRIPTEN_KEEPALIVE int bsp_web_is_world_file_name(const char* name) { return bsp::isWorldFileName(name) ? 1 : 0; }

// The report of the last call, UTF-8 and NUL-terminated.
EMSCRIPTEN_KEEPALIVE const char* bsp_web_report() { return report.c_str(); }

// The library's version.
EMSCRIPTEN_KEEPALIVE const char* bsp_web_version() {
    static const std::string text(bspconvert::version());
    return text.c_str();
}

}  // extern "C"
