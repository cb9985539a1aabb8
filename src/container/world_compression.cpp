#include "container/world_compression.h"

#include "container/deflate_backend.h"

namespace bsp {

CompressionPlan planCompression(std::size_t worldBytes, unsigned workers, bool haveLibdeflate) {
    const bool worthThreads = workers >= 2 && worldBytes >= kMinWorldBytesForThreads;
    if (haveLibdeflate && !(worthThreads && workers >= kMinWorkersForChunkedZlib))
        return {CompressionMethod::LibdeflateOneCall, false};
    return {CompressionMethod::ZlibChunked, worthThreads};
}

void compressWorld(const MemoryStream& world, MemoryStream& dest, const CompressionSettings& settings) {
    const unsigned workers = settings.pool != nullptr ? settings.pool->workers() : 0;
    compressWorldAs(planCompression(world.size(), workers, libdeflateBuiltIn()), world, dest, settings);
}

void compressWorldAs(const CompressionPlan& plan, const MemoryStream& world, MemoryStream& dest,
                     const CompressionSettings& settings) {
    if (plan.method == CompressionMethod::LibdeflateOneCall && libdeflateBuiltIn()) {
        dest.seek(static_cast<std::int64_t>(dest.size()));
        deflateInOneCall(world.bytes(), dest);
        return;
    }
    deflateChunked(world.bytes(), dest, plan.onPool ? settings.pool : nullptr, settings.progress);
}

}  // namespace bsp
