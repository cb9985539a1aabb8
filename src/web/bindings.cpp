// The engine for JavaScript (web/src/engine.mjs calls these): the library's functions over bytes
// that the caller has put into the module's memory. Each call leaves its report, a JSON object,
// for bsp_web_report(): on success what the call found, on failure {"kind", "message"} as
// bspconvert::Error gives them. Output bytes go to JavaScript as they are produced
// (bsp_web_take_output), so that they are copied out of the module's memory once.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/output_path.h"
#include "bspconvert/bspconvert.h"
#include "inspect/json_writer.h"

namespace {

// What a call returns to JavaScript.
enum Status : int {
    kDone = 0,
    kFailed = 1,           // the report holds the error's kind and message
    kCallbackThrew = 2,    // the caller's progress callback threw; JavaScript rethrows what it threw
};

// The last call's report; valid until the next call.
std::string report;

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
        bsp::JsonWriter json;
        json.beginObject().key("kind").string(error.kind()).key("message").string(error.what()).endObject();
        report = json.release();
    } catch (const std::bad_alloc&) {
        report = R"({"kind":"out of memory","message":"the world does not fit in memory"})";
    }
    return kFailed;
}

}  // namespace

extern "C" {

// Converts the file image at `data`; the container goes out through bsp_web_take_output. Report:
// warnings, inputWasContainer, blocksConverted, slotsSkipped, worldBytes.
EMSCRIPTEN_KEEPALIVE int bsp_web_convert(const std::uint8_t* data, std::size_t size, int tellsProgress) {
    return reported([&] {
        bspconvert::Options options;
        if (tellsProgress != 0)
            options.onProgress = [](const bspconvert::Progress& progress) {
                if (bsp_web_tell_progress(static_cast<int>(progress.stage), progress.slot, progress.slotCount,
                                          static_cast<int>(progress.percent)) != 0)
                    throw CallbackThrew{};
            };
        const bspconvert::Conversion converted = bspconvert::convertFile(bytesAt(data, size), options, handOver);
        bsp::JsonWriter json;
        json.beginObject().key("warnings");
        stringArray(json, converted.warnings);
        json.key("inputWasContainer").boolean(converted.inputWasContainer);
        json.key("blocksConverted").integer(converted.blocksConverted);
        json.key("slotsSkipped").integer(converted.slotsSkipped);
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

// The report of the last call, UTF-8 and NUL-terminated.
EMSCRIPTEN_KEEPALIVE const char* bsp_web_report() { return report.c_str(); }

// The library's version.
EMSCRIPTEN_KEEPALIVE const char* bsp_web_version() {
    static const std::string text(bspconvert::version());
    return text.c_str();
}

}  // extern "C"
