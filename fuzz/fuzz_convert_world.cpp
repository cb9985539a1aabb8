// The whole conversion of an input file image, plain world or container, in memory, with the
// block-by-block conversion as its oracle: both must give the same world, header and counts, or
// fail with the same report. A converted world must come back unchanged through the container.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/world_file.h"
#include "container/container.h"
#include "support/errors.h"
#include "world/world_format.h"
#include "world/world_scan.h"

namespace {

struct Outcome {
    std::optional<bsp::WorldConversion> conversion;
    std::vector<std::uint8_t> world;
    bsp::ErrorKind errorKind = bsp::ErrorKind::BadWorld;
    std::string error;
};

template <typename Convert>
Outcome convert(const std::vector<std::uint8_t>& world, Convert how) {
    static bsp::SectionMesh mesh;  // one mesh for the whole run, as in the converter
    bsp::Console quiet(nullptr, nullptr);
    bsp::MemoryStream stream(world);
    Outcome outcome;
    try {
        outcome.conversion = how(stream, quiet, mesh);
        outcome.world.assign(stream.bytes().begin(), stream.bytes().end());
    } catch (const bsp::ConvertError& error) {
        outcome.errorKind = error.kind();
        outcome.error = error.what();
    }
    return outcome;
}

bool sameHeader(const bsp::WorldHeader& a, const bsp::WorldHeader& b) {
    return a.magic == b.magic && a.word1 == b.word1 && a.word2 == b.word2 && a.tableOffset == b.tableOffset &&
           a.word4 == b.word4 && a.entryCount == b.entryCount && a.word6 == b.word6 && a.word7 == b.word7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<bsp::WorldFile> opened;
    try {
        opened = bsp::openWorldImage(bsp::MemoryStream(std::vector<std::uint8_t>(data, data + size)));
    } catch (const bsp::ConvertError&) {
        return 0;  // the container's own errors are fuzz_container's
    }
    if (!opened) return 0;
    const std::vector<std::uint8_t> world(opened->world.bytes().begin(), opened->world.bytes().end());

    const Outcome result = convert(world, bsp::convertWorld);
    const Outcome oracle = convert(world, bsp::convertWorldStepByStep);
    if (result.conversion.has_value() != oracle.conversion.has_value()) __builtin_trap();
    if (!result.conversion) {
        if (result.errorKind != oracle.errorKind || result.error != oracle.error) __builtin_trap();
        return 0;
    }
    const bsp::WorldConversion& a = *result.conversion;
    const bsp::WorldConversion& b = *oracle.conversion;
    if (result.world != oracle.world || !sameHeader(a.header, b.header) || a.blocksConverted != b.blocksConverted ||
        a.slotsSkipped != b.slotsSkipped)
        __builtin_trap();

    // What is written must read back.
    bsp::MemoryStream container(result.world);
    bsp::MemoryStream scratch;
    bsp::writeContainer(container, scratch);
    bsp::MemoryStream readBack;
    bsp::readContainer(container, readBack);
    if (!std::equal(readBack.bytes().begin(), readBack.bytes().end(), result.world.begin(), result.world.end()))
        __builtin_trap();
    return 0;
}
