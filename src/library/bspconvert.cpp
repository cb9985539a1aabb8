// The library's public functions: the engine's conversion and views, with every failure as
// bspconvert::Error.
#include "bspconvert/bspconvert.h"

#include <exception>
#include <new>

#include "container/stream_codec.h"
#include "gltf/gltf_export.h"
#include "inspect/info_report.h"
#include "inspect/world_inventory.h"
#include "library/file_conversion.h"
#include "gltf/gltf_import.h"
#include "library/world_image.h"
#include "support/errors.h"
#include "support/thread_pool.h"
#include "world/world_format.h"

namespace bspconvert {
namespace {

static_assert(kMaxThreads == bsp::kMaxWorkers);
static_assert(kFileHeadBytes >= sizeof(std::uint32_t));

// Stands for an exception that a caller's callback threw, on its way out through the engine.
struct CallerException {
    std::exception_ptr thrown;
};

// A caller's callback, called so that what it throws passes out of the library as it is.
template <typename Callback>
auto passingThrough(const Callback& callback) {
    return [&callback](const auto& argument) {
        try {
            callback(argument);
        } catch (...) {
            throw CallerException{std::current_exception()};
        }
    };
}

// Runs `work`, turning every failure of the engine into an Error (errorFrom); what a caller's
// callback threw passes out as it is.
template <typename Work>
auto guarded(Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const CallerException& caller) {
        std::rethrow_exception(caller.thrown);
    } catch (...) {
        throw errorFrom(std::current_exception());
    }
}

std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// `open` gives the world of the file (called inside the guard, so that its failures are reported
// like the conversion's). With `glb`, the blocks that it names are replaced by its geometry.
template <typename Open>
Conversion convert(Open&& open, const Options& options, const Sink* sink,
                   const std::span<const std::uint8_t>* glb = nullptr) {
    return guarded([&] {
        bsp::SectionMesh mesh;
        bsp::ThreadPool pool(bsp::workerCountFor(options.threads));  // threads start only for a large world
        bsp::ProgressCallback progress;
        if (options.onProgress) progress = passingThrough(options.onProgress);
        Conversion result;
        bsp::ByteOutput output;
        if (sink != nullptr)
            output = passingThrough(*sink);
        else
            output = [&result](std::span<const std::uint8_t> bytes) {
                result.container.insert(result.container.end(), bytes.begin(), bytes.end());
            };
        bsp::WorldImage opened = open();
        bsp::GltfImport import;
        if (glb != nullptr) import = bsp::prepareGltfImport(opened.world, *glb, mesh);
        bsp::FileConversion converted = bsp::convertWorldImage(std::move(opened), mesh, &pool, progress, output,
                                                               glb != nullptr ? &import.replacements : nullptr);
        if (glb != nullptr && import.replaced.empty())
            converted.remarks.insert(converted.remarks.begin(), bsp::Remark{"warning", bsp::kNothingReplaced});
        result.replacedBlocks = std::move(import.replaced);

        for (const bsp::Remark& remark : converted.remarks) result.warnings.push_back(remark.text);
        result.remarks = std::move(converted.remarks);
        result.inputWasContainer = converted.inputWasContainer;
        result.blocksConverted = converted.conversion.blocksConverted;
        result.slotsSkipped = converted.conversion.slotsSkipped;
        result.worldBytes = converted.worldBytes;
        return result;
    });
}

Conversion convertSpan(std::span<const std::uint8_t> fileBytes, const Options& options, const Sink* sink,
                       const std::span<const std::uint8_t>* glb = nullptr) {
    return convert([&] { return bsp::requireWorldImage(fileBytes); }, options, sink, glb);
}

Conversion convertBuffer(ByteBuffer& fileBytes, const Options& options, const Sink* sink,
                         const std::span<const std::uint8_t>* glb = nullptr) {
    return convert([&] { return bsp::requireWorldImage(bsp::MemoryStream(std::move(fileBytes))); }, options, sink,
                   glb);
}

// The world of a file whose bytes the caller keeps (a plain world is copied), or of a file image
// taken over (a plain world is read where it lies).
bsp::WorldImage worldOf(std::span<const std::uint8_t> fileBytes) { return bsp::requireWorldImage(fileBytes); }
bsp::WorldImage worldOf(ByteBuffer& fileBytes) { return bsp::requireWorldImage(bsp::MemoryStream(std::move(fileBytes))); }

template <typename File>
bsp::WorldFileInfo infoOf(File&& fileBytes, std::string_view fileName) {
    const bsp::WorldImage opened = worldOf(fileBytes);
    return bsp::WorldFileInfo{std::string(fileName), opened.container, bsp::takeInventory(opened.world)};
}

// The export of a file's world, and what --gltf reports of it.
template <typename File>
GlbExport exportOf(File&& fileBytes, const Sink* sink) {
    return guarded([&] {
        bsp::GltfExport exported;
        {
            const bsp::WorldImage opened = worldOf(fileBytes);
            exported = bsp::exportGltf(opened.world);
        }
        GlbExport result;
        if (sink != nullptr)
            passingThrough(*sink)(std::span<const std::uint8_t>(exported.glb.span()));
        else
            result.glb = copyOf(exported.glb.span());
        result.meshes = exported.meshes;
        result.vertices = exported.vertices;
        result.triangles = exported.triangles;
        for (const std::string& line : exported.leftOut) result.warnings.push_back(bsp::leftOutWarning(line));
        return result;
    });
}

}  // namespace

Error errorFrom(std::exception_ptr failure) {
    if (!failure) return Error(ErrorKind::Other, "unknown failure");
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error;
    } catch (const bsp::ConvertError& error) {
        return Error(error.kind(), error.what());
    } catch (const std::bad_alloc&) {
        return Error(ErrorKind::OutOfMemory, "the world does not fit in memory");
    } catch (const std::exception& error) {
        return Error(ErrorKind::Other, error.what());
    } catch (...) {
        return Error(ErrorKind::Other, "unknown failure");
    }
}

Conversion convertFile(std::span<const std::uint8_t> fileBytes, const Options& options) {
    return convertSpan(fileBytes, options, nullptr);
}

Conversion convertFile(ByteBuffer fileBytes, const Options& options) { return convertBuffer(fileBytes, options, nullptr); }

Conversion convertFile(std::span<const std::uint8_t> fileBytes, const Options& options, const Sink& sink) {
    return convertSpan(fileBytes, options, &sink);
}

Conversion convertFile(ByteBuffer fileBytes, const Options& options, const Sink& sink) {
    return convertBuffer(fileBytes, options, &sink);
}

Conversion importGltf(std::span<const std::uint8_t> worldFileBytes, std::span<const std::uint8_t> glbBytes,
                      const Options& options) {
    return convertSpan(worldFileBytes, options, nullptr, &glbBytes);
}

Conversion importGltf(ByteBuffer worldFileBytes, std::span<const std::uint8_t> glbBytes, const Options& options) {
    return convertBuffer(worldFileBytes, options, nullptr, &glbBytes);
}

Conversion importGltf(std::span<const std::uint8_t> worldFileBytes, std::span<const std::uint8_t> glbBytes,
                      const Options& options, const Sink& sink) {
    return convertSpan(worldFileBytes, options, &sink, &glbBytes);
}

Conversion importGltf(ByteBuffer worldFileBytes, std::span<const std::uint8_t> glbBytes, const Options& options,
                      const Sink& sink) {
    return convertBuffer(worldFileBytes, options, &sink, &glbBytes);
}

std::string inspectJson(std::span<const std::uint8_t> fileBytes) {
    return guarded([&] { return bsp::infoJsonObject(infoOf(fileBytes, {}), /*withFile=*/false); });
}

std::string inspectJson(std::span<const std::uint8_t> fileBytes, std::string_view fileName) {
    return guarded([&] { return bsp::infoJsonObject(infoOf(fileBytes, fileName), /*withFile=*/true); });
}

std::string inspectText(std::span<const std::uint8_t> fileBytes, std::string_view fileName) {
    return guarded([&] { return bsp::infoText(infoOf(fileBytes, fileName)); });
}

std::string inspectJson(ByteBuffer fileBytes, std::string_view fileName) {
    return guarded([&] { return bsp::infoJsonObject(infoOf(fileBytes, fileName), /*withFile=*/true); });
}

std::string inspectText(ByteBuffer fileBytes, std::string_view fileName) {
    return guarded([&] { return bsp::infoText(infoOf(fileBytes, fileName)); });
}

std::vector<std::uint8_t> exportGlb(std::span<const std::uint8_t> fileBytes) {
    return exportOf(fileBytes, nullptr).glb;
}

GlbExport exportGlbWithReport(std::span<const std::uint8_t> fileBytes) { return exportOf(fileBytes, nullptr); }

GlbExport exportGlbWithReport(std::span<const std::uint8_t> fileBytes, const Sink& sink) {
    return exportOf(fileBytes, &sink);
}

GlbExport exportGlbWithReport(ByteBuffer fileBytes, const Sink& sink) { return exportOf(fileBytes, &sink); }

void checkFileSize(std::uint64_t size, std::span<const std::uint8_t> head) {
    if (bsp::u32Inside(head, 0) == bsp::kWorldMagic && size > bsp::kMaxWorldBytes)
        throw Error(ErrorKind::BadWorld, "the world is too large: the file is " + std::to_string(size) +
                                             " bytes long, more than a world's 32-bit offsets can reach (" +
                                             std::to_string(bsp::kMaxWorldBytes) + " bytes)");
}

std::string_view version() { return BSPCONVERT_VERSION; }

}  // namespace bspconvert
