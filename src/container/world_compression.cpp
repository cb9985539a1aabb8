#include "container/world_compression.h"

#include "container/stream_codec.h"

namespace bsp {

bool libdeflateBuiltIn() {
#if defined(BSPCONVERT_HAVE_LIBDEFLATE)
    return true;
#else
    return false;
#endif
}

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
        compressStream(world, dest);
        return;
    }
    deflateChunked(world.bytes(), dest, plan.onPool ? settings.pool : nullptr, settings.progress);
}

}  // namespace bsp
