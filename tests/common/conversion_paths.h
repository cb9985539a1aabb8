#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "world/world_conversion.h"

// The two ways a world is converted (in one pass where the layout allows, else block by block),
// run side by side: they must give the same world, header, counts, progress and reports. Shared
// by the tests and the fuzz target; it needs no test framework.

namespace bsp::test {

struct PathOutcome {
    std::optional<WorldConversion> conversion;  // nothing when the conversion failed
    std::vector<std::uint8_t> world;            // the converted world
    std::vector<SlotProgress> progress;         // what the progress callback was told, in order
    std::string error;                          // "<kind>: <message>" of a failed conversion
};

// Each with the blocks to put in place of the blocks they are given for, if any.
// convertWorld: in one pass, or handed over to the step-by-step conversion.
PathOutcome convertByBestPath(std::span<const std::uint8_t> world, const BlockReplacements* replacements = nullptr);
// The same with a sink, as a file is converted: the world laid out from its start into the sink
// where the one pass takes it (then `world` is what the sink got), else converted in place.
PathOutcome convertIntoSink(std::span<const std::uint8_t> world, const BlockReplacements* replacements = nullptr);
// The step-by-step conversion alone: the reference.
PathOutcome convertStepByStep(std::span<const std::uint8_t> world, const BlockReplacements* replacements = nullptr);

// The step-by-step conversion of a whole world, taken as convertWorld takes it: its header read
// (and refused as convertWorld refuses it), the progress told from the first slot.
WorldConversion convertWorldStepByStep(MemoryStream& worldStream, SectionMesh& mesh,
                                       const ConversionProgress& progress = {},
                                       const BlockReplacements* replacements = nullptr);

// What differs between two outcomes ("" when nothing does). The hand-over reason is not compared.
std::string differences(const PathOutcome& a, const PathOutcome& b);

}  // namespace bsp::test
