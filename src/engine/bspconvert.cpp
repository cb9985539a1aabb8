// The library's public functions: the engine's conversion and views, with every failure as
// bspconvert::Error.
#include "bspconvert/bspconvert.h"

#include <exception>
#include <new>

#include "engine/file_conversion.h"
#include "engine/world_image.h"
#include "inspect/gltf_export.h"
#include "inspect/info_report.h"
#include "inspect/world_inventory.h"
#include "support/errors.h"
#include "support/thread_pool.h"

namespace bspconvert {
namespace {

// Stands for an exception that a caller's callback threw, on its way out through the engine.
struct CallerException {
    std::exception_ptr thrown;
};

// A caller's callback, called so that what it throws passes out of the library as it is.
template <typename Callback>
auto passingThrough(const Callback& callback) {
    // Holds the callback by reference, so the callback must outlive the returned function; in
    // convert both the options and the sink do.
    return [&callback](const auto& argument) {
        try {
            callback(argument);
        } catch (...) {
            // Wrapped so that guarded cannot take it for a failure of the engine: a std::bad_alloc
            // thrown by a callback reaches the caller as that, not as an "out of memory" Error.
            throw CallerException{std::current_exception()};
        }
    };
}

// Runs `work`, turning every failure of the engine into an Error.
template <typename Work>
auto guarded(Work&& work) -> decltype(work()) {
    // The order of the handlers matters: std::bad_alloc is also a std::exception, so its handler
    // has to stand before the general one. What one handler throws is not caught by those beside
    // it, so a caller's exception rethrown here leaves unchanged.
    try {
        return work();
    } catch (const CallerException& caller) {
        std::rethrow_exception(caller.thrown);
    } catch (const bsp::ConvertError& error) {
        throw Error(bsp::errorKindName(error.kind()), error.what());
    } catch (const std::bad_alloc&) {
        throw Error("out of memory", "the world does not fit in memory");
    } catch (const Error&) {
        throw;
    } catch (const std::exception& error) {
        throw Error("error", error.what());
    }
}

std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The shared body of both convertFile overloads. With a null sink the output pieces are gathered
// in result.container; with a sink they go to it instead, and nothing here fills result.container.
Conversion convert(std::span<const std::uint8_t> fileBytes, const Options& options,
                   const std::function<void(std::span<const std::uint8_t>)>* sink) {
    return guarded([&] {
        bsp::SectionMesh mesh;
        bsp::ThreadPool pool(bsp::workerCountFor(options.threads));  // threads start only for a large world
        bsp::ProgressCallback progress;
        // Without a callback `progress` stays empty, which the engine tests before it reports.
        if (options.onProgress) progress = passingThrough(options.onProgress);
        Conversion result;
        bsp::ByteOutput output;
        if (sink != nullptr)
            output = passingThrough(*sink);
        else
            output = [&result](std::span<const std::uint8_t> bytes) {
                // Pieces arrive in order, so appending them joins the container; `result` is
                // declared before this function because it is captured by reference.
                result.container.insert(result.container.end(), bytes.begin(), bytes.end());
            };
        bsp::FileConversion converted =
            bsp::convertWorldImage(bsp::requireWorldImage(fileBytes), mesh, &pool, progress, output);

        // Only the text is carried over, not whether it was a "warning" or a "note", so a world
        // without geometry blocks also adds an entry to the warnings.
        for (bsp::Remark& remark : converted.remarks) result.warnings.push_back(std::move(remark.text));
        result.inputWasContainer = converted.inputWasContainer;
        result.blocksConverted = converted.conversion.blocksConverted;
        result.slotsSkipped = converted.conversion.slotsSkipped;
        result.worldBytes = converted.worldBytes;
        return result;
    });
}

// Lets the engine's own exceptions out, so callers have to run it inside guarded, as both exports
// do.
bsp::GltfExport exportOf(std::span<const std::uint8_t> fileBytes) {
    const bsp::WorldImage opened = bsp::requireWorldImage(fileBytes);
    return bsp::exportGltf(opened.world);
}

}  // namespace

Conversion convertFile(std::span<const std::uint8_t> fileBytes, const Options& options) {
    return convert(fileBytes, options, nullptr);
}

Conversion convertFile(std::span<const std::uint8_t> fileBytes, const Options& options,
                       const std::function<void(std::span<const std::uint8_t>)>& sink) {
    // The address is used only during this call, so a temporary sink is fine.
    return convert(fileBytes, options, &sink);
}

std::string inspectJson(std::span<const std::uint8_t> fileBytes) {
    return guarded([&] {
        const bsp::WorldImage opened = bsp::requireWorldImage(fileBytes);
        // The first field is left empty and withFile is false, since the input is bytes and no
        // file is known here.
        const bsp::WorldFileInfo info{{}, opened.container, bsp::takeInventory(opened.world)};
        return bsp::infoJsonObject(info, /*withFile=*/false);
    });
}

std::vector<std::uint8_t> exportGlb(std::span<const std::uint8_t> fileBytes) {
    // The temporary export lives until the whole expression ends, so its bytes are still there
    // while copyOf reads them.
    return guarded([&] { return copyOf(exportOf(fileBytes).glb.span()); });
}

GlbExport exportGlbWithReport(std::span<const std::uint8_t> fileBytes) {
    return guarded([&] {
        bsp::GltfExport exported = exportOf(fileBytes);
        GlbExport result;
        result.glb = copyOf(exported.glb.span());
        result.meshes = exported.meshes;
        result.vertices = exported.vertices;
        result.triangles = exported.triangles;
        // Each line on what the export left out becomes one warning, in the same order.
        for (const std::string& line : exported.leftOut) result.warnings.push_back(bsp::leftOutWarning(line));
        return result;
    });
}

std::string_view version() { return BSPCONVERT_VERSION; }

}  // namespace bspconvert
