// The container reader alone: every input inflates to a world or fails with a ConvertError, and
// the reader (libdeflate sized by the size field, where it takes the stream) ends exactly as zlib's
// streaming inflate alone ends on the same payload: the same world, or the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/stream_codec.h"
#include "support/errors.h"

namespace {

// The inflated world, or the error's text.
struct Outcome {
    std::optional<std::vector<std::uint8_t>> world;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

template <typename Inflate>
Outcome outcomeOf(Inflate inflate) {
    Outcome outcome;
    bsp::MemoryStream world;
    try {
        inflate(world);
        outcome.world.emplace(world.bytes().begin(), world.bytes().end());
    } catch (const bsp::ConvertError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bsp::MemoryStream file(std::vector<std::uint8_t>(data, data + size));
    const Outcome read = outcomeOf([&](bsp::MemoryStream& world) { bsp::readContainer(file, world); });
    if (size >= bsp::kContainerHeaderBytes) {
        const Outcome zlibAlone = outcomeOf([&](bsp::MemoryStream& world) {
            bsp::inflateAll(file.bytes().subspan(bsp::kContainerHeaderBytes), world);
        });
        if (!(read == zlibAlone)) std::abort();
    }
    return 0;
}
