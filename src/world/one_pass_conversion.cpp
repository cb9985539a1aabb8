#include "world/one_pass_conversion.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "support/errors.h"
#include "world/one_pass_plan.h"
#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"

namespace bsp {
namespace {

// What a walk over the converted blocks does besides decoding each of them, where the walks
// differ: the conversion in place, the one into a sink, and the search for the first failure.
class BlockWalk {
public:
    virtual ~BlockWalk() = default;
    // Before the first block.
    virtual void begin() {}
    // The block, decoded into `mesh`, encoded or checked; a failure here is the block's.
    virtual void encode(const BlockConversion& block, SectionMesh& mesh) = 0;
    // In place of encode, for a block that has a replacement: it is made here. A failure here is
    // the replacement's, and fails the conversion as it is.
    virtual void replace(const BlockConversion& block) = 0;
    // After encode, each block in turn; a failure here is no block's.
    virtual void encoded(const BlockConversion&) {}
    // After the last block, the progress of every slot told: what the walk found.
    virtual HandOver end() { return HandOver::None; }

    // A block whose PC form is not as long as its layout said hands the world over.
    bool checksLength = true;
    // A failing block is searched for again in slot order, instead of being reported (or the
    // world handed over) as it is met.
    bool searchesOnFailure = false;
};

// Lays out the converted world in a new buffer: the bytes between blocks copied with the relocated
// words, then each block, in slot order, straight into its place.
class InPlace final : public BlockWalk {
public:
    explicit InPlace(const OnePassPlan& plan) : plan_(plan) {}
    ByteBuffer& converted() { return converted_; }

    void begin() override {
        converted_.resizeUninitialized(plan_.convertedLength());
        std::uint8_t* out = converted_.data();
        const auto copy = [&out](std::span<const std::uint8_t> bytes) {
            if (bytes.empty()) return;
            std::memcpy(out, bytes.data(), bytes.size());
            out += bytes.size();
        };
        OnePassPlan::Stretches stretches(plan_);
        for (const BlockConversion* block : plan_.blocksByOffset()) {
            stretches.upTo(*block, copy);
            out += block->newLength;
        }
        stretches.toEnd(copy);
    }
    void encode(const BlockConversion& block, SectionMesh& mesh) override {
        writePcGeometryInto(mesh, converted_.data() + block.newBase);
    }
    void replace(const BlockConversion& block) override {
        block.replacement->write(std::span<std::uint8_t>(converted_.data() + block.newBase, block.newLength));
    }

private:
    const OnePassPlan& plan_;
    ByteBuffer converted_;
};

// Lays out the converted world from its start into a sink, the blocks in the order in which they
// lie, each encoded before the bytes in front of it are given, so that the sink gets no more once
// a block fails.
class IntoSink final : public BlockWalk {
public:
    IntoSink(const OnePassPlan& plan, SequenceSink& sink) : plan_(plan), sink_(sink), stretches_(plan) {
        searchesOnFailure = true;
    }

    void begin() override { sink_.begin(plan_.convertedLength()); }
    void encode(const BlockConversion& block, SectionMesh& mesh) override {
        encoded_.resizeUninitialized(block.newLength);
        writePcGeometryInto(mesh, encoded_.data());
        block_ = encoded_.span();
    }
    void replace(const BlockConversion& block) override {
        // Made here, into the buffer that the encoded blocks share, and given to the sink next.
        encoded_.resizeUninitialized(block.newLength);
        block.replacement->write(std::span<std::uint8_t>(encoded_.data(), block.newLength));
        block_ = encoded_.span();
    }
    void encoded(const BlockConversion& block) override {
        stretches_.upTo(block, [this](std::span<const std::uint8_t> bytes) { write(bytes); });
        write(block_);
    }
    HandOver end() override {
        stretches_.toEnd([this](std::span<const std::uint8_t> bytes) { write(bytes); });
        return HandOver::None;
    }

private:
    void write(std::span<const std::uint8_t> bytes) {
        if (!bytes.empty()) sink_.write(bytes);
    }

    const OnePassPlan& plan_;
    SequenceSink& sink_;
    OnePassPlan::Stretches stretches_;
    ByteBuffer encoded_;
    std::span<const std::uint8_t> block_;  // the block's bytes, encoded or replaced
};

// Goes through the blocks as the scan does, each decoded and put through the encoding's checks,
// up to the first that fails, which is reported (or the world handed over). Only a world with a
// block that fails is searched: should every block go through, the scan decides.
class FirstFailure final : public BlockWalk {
public:
    FirstFailure() { checksLength = false; }
    void encode(const BlockConversion&, SectionMesh& mesh) override { checkPcGeometry(mesh); }
    void replace(const BlockConversion&) override {}
    HandOver end() override { return HandOver::ReportDiffers; }
};

class OnePass {
public:
    OnePass(MemoryStream& worldStream, const WorldHeader& header, SectionMesh& mesh, ProgressCursor& cursor,
            const BlockReplacements* replacements)
        : worldStream_(worldStream), plan_(worldStream, header, mesh, replacements), mesh_(mesh), cursor_(cursor) {}

    OnePassResult run(SequenceSink* sink) {
        const OnePassPlan::Verdict verdict = plan_.make();
        if (verdict.handOver != HandOver::None) return {verdict.handOver, {}};
        if (verdict.blockFails) return {searchFirstFailure(), {}};
        OnePassResult onePass;
        WorldConversion& result = onePass.conversion;
        result.header = plan_.relocatedHeader();
        result.blocksConverted = static_cast<std::int32_t>(std::count_if(
            plan_.blocks().begin(), plan_.blocks().end(), [](const BlockConversion& block) { return block.ps2; }));
        result.slotsSkipped = plan_.slotsSkipped();
        if (sink != nullptr) {
            IntoSink intoSink(plan_, *sink);
            if (const HandOver reason = walk(plan_.blocksByOffset(), intoSink); reason != HandOver::None)
                return {reason, {}};
            result.streamed = true;
            return onePass;
        }
        InPlace inPlace(plan_);
        if (const HandOver reason = walk(plan_.blocksBySlot(), inPlace); reason != HandOver::None) return {reason, {}};
        worldStream_.buffer() = std::move(inPlace.converted());  // the unchanged world is released here
        return onePass;
    }

private:
    // The one loop of the pass: the blocks in `order`, each decoded from the unchanged world,
    // held to the length that its layout gave and handed to `how`. A block that fails is reported
    // with its slot and offset when the scan would report it alike, else the world is handed over
    // (or the failure searched for in slot order). The progress goes as far as the scan,
    // converting in slot order, has provably got: up to the slot of the first block in slot order
    // that is not converted yet, and to the last slot once all are.
    HandOver walk(std::span<const BlockConversion* const> order, BlockWalk& how) {
        const std::vector<BlockConversion>& blocks = plan_.blocks();
        std::vector<bool> done(blocks.size(), false);
        std::size_t firstUndone = 0;
        const auto tellProgress = [&] {
            while (firstUndone < blocks.size() && done[firstUndone]) ++firstUndone;
            reachSlotsUpTo(firstUndone < blocks.size() ? blocks[firstUndone].slot
                                                       : static_cast<std::int32_t>(plan_.slots().size()) - 1);
        };
        how.begin();
        for (const BlockConversion* block : order) {
            tellProgress();
            if (block->replacement != nullptr) {
                how.replace(*block);
            } else {
                Ps2Decode decode;
                try {
                    readPs2Geometry(worldStream_, block->base, mesh_, decode);
                    if (how.checksLength && pcBlockLength(mesh_) != block->newLength)
                        return HandOver::LengthDiffersFromLayout;
                    how.encode(*block, mesh_);
                } catch (const ConvertError& error) {
                    if (how.searchesOnFailure) return searchFirstFailure();
                    if (!plan_.reportsAlike(*block, decode)) return HandOver::ReportDiffers;
                    rethrowWithLocation(error, blockLocation(block->slot, block->base));
                }
            }
            how.encoded(*block);
            done[static_cast<std::size_t>(block - blocks.data())] = true;
        }
        tellProgress();
        return how.end();
    }

    HandOver searchFirstFailure() {
        FirstFailure firstFailure;
        return walk(plan_.blocksBySlot(), firstFailure);
    }

    // Tells the progress of every slot up to `slot`, in order.
    void reachSlotsUpTo(std::int32_t slot) {
        for (; reached_ <= slot && reached_ < static_cast<std::int32_t>(plan_.slots().size()); ++reached_)
            cursor_.reach(reached_);
    }

    MemoryStream& worldStream_;
    OnePassPlan plan_;
    SectionMesh& mesh_;
    ProgressCursor& cursor_;
    std::int32_t reached_ = 0;  // the slots whose progress is told
};

}  // namespace

OnePassResult convertWorldInOnePass(MemoryStream& worldStream, const WorldHeader& header, SectionMesh& mesh,
                                    ProgressCursor& cursor, SequenceSink* sink, const BlockReplacements* replacements) {
    return OnePass(worldStream, header, mesh, cursor, replacements).run(sink);
}

}  // namespace bsp
