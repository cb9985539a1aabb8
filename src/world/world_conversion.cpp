#include "world/world_conversion.h"

#include "support/errors.h"
#include "world/one_pass_conversion.h"
#include "world/step_by_step_conversion.h"

namespace bsp {

std::optional<unsigned> progressPercent(std::int32_t slot, std::int32_t entryCount) {
    if (entryCount <= 0) return std::nullopt;
    const std::int32_t step = entryCount / 100;
    if (step == 0) return static_cast<unsigned>(std::int64_t{slot} * 100 / entryCount);
    if (std::int64_t{slot} > std::int64_t{step} * 100) return std::nullopt;
    return static_cast<unsigned>(slot / step);
}

void ProgressCursor::reach(std::int32_t slot) {
    if (slot < next_) return;
    next_ = slot + 1;
    if (!progress_) return;
    if (const auto percent = progressPercent(slot, entryCount_)) progress_(SlotProgress{slot, entryCount_, *percent});
}

std::string blockLocation(std::int32_t slot, std::uint64_t blockOffset) {
    return "entry slot " + std::to_string(slot) + ", block at offset " + hexOffset(blockOffset);
}

WorldConversion convertWorld(MemoryStream& worldStream, SectionMesh& mesh, const ConversionProgress& progress,
                             SequenceSink* sink, const BlockReplacements* replacements) {
    const WorldHeader header = readWorldHeader(worldStream.bytes());
    ProgressCursor cursor(progress, header.entryCount);
    const OnePassResult onePass = convertWorldInOnePass(worldStream, header, mesh, cursor, sink, replacements);
    if (onePass.handOver == HandOver::None) return onePass.conversion;
    WorldConversion conversion = convertWorldStepByStep(worldStream, header, mesh, cursor, replacements);
    conversion.handOver = onePass.handOver;
    return conversion;
}

}  // namespace bsp
