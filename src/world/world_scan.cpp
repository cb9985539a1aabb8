#include "world/world_scan.h"

#include <cstdio>

#include "support/errors.h"

namespace bsp {
namespace {

// The seam where a recognised PS2 block is handed to its conversion.
void convertPs2Block(MemoryStream&, WorldHeader&, std::uint32_t) {}

std::string blockLocation(std::int32_t slot, std::uint32_t blockBase) {
    char text[80];
    std::snprintf(text, sizeof text, "entry slot %d, block at offset 0x%X", slot, blockBase);
    return text;
}

}  // namespace

std::optional<std::string> progressText(std::int32_t slot, std::int32_t entryCount) {
    if (entryCount <= 0) return std::nullopt;
    std::int64_t value = 0;
    const std::int32_t step = entryCount / 100;
    if (step == 0) {
        value = std::int64_t{slot} * 100 / entryCount;
    } else {
        if (std::int64_t{slot} > std::int64_t{step} * 100) return std::nullopt;
        value = slot / step;
    }
    char text[40];
    std::snprintf(text, sizeof text, "Processing: %3d %% complete\r", static_cast<int>(value));
    return text;
}

void convertWorld(MemoryStream& worldStream, WorldHeader& header, Console& console) {
    if (worldStream.size() < kWorldHeaderBytes) return;
    header = WorldHeader::parse(worldStream.bytes().first<kWorldHeaderBytes>());

    const std::int32_t entryCount = header.entryCount;
    for (std::int32_t slot = 0; slot < entryCount; ++slot) {
        if (auto text = progressText(slot, entryCount)) console.writeText(*text);

        // The world changes length with every converted block: look everything up afresh.
        const std::span<const std::uint8_t> world = worldStream.bytes();
        const auto recordOffset = u32Inside(world, header.slotOffset(slot));
        if (!recordOffset) continue;
        const auto blockBase = u32Inside(world, *recordOffset);
        if (!blockBase) continue;
        const auto marker = u32Inside(world, std::uint64_t{*blockBase} + kBlockMarkerOffset);
        if (!marker || *marker != kPs2BlockMarker) continue;

        try {
            convertPs2Block(worldStream, header, *blockBase);
        } catch (const ConvertError& error) {
            rethrowWithLocation(error, blockLocation(slot, *blockBase));
        }
    }
}

}  // namespace bsp
