/*
 * Runs one world through different ways of converting it and records each run as an outcome that
 * can be compared: the error text or the conversion, the converted bytes and the progress told.
 * The shared runner gives each run its own stream and mesh and turns a ConvertError into text, so
 * a failed conversion is a result like any other. The sink variant also checks how the sink is
 * used, and the comparison describes in words where two outcomes part.
 */
#include "common/conversion_paths.h"

#include <stdexcept>

#include "support/errors.h"
#include "world/step_by_step_conversion.h"

namespace bsp::test {
namespace {

template <typename Convert>
PathOutcome run(std::span<const std::uint8_t> input, Convert convert) {
    SectionMesh mesh;
    MemoryStream stream(input);
    PathOutcome outcome;
    // Slots are recorded as they are told, so the progress made before a failure stays in the
    // outcome.
    const ConversionProgress progress = [&outcome](const SlotProgress& slot) { outcome.progress.push_back(slot); };
    try {
        outcome.conversion = convert(stream, mesh, progress);
        outcome.world.assign(stream.bytes().begin(), stream.bytes().end());
    } catch (const ConvertError& error) {
        // Only ConvertError becomes an outcome, with conversion and world left empty; the
        // logic_error of a misused sink is not caught here.
        outcome.error = std::string(errorKindName(error.kind())) + ": " + error.what();
    }
    return outcome;
}

bool sameHeader(const WorldHeader& a, const WorldHeader& b) {
    return a.magic == b.magic && a.word1 == b.word1 && a.word2 == b.word2 && a.tableOffset == b.tableOffset &&
           a.word4 == b.word4 && a.entryCount == b.entryCount && a.word6 == b.word6 && a.word7 == b.word7;
}

bool sameProgress(const std::vector<SlotProgress>& a, const std::vector<SlotProgress>& b) {
    if (a.size() != b.size()) return false;
    // The sizes are equal by now, so one index is in range for both lists.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].slot != b[i].slot || a[i].slotCount != b[i].slotCount || a[i].percent != b[i].percent) return false;
    return true;
}

}  // namespace

PathOutcome convertByBestPath(std::span<const std::uint8_t> world, const BlockReplacements* replacements) {
    return run(world, [replacements](MemoryStream& stream, SectionMesh& mesh, const ConversionProgress& progress) {
        return convertWorld(stream, mesh, progress, nullptr, replacements);
    });
}

PathOutcome convertIntoSink(std::span<const std::uint8_t> world, const BlockReplacements* replacements) {
    // What the sink is given, checked against what it was told to expect.
    class Collector final : public SequenceSink {
    public:
        void begin(std::uint64_t totalBytes) override {
            if (begun_) throw std::logic_error("a sink was begun twice");
            begun_ = true;
            expected_ = totalBytes;
        }
        void write(std::span<const std::uint8_t> piece) override {
            // Pieces must follow begin, hold something and stay within the total: with 10 bytes
            // announced and 8 held, a piece of 3 makes 11 and throws.
            if (!begun_ || piece.empty() || bytes_.size() + piece.size() > expected_)
                throw std::logic_error("a sink was given a piece it was not told of");
            bytes_.insert(bytes_.end(), piece.begin(), piece.end());
        }
        // A sink that was never begun is not complete, even though its 0 bytes equal the initial
        // total of 0.
        bool complete() const { return begun_ && bytes_.size() == expected_; }
        std::vector<std::uint8_t>& bytes() { return bytes_; }

    private:
        bool begun_ = false;
        std::uint64_t expected_ = 0;
        std::vector<std::uint8_t> bytes_;
    };
    Collector collector;
    PathOutcome outcome =
        run(world, [&collector, replacements](MemoryStream& stream, SectionMesh& mesh, const ConversionProgress& progress) {
            return convertWorld(stream, mesh, progress, &collector, replacements);
        });
    // A streamed world is taken from the sink in place of the stream's bytes; otherwise the bytes
    // that run copied stand. After a failure, whatever the sink received is dropped.
    if (outcome.conversion && outcome.conversion->streamed) {
        if (!collector.complete()) throw std::logic_error("a streamed world did not fill its sink");
        outcome.world = std::move(collector.bytes());
    }
    return outcome;
}

PathOutcome convertStepByStep(std::span<const std::uint8_t> world, const BlockReplacements* replacements) {
    return run(world, [replacements](MemoryStream& stream, SectionMesh& mesh, const ConversionProgress& progress) {
        return test::convertWorldStepByStep(stream, mesh, progress, replacements);
    });
}

WorldConversion convertWorldStepByStep(MemoryStream& worldStream, SectionMesh& mesh,
                                       const ConversionProgress& progress, const BlockReplacements* replacements) {
    // The header is read first because the progress cursor needs its entry count.
    const WorldHeader header = readWorldHeader(worldStream.bytes());
    ProgressCursor cursor(progress, header.entryCount);
    return bsp::convertWorldStepByStep(worldStream, header, mesh, cursor, replacements);
}

// Returns an empty string when nothing differs; otherwise the findings are joined by semicolons.
std::string differences(const PathOutcome& a, const PathOutcome& b) {
    std::string found;
    const auto note = [&found](const std::string& what) { found += (found.empty() ? "" : "; ") + what; };
    if (a.error != b.error) note("errors \"" + a.error + "\" and \"" + b.error + "\"");
    // The two counts can be equal here, since a differing slot or percentage is enough.
    if (!sameProgress(a.progress, b.progress))
        note("progress told " + std::to_string(a.progress.size()) + " and " + std::to_string(b.progress.size()) + " times");
    if (a.conversion.has_value() != b.conversion.has_value()) {
        note("one conversion failed");
        return found;
    }
    // Both runs failed, so there are no conversions to compare.
    if (!a.conversion) return found;
    if (a.world != b.world)
        note("worlds differ (" + std::to_string(a.world.size()) + " and " + std::to_string(b.world.size()) + " bytes)");
    if (!sameHeader(a.conversion->header, b.conversion->header)) note("headers differ");
    if (a.conversion->blocksConverted != b.conversion->blocksConverted) note("converted block counts differ");
    if (a.conversion->slotsSkipped != b.conversion->slotsSkipped) note("skipped slot counts differ");
    return found;
}

}  // namespace bsp::test
