#include "world/one_pass_conversion.h"

#include <algorithm>
#include <cstring>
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

struct Interval {
    std::uint64_t begin;
    std::uint64_t end;
    std::int32_t conversion;  // the converted block it is, or -1 for a word the relocation writes
};

class OnePass {
public:
    OnePass(MemoryStream& worldStream, const WorldHeader& header, SectionMesh& mesh, ProgressCursor& cursor)
        : worldStream_(worldStream), world_(worldStream.bytes()), header_(header), mesh_(mesh), cursor_(cursor) {}

    OnePassResult run() {
        if (const HandOver reason = plan(); reason != HandOver::None) return {reason, {}};
        if (!layoutIsSeparated()) return {HandOver::LayoutOverlaps, {}};
        switch (measureBlocks()) {
            case Measure::HandOver: return {HandOver::DecodeReadsPastBlock, {}};
            case Measure::Failed: return {reportFirstFailure(), {}};
            case Measure::Done: break;
        }
        if (!valuesStayBelowSignedLimit()) return {HandOver::ValuePassesSignedLimit, {}};
        placeBlocks();
        ByteBuffer converted;
        if (const HandOver reason = convertBlocks(converted); reason != HandOver::None) return {reason, {}};
        worldStream_.buffer() = std::move(converted);  // the unchanged world is released here
        OnePassResult onePass;
        WorldConversion& result = onePass.conversion;
        result.header = header_;
        result.blocksConverted = static_cast<std::int32_t>(conversions_.size());
        result.slotsSkipped = slotsSkipped_;
        relocate(result.header);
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

    // Lays out the converted world in a new buffer: the bytes between blocks copied, each block
    // decoded and encoded in slot order straight into its place, progress printed on the way.
    HandOver convertBlocks(ByteBuffer& converted) {
        converted.resizeUninitialized(static_cast<std::size_t>(static_cast<std::int64_t>(world_.size()) + totalDelta_));
        std::size_t from = 0;
        std::int64_t shift = 0;
        for (const BlockConversion* block : byBase_) {
            std::memcpy(converted.data() + static_cast<std::int64_t>(from) + shift, world_.data() + from, block->base - from);
            from = std::size_t{block->base} + block->oldLength;
            shift += std::int64_t{block->newLength} - block->oldLength;
        }
        std::memcpy(converted.data() + static_cast<std::int64_t>(from) + shift, world_.data() + from, world_.size() - from);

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

    void relocate(WorldHeader& header) const {
        if (conversions_.empty()) return;
        header.shiftOffsets(totalDelta_);
        std::span<std::uint8_t> world = worldStream_.bytes();
        header.store(world.first<kWorldHeaderBytes>());
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const SlotPlan& slot = slots_[i];
            const std::uint32_t record = relocated(slot.entry.record);
            storeU32(world.data() + header.slotOffset(static_cast<std::int64_t>(i)), record);
            // A record named by several slots gets the same value each time.
            if (slot.entry.reachesRecord()) storeU32(world.data() + record, relocated(slot.entry.blockBase));
        }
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
};

}  // namespace

OnePassResult convertWorldInOnePass(MemoryStream& worldStream, const WorldHeader& header, SectionMesh& mesh,
                                    ProgressCursor& cursor) {
    return OnePass(worldStream, header, mesh, cursor).run();
}

}  // namespace bsp
