#include "world/one_pass_conversion.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "support/byte_order.h"
#include "support/errors.h"
#include "world/pc_geometry.h"
#include "world/ps2_geometry.h"
#include "world/splice.h"
#include "world/world_scan.h"

namespace bsp {
namespace {

constexpr std::uint64_t kSignedLimit = std::uint64_t{1} << 31;
constexpr std::uint32_t kMarkerBytes = 4;
constexpr std::uint32_t kMinimumBlockBytes = kBlockMarkerOffset + kMarkerBytes;

struct SlotPlan {
    std::uint32_t record = 0;       // the slot's value
    bool recordInside = false;      // its first word lies wholly in the world
    std::uint32_t blockPointer = 0; // that word
    bool markerInside = false;      // the marker behind the pointer lies wholly in the world
    std::int32_t conversion = -1;   // the block this slot converts (its first naming), or -1
};

struct BlockConversion {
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
    OnePass(MemoryStream& worldStream, WorldHeader& header, Console& console, SectionMesh& mesh)
        : worldStream_(worldStream), world_(worldStream.bytes()), header_(header), console_(console), mesh_(mesh) {}

    OnePassOutcome run(std::int32_t& slotsPrinted) {
        slotsPrinted = 0;
        if (!plan() || !layoutIsSeparated() || !measureBlocks() || !valuesStayBelowSignedLimit())
            return OnePassOutcome::HandedOver;
        placeBlocks();
        ByteBuffer converted;
        if (!convertBlocks(converted, slotsPrinted)) return OnePassOutcome::HandedOver;
        worldStream_.buffer() = std::move(converted);  // the unchanged world is released here
        relocate();
        return OnePassOutcome::Converted;
    }

private:
    // What the scan will meet, read from the unchanged world.
    bool plan() {
        if (world_.size() >= kSignedLimit) return false;
        const std::int32_t entryCount = header_.entryCount;
        if (entryCount <= 0) return true;
        const std::uint64_t tableOffset = header_.tableOffset;
        std::uint64_t slotsInside = 0;
        if (tableOffset <= world_.size()) slotsInside = (world_.size() - tableOffset) / kTableSlotBytes;
        slotsInside_ = static_cast<std::int32_t>(std::min<std::uint64_t>(slotsInside, static_cast<std::uint64_t>(entryCount)));
        // The scan ends at the first slot that starts at or past the end of the world.
        std::uint64_t slotsBeforeEnd = 0;
        if (tableOffset < world_.size()) slotsBeforeEnd = (world_.size() - tableOffset + kTableSlotBytes - 1) / kTableSlotBytes;
        slotsScanned_ = static_cast<std::int32_t>(std::min<std::uint64_t>(slotsBeforeEnd, static_cast<std::uint64_t>(entryCount)));

        slots_.resize(static_cast<std::size_t>(slotsInside_));
        std::unordered_map<std::uint32_t, std::int32_t> conversionOfBase;
        for (std::int32_t i = 0; i < slotsInside_; ++i) {
            SlotPlan& slot = slots_[static_cast<std::size_t>(i)];
            slot.record = loadU32(world_.data() + header_.slotOffset(i));
            const auto pointer = u32Inside(world_, slot.record);
            if (!pointer) continue;
            slot.recordInside = true;
            slot.blockPointer = *pointer;
            const auto marker = u32Inside(world_, std::uint64_t{*pointer} + kBlockMarkerOffset);
            if (!marker) continue;
            slot.markerInside = true;
            if (*marker != kPs2BlockMarker) continue;
            const auto [it, fresh] = conversionOfBase.try_emplace(*pointer, static_cast<std::int32_t>(conversions_.size()));
            if (!fresh) continue;  // converted at an earlier slot: the scan then finds the PC form
            slot.conversion = it->second;
            BlockConversion conversion;
            conversion.base = *pointer;
            conversion.oldLength = (std::uint32_t{loadU16(world_.data() + *pointer + 0x10)} + 15u) / 16u * 16u;
            // The step-by-step scan refuses a table in front of the block, or fails its splice.
            if (header_.tableOffset <= conversion.base || conversion.base < kWorldHeaderBytes ||
                conversion.oldLength < kMinimumBlockBytes ||
                std::uint64_t{conversion.base} + conversion.oldLength > world_.size())
                return false;
            conversions_.push_back(conversion);
        }
        return true;
    }

    // The words that the relocation writes and the converted blocks must be apart, and what the
    // scan reads must not be changed under it.
    bool layoutIsSeparated() {
        if (conversions_.empty()) return true;
        intervals_.push_back({0, kWorldHeaderBytes, -1});
        if (slotsInside_ > 0)
            intervals_.push_back({header_.tableOffset, header_.slotOffset(slotsInside_), -1});
        std::vector<std::uint32_t> records;
        for (const SlotPlan& slot : slots_)
            if (slot.recordInside) records.push_back(slot.record);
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
            if (pointsInsideBlock(slot.record)) return false;
            if (!slot.recordInside) continue;
            if (pointsInsideBlock(slot.blockPointer)) return false;
            if (slot.markerInside && !markerIsUndisturbed(slot.blockPointer)) return false;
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

    // The length of every block's PC form, from the blocks' layout alone. A block that cannot be
    // converted is left to the step-by-step scan, which reports it in its place.
    bool measureBlocks() {
        for (BlockConversion& block : conversions_) {
            try {
                const std::uint64_t readEnd = readPs2Geometry(worldStream_, block.base, mesh_, true);
                if (readEnd > std::uint64_t{block.base} + block.oldLength) return false;
            } catch (const ConvertError&) {
                return false;
            }
            block.newLength = pcBlockLength(mesh_);
            totalDelta_ += std::int64_t{block.newLength} - block.oldLength;
            if (block.newLength > block.oldLength) totalGrowth_ += block.newLength - block.oldLength;
        }
        return true;
    }

    // Values that pass 2^31 while being shifted stop moving in the step-by-step scan (they turn
    // negative); such worlds are left to it.
    bool valuesStayBelowSignedLimit() const {
        if (static_cast<std::int64_t>(world_.size()) + totalDelta_ >= static_cast<std::int64_t>(kSignedLimit))
            return false;
        auto fits = [this](std::uint32_t v) { return v >= kSignedLimit || v + totalGrowth_ < kSignedLimit; };
        for (const SlotPlan& slot : slots_) {
            if (!fits(slot.record)) return false;
            if (slot.recordInside && !fits(slot.blockPointer)) return false;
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
    bool convertBlocks(ByteBuffer& converted, std::int32_t& slotsPrinted) {
        converted.resizeUninitialized(static_cast<std::size_t>(static_cast<std::int64_t>(world_.size()) + totalDelta_));
        std::size_t from = 0;
        std::int64_t shift = 0;
        for (const BlockConversion* block : byBase_) {
            std::memcpy(converted.data() + static_cast<std::int64_t>(from) + shift, world_.data() + from, block->base - from);
            from = std::size_t{block->base} + block->oldLength;
            shift += std::int64_t{block->newLength} - block->oldLength;
        }
        std::memcpy(converted.data() + static_cast<std::int64_t>(from) + shift, world_.data() + from, world_.size() - from);

        const std::int32_t entryCount = header_.entryCount;
        for (std::int32_t i = 0; i < slotsScanned_; ++i) {
            if (auto text = progressText(i, entryCount)) console_.writeText(*text);
            slotsPrinted = i + 1;
            if (i >= slotsInside_) continue;
            const std::int32_t k = slots_[static_cast<std::size_t>(i)].conversion;
            if (k < 0) continue;
            const BlockConversion& block = conversions_[static_cast<std::size_t>(k)];
            try {
                readPs2Geometry(worldStream_, block.base, mesh_);
                if (pcBlockLength(mesh_) != block.newLength) return false;
                writePcGeometryInto(mesh_, converted.data() + block.newBase);
            } catch (const ConvertError&) {
                return false;  // the step-by-step scan reports it, with its place
            }
        }
        return true;
    }

    // What all the splices together add to a value: the length changes of the converted blocks
    // that start before it, as signed 32-bit values (a value with the top bit set never moves).
    std::uint32_t relocated(std::uint32_t value) const {
        if (static_cast<std::int32_t>(value) < 0) return value;
        const auto before = std::lower_bound(blockBegins_.begin(), blockBegins_.end(), value) - blockBegins_.begin();
        if (before == 0) return value;
        return value + static_cast<std::uint32_t>(prefixDelta_[static_cast<std::size_t>(before - 1)]);
    }

    void relocate() {
        if (conversions_.empty()) return;
        header_.shiftOffsets(totalDelta_);
        std::span<std::uint8_t> world = worldStream_.bytes();
        header_.store(world.first<kWorldHeaderBytes>());
        for (std::int32_t i = 0; i < slotsInside_; ++i) {
            const SlotPlan& slot = slots_[static_cast<std::size_t>(i)];
            const std::uint32_t record = relocated(slot.record);
            storeU32(world.data() + header_.slotOffset(i), record);
            // A record named by several slots gets the same value each time.
            if (slot.recordInside) storeU32(world.data() + record, relocated(slot.blockPointer));
        }
    }

    MemoryStream& worldStream_;
    std::span<const std::uint8_t> world_;  // the unchanged world, until the converted one replaces it
    WorldHeader& header_;
    Console& console_;
    SectionMesh& mesh_;

    std::int32_t slotsInside_ = 0;   // slots lying wholly in the world
    std::int32_t slotsScanned_ = 0;  // slots starting before its end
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

OnePassOutcome convertWorldInOnePass(MemoryStream& worldStream, WorldHeader& header, Console& console,
                                     SectionMesh& mesh, std::int32_t& slotsPrinted) {
    return OnePass(worldStream, header, console, mesh).run(slotsPrinted);
}

}  // namespace bsp
