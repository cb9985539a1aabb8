#include "world/one_pass_plan.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "support/byte_order.h"
#include "support/errors.h"
#include "world/pc_geometry.h"
#include "world/splice.h"

namespace bsp {
namespace {

constexpr std::uint64_t kSignedLimit = std::uint64_t{1} << 31;
constexpr std::uint32_t kMarkerBytes = 4;
constexpr std::uint32_t kMinimumBlockBytes = kBlockMarkerOffset + kMarkerBytes;

}  // namespace

OnePassPlan::Verdict OnePassPlan::make() {
    if (const HandOver reason = planSlots(); reason != HandOver::None) return {reason};
    for (const BlockConversion& block : conversions_) bySlot_.push_back(&block);
    if (!layoutIsSeparated()) return {HandOver::LayoutOverlaps};
    switch (measureBlocks()) {
        case Measure::HandOver: return {HandOver::DecodeReadsPastBlock};
        case Measure::Failed:
            // Earlier blocks could change what later slots read.
            if (!valuesStayBelowSignedLimit()) return {HandOver::ValuePassesSignedLimit};
            return {HandOver::None, true};
        case Measure::Done: break;
    }
    if (!valuesStayBelowSignedLimit()) return {HandOver::ValuePassesSignedLimit};
    placeBlocks();
    relocatedHeader_ = relocatedWords();
    return {};
}

// What the scan will meet, read from the unchanged world.
HandOver OnePassPlan::planSlots() {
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
        const std::uint32_t base = slot.entry.blockBase;
        const BlockReplacement* replacement = nullptr;
        if (replacements_ != nullptr)
            if (const auto found = replacements_->find(base); found != replacements_->end()) replacement = &found->second;
        if (slot.entry.marker != kPs2BlockMarker && replacement == nullptr) continue;
        const auto [it, fresh] = conversionOfBase.try_emplace(base, static_cast<std::int32_t>(conversions_.size()));
        if (!fresh) continue;  // converted at an earlier slot: the scan then finds the PC form
        slot.conversion = it->second;
        BlockConversion conversion;
        conversion.slot = i;
        conversion.base = base;
        conversion.replacement = replacement;
        conversion.ps2 = slot.entry.marker == kPs2BlockMarker;
        if (replacement != nullptr) {
            // The step-by-step scan reports a replacement that it cannot put in place.
            const std::optional<std::uint32_t> extent = replacedExtent(world_, base);
            if (!extent) return HandOver::ReplacementNotTaken;
            ++replacementsTaken_;
            conversion.oldLength = *extent;
        } else {
            conversion.oldLength = ps2BlockLength(loadU16(world_.data() + base + kPs2BlockSizeOffset));
        }
        // The step-by-step scan refuses a table in front of the block, or a block that runs
        // past the end of the world; it reports them.
        if (!tableLiesBehind(header_, base)) return HandOver::TableInFrontOfBlock;
        if (base < kWorldHeaderBytes || conversion.oldLength < kMinimumBlockBytes ||
            std::uint64_t{base} + conversion.oldLength > world_.size())
            return HandOver::BlockOutsideWorld;
        conversions_.push_back(conversion);
    }
    // A replacement whose block no slot leads to: the step-by-step scan reports it, after every
    // block before it.
    if (replacements_ != nullptr && replacementsTaken_ != replacements_->size()) return HandOver::ReplacementNotTaken;
    return HandOver::None;
}

// The words that the relocation writes and the converted blocks must be apart, and what the
// scan reads must not be changed under it.
bool OnePassPlan::layoutIsSeparated() {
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
bool OnePassPlan::pointsInsideBlock(std::uint32_t value) const {
    const auto after = std::upper_bound(blockBegins_.begin(), blockBegins_.end(), value);
    if (after == blockBegins_.begin()) return false;
    const auto k = static_cast<std::size_t>(after - blockBegins_.begin()) - 1;
    return blockBegins_[k] != value && value < blockEnds_[k];
}

// The marker behind `pointer` overlaps no written word, and no converted block unless it is
// that block's own marker.
bool OnePassPlan::markerIsUndisturbed(std::uint32_t pointer) const {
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

// The length of every block's PC form, from the blocks' layout alone (or of its replacement), in
// slot order up to the first block that cannot be decoded.
OnePassPlan::Measure OnePassPlan::measureBlocks() {
    for (BlockConversion& block : conversions_) {
        if (block.replacement != nullptr) {
            block.newLength = block.replacement->length;
        } else {
            Ps2Decode decode;
            decode.layoutOnly = true;
            try {
                readPs2Geometry(worldStream_, block.base, mesh_, decode);
            } catch (const ConvertError&) {
                return Measure::Failed;
            }
            if (decode.furthestRead > std::uint64_t{block.base} + block.oldLength) return Measure::HandOver;
            block.newLength = pcBlockLength(mesh_);
        }
        totalDelta_ += std::int64_t{block.newLength} - block.oldLength;
        if (block.newLength > block.oldLength) totalGrowth_ += block.newLength - block.oldLength;
    }
    return Measure::Done;
}

bool OnePassPlan::reportsAlike(const BlockConversion& block, const Ps2Decode& decode) const {
    if (decode.furthestRead > std::uint64_t{block.base} + block.oldLength) return false;
    for (const BlockConversion* before = conversions_.data(); before != &block; ++before)
        if (before->base > block.base) return false;
    return true;
}

// Values that pass 2^31 while being shifted stop moving in the step-by-step scan (they turn
// negative); such worlds are left to it.
bool OnePassPlan::valuesStayBelowSignedLimit() const {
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
void OnePassPlan::placeBlocks() {
    std::vector<BlockConversion*> byBase;
    for (BlockConversion& c : conversions_) byBase.push_back(&c);
    std::sort(byBase.begin(), byBase.end(), [](auto* a, auto* b) { return a->base < b->base; });
    std::int64_t running = 0;
    for (BlockConversion* c : byBase) {
        c->newBase = static_cast<std::size_t>(c->base + running);
        running += std::int64_t{c->newLength} - c->oldLength;
        prefixDelta_.push_back(running);
    }
    byBase_.assign(byBase.begin(), byBase.end());
}

// What all the splices together add to a value: the length changes of the converted blocks
// that start before it, as signed 32-bit values (a value with the top bit set never moves).
std::uint32_t OnePassPlan::relocated(std::uint32_t value) const {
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
WorldHeader OnePassPlan::relocatedWords() {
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

}  // namespace bsp
