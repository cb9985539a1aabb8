#include "world/one_pass_conversion.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "support/byte_order.h"
#include "support/errors.h"
#include "world/entry_lookup.h"
#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"
#include "world/splice.h"

namespace bsp {
namespace {

constexpr std::uint64_t kSignedLimit = std::uint64_t{1} << 31;
constexpr std::uint32_t kMarkerBytes = 4;
constexpr std::uint32_t kMinimumBlockBytes = kBlockMarkerOffset + kMarkerBytes;

// A slot as the scan will meet it, and the block it converts (at its first naming), or -1.
struct SlotPlan {
    EntryLookup entry;
    std::int32_t conversion = -1;
};

struct BlockConversion {
    std::int32_t slot = 0;          // where the scan converts it
    std::uint32_t base = 0;
    std::uint32_t oldLength = 0;    // stated size, rounded up to 16
    std::uint32_t newLength = 0;    // of its PC form, padded
    std::size_t newBase = 0;        // its start in the converted world
};

// Bytes that the relocation writes, at their offset in the unchanged world: the header, the table's
// slots, an entry record's first word. They lie between the converted blocks.
struct Patch {
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::size_t at = 0;  // where their bytes start in the patch bytes
};

struct Interval {
    std::uint64_t begin;
    std::uint64_t end;
    std::int32_t conversion;  // the converted block it is, or -1 for a word the relocation writes
};

class OnePass {
public:
    OnePass(MemoryStream& worldStream, const WorldHeader& header, SectionMesh& mesh, ProgressCursor& cursor)
        : worldStream_(worldStream), world_(worldStream.bytes()), header_(header), mesh_(mesh), cursor_(cursor) {}

    OnePassResult run(SequenceSink* sink) {
        if (const HandOver reason = plan(); reason != HandOver::None) return {reason, {}};
        if (!layoutIsSeparated()) return {HandOver::LayoutOverlaps, {}};
        switch (measureBlocks()) {
            case Measure::HandOver: return {HandOver::DecodeReadsPastBlock, {}};
            case Measure::Failed: return {reportFirstFailure(), {}};
            case Measure::Done: break;
        }
        if (!valuesStayBelowSignedLimit()) return {HandOver::ValuePassesSignedLimit, {}};
        placeBlocks();
        OnePassResult onePass;
        WorldConversion& result = onePass.conversion;
        result.header = relocatedWords();
        result.blocksConverted = static_cast<std::int32_t>(conversions_.size());
        result.slotsSkipped = slotsSkipped_;
        if (sink != nullptr) {
            if (const HandOver reason = streamBlocks(*sink); reason != HandOver::None) return {reason, {}};
            result.streamed = true;
            return onePass;
        }
        ByteBuffer converted;
        if (const HandOver reason = convertBlocks(converted); reason != HandOver::None) return {reason, {}};
        worldStream_.buffer() = std::move(converted);  // the unchanged world is released here
        return onePass;
    }

private:
    // What the scan will meet, read from the unchanged world.
    HandOver plan() {
        if (world_.size() >= kSignedLimit) return HandOver::WorldTooLarge;
        const std::int32_t entryCount = std::max(header_.entryCount, 0);
        slots_.resize(static_cast<std::size_t>(entryCount));
        std::unordered_map<std::uint32_t, std::int32_t> conversionOfBase;
        for (std::int32_t i = 0; i < entryCount; ++i) {
            SlotPlan& slot = slots_[static_cast<std::size_t>(i)];
            slot.entry = lookUpEntry(world_, header_, i);
            if (!slot.entry.reachesBlock()) {
                ++slotsSkipped_;
                continue;
            }
            if (slot.entry.marker != kPs2BlockMarker) continue;
            const std::uint32_t base = slot.entry.blockBase;
            const auto [it, fresh] = conversionOfBase.try_emplace(base, static_cast<std::int32_t>(conversions_.size()));
            if (!fresh) continue;  // converted at an earlier slot: the scan then finds the PC form
            slot.conversion = it->second;
            BlockConversion conversion;
            conversion.slot = i;
            conversion.base = base;
            conversion.oldLength = ps2BlockLength(loadU16(world_.data() + base + kPs2BlockSizeOffset));
            // The step-by-step scan refuses a table in front of the block, or a block that runs
            // past the end of the world; it reports them.
            if (!tableLiesBehind(header_, base)) return HandOver::TableInFrontOfBlock;
            if (base < kWorldHeaderBytes || conversion.oldLength < kMinimumBlockBytes ||
                std::uint64_t{base} + conversion.oldLength > world_.size())
                return HandOver::BlockOutsideWorld;
            conversions_.push_back(conversion);
        }
        return HandOver::None;
    }

    // The words that the relocation writes and the converted blocks must be apart, and what the
    // scan reads must not be changed under it.
    bool layoutIsSeparated() {
        if (conversions_.empty()) return true;
        intervals_.push_back({0, kWorldHeaderBytes, -1});
        if (!slots_.empty()) intervals_.push_back({header_.tableOffset, header_.slotOffset(header_.entryCount), -1});
        std::vector<std::uint32_t> records;
        for (const SlotPlan& slot : slots_)
            if (slot.entry.reachesRecord()) records.push_back(slot.entry.record);
        std::sort(records.begin(), records.end());
        records.erase(std::unique(records.begin(), records.end()), records.end());
        for (std::uint32_t record : records) intervals_.push_back({record, std::uint64_t{record} + 4, -1});
        for (std::size_t k = 0; k < conversions_.size(); ++k) {
            const BlockConversion& c = conversions_[k];
            intervals_.push_back({c.base, std::uint64_t{c.base} + c.oldLength, static_cast<std::int32_t>(k)});
        }
        std::sort(intervals_.begin(), intervals_.end(),
                  [](const Interval& a, const Interval& b) { return a.begin < b.begin; });
        for (std::size_t i = 1; i < intervals_.size(); ++i)
            if (intervals_[i].begin < intervals_[i - 1].end) return false;

        for (const Interval& interval : intervals_) {
            if (interval.conversion < 0) continue;
            blockBegins_.push_back(interval.begin);
            blockEnds_.push_back(interval.end);
        }

        for (const SlotPlan& slot : slots_) {
            if (pointsInsideBlock(slot.entry.record)) return false;
            if (!slot.entry.reachesRecord()) continue;
            if (pointsInsideBlock(slot.entry.blockBase)) return false;
            if (slot.entry.reachesBlock() && !markerIsUndisturbed(slot.entry.blockBase)) return false;
        }
        return !pointsInsideBlock(header_.tableOffset);
    }

    // Whether `value`, as an offset, lies inside a converted block but not at its start.
    bool pointsInsideBlock(std::uint32_t value) const {
        const auto after = std::upper_bound(blockBegins_.begin(), blockBegins_.end(), value);
        if (after == blockBegins_.begin()) return false;
        const auto k = static_cast<std::size_t>(after - blockBegins_.begin()) - 1;
        return blockBegins_[k] != value && value < blockEnds_[k];
    }

    // The marker behind `pointer` overlaps no written word, and no converted block unless it is
    // that block's own marker.
    bool markerIsUndisturbed(std::uint32_t pointer) const {
        const std::uint64_t begin = std::uint64_t{pointer} + kBlockMarkerOffset;
        const std::uint64_t end = begin + kMarkerBytes;
        auto it = std::upper_bound(intervals_.begin(), intervals_.end(), begin,
                                   [](std::uint64_t b, const Interval& a) { return b < a.begin; });
        if (it != intervals_.begin()) --it;
        for (; it != intervals_.end() && it->begin < end; ++it) {
            if (it->end <= begin) continue;
            if (it->conversion < 0) return false;
            if (conversions_[static_cast<std::size_t>(it->conversion)].base != pointer) return false;
        }
        return true;
    }

    enum class Measure { Done, Failed, HandOver };

    // The length of every block's PC form, from the blocks' layout alone, in slot order up to the
    // first block that cannot be decoded.
    Measure measureBlocks() {
        for (BlockConversion& block : conversions_) {
            Ps2Decode decode;
            decode.layoutOnly = true;
            try {
                readPs2Geometry(worldStream_, block.base, mesh_, decode);
            } catch (const ConvertError&) {
                return Measure::Failed;
            }
            if (decode.furthestRead > std::uint64_t{block.base} + block.oldLength) return Measure::HandOver;
            block.newLength = pcBlockLength(mesh_);
            totalDelta_ += std::int64_t{block.newLength} - block.oldLength;
            if (block.newLength > block.oldLength) totalGrowth_ += block.newLength - block.oldLength;
        }
        return Measure::Done;
    }

    // Whether the report of block k's failure, met in the unchanged world, is the one the
    // step-by-step scan gives in its partly converted world: so when everything the block's decode
    // read lies within its own stated length, and no block converted before it lies behind it
    // (so that the world's end, too, has moved with it).
    bool reportsAlike(std::size_t k, const Ps2Decode& decode) const {
        const BlockConversion& block = conversions_[k];
        if (decode.furthestRead > std::uint64_t{block.base} + block.oldLength) return false;
        for (std::size_t j = 0; j < k; ++j)
            if (conversions_[j].base > block.base) return false;
        return true;
    }

    // Converts block k (decoded and encoded, through `encode`) at its slot; a failure is reported
    // with its place when the step-by-step scan would report it alike. Returns false otherwise.
    template <typename Encode>
    bool convertOrReport(std::size_t k, Encode encode) {
        const BlockConversion& block = conversions_[k];
        Ps2Decode decode;
        try {
            readPs2Geometry(worldStream_, block.base, mesh_, decode);
            return encode(block);
        } catch (const ConvertError& error) {
            if (!reportsAlike(k, decode)) return false;
            rethrowWithLocation(error, blockLocation(block.slot, block.base));
        }
    }


    // A block cannot be decoded: the slots are gone through as the scan goes through them, each
    // block decoded and encoded, up to the first that fails, which is reported (or handed over).
    HandOver reportFirstFailure() {
        // Earlier blocks could change what later slots read.
        if (!valuesStayBelowSignedLimit()) return HandOver::ValuePassesSignedLimit;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(slots_.size()); ++i) {
            cursor_.reach(i);
            const std::int32_t k = slots_[static_cast<std::size_t>(i)].conversion;
            if (k < 0) continue;
            const bool converted = convertOrReport(static_cast<std::size_t>(k), [this](const BlockConversion&) {
                writePcGeometry(mesh_);
                return true;
            });
            if (!converted) return HandOver::ReportDiffers;
        }
        // Only a block that fails to decode gets here; should the full decode go through where
        // the measure of its layout failed, the scan decides.
        return HandOver::ReportDiffers;
    }

    // Values that pass 2^31 while being shifted stop moving in the step-by-step scan (they turn
    // negative); such worlds are left to it.
    bool valuesStayBelowSignedLimit() const {
        if (static_cast<std::int64_t>(world_.size()) + totalDelta_ >= static_cast<std::int64_t>(kSignedLimit))
            return false;
        auto fits = [this](std::uint32_t v) { return v >= kSignedLimit || v + totalGrowth_ < kSignedLimit; };
        for (const SlotPlan& slot : slots_) {
            if (!fits(slot.entry.record)) return false;
            if (slot.entry.reachesRecord() && !fits(slot.entry.blockBase)) return false;
        }
        return true;
    }

    // Where everything goes: each block's new start, and the change of length up to each block.
    void placeBlocks() {
        for (BlockConversion& c : conversions_) byBase_.push_back(&c);
        std::sort(byBase_.begin(), byBase_.end(), [](auto* a, auto* b) { return a->base < b->base; });
        std::int64_t running = 0;
        for (BlockConversion* c : byBase_) {
            c->newBase = static_cast<std::size_t>(c->base + running);
            running += std::int64_t{c->newLength} - c->oldLength;
            prefixDelta_.push_back(running);
        }
    }

    std::size_t convertedLength() const {
        return static_cast<std::size_t>(static_cast<std::int64_t>(world_.size()) + totalDelta_);
    }

    // Hands `emit` the bytes of the converted world that stand for [from, to) of the unchanged
    // world, a stretch between converted blocks, in order: the unchanged bytes with the relocated
    // words in place. `nextPatch` is the first patch not yet written.
    template <typename Emit>
    void emitBetweenBlocks(std::uint64_t from, std::uint64_t to, std::size_t& nextPatch, Emit emit) const {
        for (; nextPatch < patches_.size() && patches_[nextPatch].offset < to; ++nextPatch) {
            const Patch& patch = patches_[nextPatch];
            if (patch.offset < from || patch.offset + patch.length > to)
                throw std::logic_error("a relocated word overlaps a converted block");
            emit(world_.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(patch.offset - from)));
            emit(std::span<const std::uint8_t>(patchBytes_).subspan(patch.at, patch.length));
            from = patch.offset + patch.length;
        }
        emit(world_.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    }

    // Lays out the converted world in a new buffer: the bytes between blocks copied with the
    // relocated words, each block decoded and encoded in slot order straight into its place,
    // progress told on the way.
    HandOver convertBlocks(ByteBuffer& converted) {
        converted.resizeUninitialized(convertedLength());
        std::uint8_t* out = converted.data();
        const auto copy = [&out](std::span<const std::uint8_t> bytes) {
            if (bytes.empty()) return;
            std::memcpy(out, bytes.data(), bytes.size());
            out += bytes.size();
        };
        std::uint64_t from = 0;
        std::size_t nextPatch = 0;
        for (const BlockConversion* block : byBase_) {
            emitBetweenBlocks(from, block->base, nextPatch, copy);
            out += block->newLength;
            from = std::uint64_t{block->base} + block->oldLength;
        }
        emitBetweenBlocks(from, world_.size(), nextPatch, copy);

        for (std::int32_t i = 0; i < static_cast<std::int32_t>(slots_.size()); ++i) {
            cursor_.reach(i);
            const std::int32_t k = slots_[static_cast<std::size_t>(i)].conversion;
            if (k < 0) continue;
            bool lengthAsMeasured = true;
            const bool converted_ = convertOrReport(static_cast<std::size_t>(k), [&](const BlockConversion& block) {
                lengthAsMeasured = pcBlockLength(mesh_) == block.newLength;
                if (!lengthAsMeasured) return false;
                writePcGeometryInto(mesh_, converted.data() + block.newBase);
                return true;
            });
            if (!converted_) return lengthAsMeasured ? HandOver::ReportDiffers : HandOver::LengthDiffersFromLayout;
        }
        return HandOver::None;
    }

    // Tells the progress of every slot up to `slot`, in order.
    void reachSlotsUpTo(std::int32_t slot) {
        for (; reached_ <= slot && reached_ < static_cast<std::int32_t>(slots_.size()); ++reached_) cursor_.reach(reached_);
    }

    // Lays out the converted world from its start into `sink`, the blocks decoded and encoded in the
    // order in which they lie. The progress goes as far as the scan, converting in slot order, has
    // provably got: up to the slot of the first block in slot order that is not converted yet.
    // Should a block fail, the sink gets no more, and the blocks are gone through again in slot
    // order (reportFirstFailure) to report the first that fails as the scan does, or to hand the
    // world over. Returns None when the whole world went to the sink.
    HandOver streamBlocks(SequenceSink& sink) {
        sink.begin(convertedLength());
        const auto write = [&sink](std::span<const std::uint8_t> bytes) {
            if (!bytes.empty()) sink.write(bytes);
        };
        std::vector<bool> done(conversions_.size(), false);
        std::size_t firstUndone = 0;
        const auto tellProgress = [&] {
            while (firstUndone < conversions_.size() && done[firstUndone]) ++firstUndone;
            reachSlotsUpTo(firstUndone < conversions_.size() ? conversions_[firstUndone].slot
                                                             : static_cast<std::int32_t>(slots_.size()) - 1);
        };
        tellProgress();
        ByteBuffer encoded;
        std::uint64_t from = 0;
        std::size_t nextPatch = 0;
        for (const BlockConversion* block : byBase_) {
            try {
                readPs2Geometry(worldStream_, block->base, mesh_);
                if (pcBlockLength(mesh_) != block->newLength) return HandOver::LengthDiffersFromLayout;
                encoded.resizeUninitialized(block->newLength);
                writePcGeometryInto(mesh_, encoded.data());
            } catch (const ConvertError&) {
                return reportFirstFailure();
            }
            emitBetweenBlocks(from, block->base, nextPatch, write);
            write(encoded.span());
            from = std::uint64_t{block->base} + block->oldLength;
            done[static_cast<std::size_t>(block - conversions_.data())] = true;
            tellProgress();
        }
        emitBetweenBlocks(from, world_.size(), nextPatch, write);
        reachSlotsUpTo(static_cast<std::int32_t>(slots_.size()) - 1);
        return HandOver::None;
    }

    // What all the splices together add to a value: the length changes of the converted blocks
    // that start before it, as signed 32-bit values (a value with the top bit set never moves).
    std::uint32_t relocated(std::uint32_t value) const {
        // The blocks are sorted by offset, so those that move `value` come first.
        const auto before = std::partition_point(blockBegins_.begin(), blockBegins_.end(), [value](std::uint64_t begin) {
                                return movesWithSplice(value, static_cast<std::uint32_t>(begin));
                            }) -
                            blockBegins_.begin();
        if (before == 0) return value;
        return value + static_cast<std::uint32_t>(prefixDelta_[static_cast<std::size_t>(before - 1)]);
    }

    // The words that the relocation writes, as patches of the unchanged world (they lie between
    // the converted blocks): the header with its offsets shifted, each slot's value moved by the
    // blocks in front of it, and each reachable record's block pointer moved alike. Returns the
    // relocated header.
    WorldHeader relocatedWords() {
        WorldHeader header = header_;
        if (conversions_.empty()) return header;
        header.shiftOffsets(totalDelta_);
        const auto add = [this](std::uint64_t offset, std::size_t length) {
            patches_.push_back({offset, length, patchBytes_.size()});
            patchBytes_.resize(patchBytes_.size() + length);
            return patchBytes_.data() + patches_.back().at;
        };
        header.store(std::span<std::uint8_t, kWorldHeaderBytes>(add(0, kWorldHeaderBytes), kWorldHeaderBytes));
        if (!slots_.empty()) {
            std::uint8_t* table = add(header_.tableOffset, 4 * slots_.size());
            for (std::size_t i = 0; i < slots_.size(); ++i) storeU32(table + 4 * i, relocated(slots_[i].entry.record));
        }
        // A record named by several slots gets one patch, with the value that each of them gives it.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
        for (const SlotPlan& slot : slots_)
            if (slot.entry.reachesRecord()) records.emplace_back(slot.entry.record, relocated(slot.entry.blockBase));
        std::sort(records.begin(), records.end());
        records.erase(std::unique(records.begin(), records.end(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; }),
                      records.end());
        for (const auto& [record, value] : records) storeU32(add(record, 4), value);
        std::sort(patches_.begin(), patches_.end(), [](const Patch& a, const Patch& b) { return a.offset < b.offset; });
        return header;
    }

    MemoryStream& worldStream_;
    std::span<const std::uint8_t> world_;  // the unchanged world, until the converted one replaces it
    const WorldHeader& header_;            // its header
    SectionMesh& mesh_;
    ProgressCursor& cursor_;

    std::int32_t slotsSkipped_ = 0;
    std::vector<SlotPlan> slots_;
    std::vector<BlockConversion> conversions_;  // in slot order
    std::vector<Interval> intervals_;       // written words and converted blocks, by offset
    std::vector<std::uint64_t> blockBegins_;  // the converted blocks, by offset
    std::vector<std::uint64_t> blockEnds_;
    std::int64_t totalDelta_ = 0;
    std::uint64_t totalGrowth_ = 0;
    std::vector<BlockConversion*> byBase_;   // the converted blocks by offset
    std::vector<std::int64_t> prefixDelta_;  // by offset: the change of length up to and including block k
    std::vector<Patch> patches_;             // the relocated words, by offset
    std::int32_t reached_ = 0;               // the slots whose progress is told
    std::vector<std::uint8_t> patchBytes_;
};

}  // namespace

OnePassResult convertWorldInOnePass(MemoryStream& worldStream, const WorldHeader& header, SectionMesh& mesh,
                                    ProgressCursor& cursor, SequenceSink* sink) {
    return OnePass(worldStream, header, mesh, cursor).run(sink);
}

}  // namespace bsp
