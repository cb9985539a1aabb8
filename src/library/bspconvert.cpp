// The library's public functions: the engine's conversion, import and views, with every failure
// as bspconvert::Error.
#include "bspconvert/bspconvert.h"

#include "bspconvert/chunk_compression.h"

#include <exception>
#include <new>

#include "container/deflate_backend.h"
#include "gltf/gltf_export.h"
#include "gltf/gltf_import.h"
#include "inspect/world_inventory.h"
#include "library/file_conversion.h"
#include "library/world_image.h"
#include "support/errors.h"
#include "support/thread_pool.h"

namespace bspconvert {
namespace {

static_assert(kMaxThreads == bsp::kMaxWorkers);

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

// The Error that a failure of the engine is handed out as: the one place where failures get
// their kind and text. An Error as it is, std::bad_alloc as OutOfMemory, the engine's own
// failures by their kind, any other exception as Other with its what().
Error errorFrom(std::exception_ptr failure) {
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

// Runs `work`, turning every failure of the engine into an Error; what a caller's callback threw
// passes out as it is.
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

// The world of a file whose bytes the caller keeps (a plain world is copied), or of a file image
// taken over (a plain world is read where it lies).
bsp::WorldImage worldOf(std::span<const std::uint8_t> fileBytes) { return bsp::requireWorldImage(fileBytes); }
bsp::WorldImage worldOf(ByteBuffer& fileBytes) {
    return bsp::requireWorldImage(bsp::MemoryStream(std::move(fileBytes)));
}

// The conversion of a file's world. With `glb`, the blocks that it names are replaced by its
// geometry; with `offer`, the chunks of the container are offered to it instead of the pool.
template <typename File>
Conversion convertOf(File& fileBytes, const Options& options, const std::span<const std::uint8_t>* glb = nullptr,
                     const ChunkOffer* offer = nullptr) {
    return guarded([&] {
        if (offer != nullptr && !options.sink)
            throw Error(ErrorKind::Other, "chunks offered for compression elsewhere need a sink for the output");
        bsp::SectionMesh mesh;
        bsp::ThreadPool pool(bsp::workerCountFor(options.threads));  // threads start only for a large world
        bsp::ChunkOffer offered;
        if (offer != nullptr)
            offered = [offer](std::span<const std::uint8_t> chunk, std::uint64_t at, std::uint64_t worldBytes) {
                try {
                    return (*offer)(chunk, at, worldBytes);
                } catch (...) {
                    throw CallerException{std::current_exception()};
                }
            };
        bsp::ProgressCallback progress;
        if (options.onProgress) progress = passingThrough(options.onProgress);
        Conversion result;
        bsp::ByteOutput output;
        if (options.sink)
            output = passingThrough(options.sink);
        else
            output = [&result](std::span<const std::uint8_t> bytes) {
                result.container.insert(result.container.end(), bytes.begin(), bytes.end());
            };
        bsp::WorldImage opened = worldOf(fileBytes);
        bsp::GltfImport import;
        if (glb != nullptr) import = bsp::prepareGltfImport(opened.world, *glb, mesh);
        bsp::FileConversion converted =
            bsp::convertWorldImage(std::move(opened), mesh, offer != nullptr ? nullptr : &pool, progress, output,
                                   glb != nullptr ? &import.replacements : nullptr, offered);
        if (glb != nullptr && import.replaced.empty())
            converted.remarks.insert(converted.remarks.begin(), bsp::Remark{"warning", bsp::kNothingReplaced});
        result.replacedBlocks = std::move(import.replaced);
        result.remarks = std::move(converted.remarks);
        result.inputWasContainer = converted.inputWasContainer;
        result.blocksConverted = converted.conversion.blocksConverted;
        result.slotsSkipped = converted.conversion.slotsSkipped;
        result.worldBytes = converted.worldBytes;
        return result;
    });
}

BlockForm publicForm(bsp::BlockForm form) { return form == bsp::BlockForm::Ps2 ? BlockForm::Ps2 : BlockForm::Pc; }

template <typename File>
Inspection inspectionOf(File& fileBytes) {
    return guarded([&] {
        const bsp::WorldImage opened = worldOf(fileBytes);
        const bsp::WorldInventory inventory = bsp::takeInventory(opened.world);
        Inspection result;
        result.container = opened.container;
        result.worldBytes = inventory.worldBytes;
        result.entryCount = inventory.entryCount;
        result.tableOffset = inventory.tableOffset;
        result.ps2Blocks = inventory.blockCount(bsp::BlockForm::Ps2);
        result.pcBlocks = inventory.blockCount(bsp::BlockForm::Pc);
        result.otherEntries = inventory.otherEntries;
        result.entriesPastEnd = inventory.entriesPastEnd;
        result.vertices = inventory.vertexTotal();
        result.triangles = inventory.triangleTotal();
        result.blocks.reserve(inventory.blocks.size());
        for (const bsp::InventoryBlock& block : inventory.blocks)
            result.blocks.push_back(BlockInfo{block.offset, block.slots, publicForm(block.form), block.materials,
                                              block.vertices, block.triangles, block.error});
        return result;
    });
}

// The export of a file's world, and what --gltf reports of it.
template <typename File>
GltfExport exportOf(File& fileBytes, const Options& options) {
    return guarded([&] {
        bsp::GltfExport exported;
        {
            const bsp::WorldImage opened = worldOf(fileBytes);
            exported = bsp::exportGltf(opened.world);
        }
        GltfExport result;
        const std::span<const std::uint8_t> glb = exported.glb.span();
        if (options.sink)
            passingThrough(options.sink)(glb);
        else
            result.glb.assign(glb.begin(), glb.end());
        result.meshes = exported.meshes;
        result.vertices = exported.vertices;
        result.triangles = exported.triangles;
        for (const std::string& line : exported.leftOut) result.warnings.push_back(bsp::leftOutWarning(line));
        return result;
    });
}

}  // namespace

Conversion convert(std::span<const std::uint8_t> fileBytes, const Options& options) {
    return convertOf(fileBytes, options);
}

Conversion convert(ByteBuffer&& fileBytes, const Options& options) { return convertOf(fileBytes, options); }

Conversion importGltf(std::span<const std::uint8_t> worldFileBytes, std::span<const std::uint8_t> glbBytes,
                      const Options& options) {
    return convertOf(worldFileBytes, options, &glbBytes);
}

Conversion importGltf(ByteBuffer&& worldFileBytes, std::span<const std::uint8_t> glbBytes, const Options& options) {
    return convertOf(worldFileBytes, options, &glbBytes);
}

Conversion convert(ByteBuffer&& fileBytes, const Options& options, const ChunkOffer& offer) {
    return convertOf(fileBytes, options, nullptr, &offer);
}

Conversion importGltf(ByteBuffer&& worldFileBytes, std::span<const std::uint8_t> glbBytes, const Options& options,
                      const ChunkOffer& offer) {
    return convertOf(worldFileBytes, options, &glbBytes, &offer);
}

// One compressor and the buffer of its output, kept for the next chunk.
struct ChunkCompressor::State {
    bsp::ChunkDeflater deflater;
    std::unique_ptr<std::uint8_t[]> output;
    std::size_t capacity = 0;
};

ChunkCompressor::ChunkCompressor() : state_(guarded([] { return std::make_unique<State>(); })) {}

ChunkCompressor::~ChunkCompressor() = default;

std::span<const std::uint8_t> ChunkCompressor::deflate(std::span<const std::uint8_t> chunk, bool last) {
    return guarded([&] {
        const std::size_t bound = state_->deflater.bound(chunk.size());
        if (state_->capacity < bound) {
            state_->output.reset();
            state_->output = std::make_unique_for_overwrite<std::uint8_t[]>(bound);
            state_->capacity = bound;
        }
        const std::size_t size = state_->deflater.deflate(chunk, last, state_->output.get());
        return std::span<const std::uint8_t>(state_->output.get(), size);
    });
}

Inspection inspect(std::span<const std::uint8_t> fileBytes) { return inspectionOf(fileBytes); }

Inspection inspect(ByteBuffer&& fileBytes) { return inspectionOf(fileBytes); }

GltfExport exportGltf(std::span<const std::uint8_t> fileBytes, const Options& options) {
    return exportOf(fileBytes, options);
}

GltfExport exportGltf(ByteBuffer&& fileBytes, const Options& options) { return exportOf(fileBytes, options); }

std::string_view version() { return BSPCONVERT_VERSION_STRING; }

}  // namespace bspconvert
