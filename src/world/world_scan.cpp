#include "world/world_scan.h"

#include <cstdio>

#include "support/errors.h"
#include "world/entry_lookup.h"
#include "world/one_pass_conversion.h"
#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"
#include "world/section_mesh.h"
#include "world/splice.h"

namespace bsp {
namespace {

// Decodes the PS2 block at blockBase, encodes it as a PC block, puts that in its place and
// relocates the offsets behind it.
void convertPs2Block(MemoryStream& worldStream, WorldHeader& header, std::uint32_t blockBase,
                     SectionMesh& mesh) {
    // The table's offset is shifted with everything behind the block; a table in front of the
    // block would then be looked for in the wrong place.
    if (header.tableOffset <= blockBase)
        throw ConvertError(ErrorKind::BadWorld, "the entry table (offset " + hexOffset(header.tableOffset) +
                                                    ") lies before the PS2 block, so its offsets "
                                                    "cannot be relocated");
    readPs2Geometry(worldStream, blockBase, mesh);
    MemoryStream pcBlock = writePcGeometry(mesh);
    const std::int32_t sizeDelta = spliceBlock(worldStream, blockBase, mesh.header.blockSize, std::move(pcBlock));
    relocateEntries(worldStream, header, blockBase, sizeDelta);
}

std::string blockLocation(std::int32_t slot, std::uint32_t blockBase) {
    return "entry slot " + std::to_string(slot) + ", block at offset " + hexOffset(blockBase);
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

void convertWorld(MemoryStream& worldStream, WorldHeader& header, Console& console, SectionMesh& mesh) {
    if (worldStream.size() < kWorldHeaderBytes) return;
    header = WorldHeader::parse(worldStream.bytes().first<kWorldHeaderBytes>());
    std::int32_t slotsPrinted = 0;
    if (convertWorldInOnePass(worldStream, header, console, mesh, slotsPrinted) == OnePassOutcome::Converted) return;
    convertWorldStepByStep(worldStream, header, console, mesh, slotsPrinted);
}

void convertWorldStepByStep(MemoryStream& worldStream, WorldHeader& header, Console& console, SectionMesh& mesh,
                            std::int32_t firstSlotToPrint) {
    if (worldStream.size() < kWorldHeaderBytes) return;
    header = WorldHeader::parse(worldStream.bytes().first<kWorldHeaderBytes>());

    const std::int32_t entryCount = header.entryCount;
    for (std::int32_t slot = 0; slot < entryCount; ++slot) {
        if (header.slotOffset(slot) >= worldStream.size()) break;  // the table ends with the world
        if (slot >= firstSlotToPrint)
            if (auto text = progressText(slot, entryCount)) console.writeText(*text);

        // The world changes length with every converted block: look everything up afresh.
        const EntryLookup entry = lookUpEntry(worldStream.bytes(), header, slot);
        if (!entry.reachesBlock() || entry.marker != kPs2BlockMarker) continue;

        try {
            convertPs2Block(worldStream, header, entry.blockBase, mesh);
        } catch (const ConvertError& error) {
            rethrowWithLocation(error, blockLocation(slot, entry.blockBase));
        }
    }
}

}  // namespace bsp
