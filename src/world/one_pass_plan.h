#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "support/memory_stream.h"
#include "world/block_replacements.h"
#include "world/entry_lookup.h"
#include "world/ps2_geometry.h"
#include "world/section_mesh.h"
#include "world/world_conversion.h"
#include "world/world_format.h"

// The plan of the one-pass conversion (one_pass_conversion.h), made on the unchanged world: what
// the step-by-step scan will meet, whether the layout is one that the pass takes, the length of
// every block's PC form, where every piece of the converted world goes, and the words that the
// relocation writes. The pass then walks the blocks (one_pass_conversion.cpp).

namespace bsp {

// A slot as the scan will meet it, and the block it converts (at its first naming), or -1.
struct SlotPlan {
    EntryLookup entry;
    std::int32_t conversion = -1;
};

// A block that the scan converts, or replaces.
struct BlockConversion {
    std::int32_t slot = 0;        // where the scan converts it
    std::uint32_t base = 0;
    std::uint32_t oldLength = 0;  // stated size, rounded up to 16
    std::uint32_t newLength = 0;  // of its PC form, padded
    const BlockReplacement* replacement = nullptr;  // the block put in its place instead of its PC form
    bool ps2 = true;                          // a PS2 block (else a PC block that is replaced)
    std::size_t newBase = 0;      // its start in the converted world
};

class OnePassPlan {
public:
    OnePassPlan(const MemoryStream& worldStream, const WorldHeader& header, SectionMesh& mesh,
                const BlockReplacements* replacements)
        : worldStream_(worldStream), world_(worldStream.bytes()), header_(header), mesh_(mesh),
          replacements_(replacements) {}
    OnePassPlan(const OnePassPlan&) = delete;
    OnePassPlan& operator=(const OnePassPlan&) = delete;

    struct Verdict {
        HandOver handOver = HandOver::None;  // not None: the world is handed over, for this reason
        // A block's layout cannot be decoded: the blocks are to be gone through in slot order for
        // the first that fails. The plan stops there; only the slots and the blocks are known.
        bool blockFails = false;
    };
    // Plans the conversion, which `mesh` is used for. With neither a hand-over nor a failing
    // block, everything below is known.
    Verdict make();

    const std::vector<SlotPlan>& slots() const { return slots_; }
    std::int32_t slotsSkipped() const { return slotsSkipped_; }
    // The blocks that the scan converts, in slot order (the order in which it converts them) and
    // by offset (the order in which they lie).
    const std::vector<BlockConversion>& blocks() const { return conversions_; }
    const std::vector<const BlockConversion*>& blocksBySlot() const { return bySlot_; }
    const std::vector<const BlockConversion*>& blocksByOffset() const { return byBase_; }
    // The world's header after the conversion.
    const WorldHeader& relocatedHeader() const { return relocatedHeader_; }
    std::size_t convertedLength() const {
        return static_cast<std::size_t>(static_cast<std::int64_t>(world_.size()) + totalDelta_);
    }

    // Whether the report of `block`'s failure, met in the unchanged world, is the one the
    // step-by-step scan gives in its partly converted world: so when everything the block's decode
    // read lies within its own stated length, and no block converted before it lies behind it
    // (so that the world's end, too, has moved with it).
    bool reportsAlike(const BlockConversion& block, const Ps2Decode& decode) const;

    // The converted world's bytes between its blocks, handed out in order: the unchanged bytes
    // with the relocated words in place.
    class Stretches {
    public:
        explicit Stretches(const OnePassPlan& plan) : plan_(plan) {}
        // Those in front of `block` (the blocks taken in offset order), and steps over the block.
        template <typename Emit>
        void upTo(const BlockConversion& block, Emit emit) {
            between(block.base, emit);
            from_ = std::uint64_t{block.base} + block.oldLength;
        }
        // Those behind the last block.
        template <typename Emit>
        void toEnd(Emit emit) {
            between(plan_.world_.size(), emit);
        }

    private:
        template <typename Emit>
        void between(std::uint64_t to, Emit emit);

        const OnePassPlan& plan_;
        std::uint64_t from_ = 0;
        std::size_t nextPatch_ = 0;  // the first patch not yet written
    };

private:
    // Bytes that the relocation writes, at their offset in the unchanged world: the header, the
    // table's slots, an entry record's first word. They lie between the converted blocks.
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
    enum class Measure { Done, Failed, HandOver };

    HandOver planSlots();
    bool layoutIsSeparated();
    bool pointsInsideBlock(std::uint32_t value) const;
    bool markerIsUndisturbed(std::uint32_t pointer) const;
    Measure measureBlocks();
    bool valuesStayBelowSignedLimit() const;
    void placeBlocks();
    std::uint32_t relocated(std::uint32_t value) const;
    WorldHeader relocatedWords();

    const MemoryStream& worldStream_;
    std::span<const std::uint8_t> world_;  // the unchanged world
    const WorldHeader& header_;            // its header
    SectionMesh& mesh_;
    const BlockReplacements* replacements_;  // may be null

    std::int32_t slotsSkipped_ = 0;
    std::size_t replacementsTaken_ = 0;
    std::vector<SlotPlan> slots_;
    std::vector<BlockConversion> conversions_;  // in slot order
    std::vector<const BlockConversion*> bySlot_;
    std::vector<Interval> intervals_;         // written words and converted blocks, by offset
    std::vector<std::uint64_t> blockBegins_;  // the converted blocks, by offset
    std::vector<std::uint64_t> blockEnds_;
    std::int64_t totalDelta_ = 0;
    std::uint64_t totalGrowth_ = 0;
    std::vector<const BlockConversion*> byBase_;  // the converted blocks by offset
    std::vector<std::int64_t> prefixDelta_;       // by offset: the change of length up to and including block k
    std::vector<Patch> patches_;                  // the relocated words, by offset
    std::vector<std::uint8_t> patchBytes_;
    WorldHeader relocatedHeader_;
};

template <typename Emit>
void OnePassPlan::Stretches::between(std::uint64_t to, Emit emit) {
    const std::vector<Patch>& patches = plan_.patches_;
    const std::span<const std::uint8_t> world = plan_.world_;
    std::uint64_t from = from_;
    for (; nextPatch_ < patches.size() && patches[nextPatch_].offset < to; ++nextPatch_) {
        const Patch& patch = patches[nextPatch_];
        if (patch.offset < from || patch.offset + patch.length > to)
            throw std::logic_error("a relocated word overlaps a converted block");
        emit(world.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(patch.offset - from)));
        emit(std::span<const std::uint8_t>(plan_.patchBytes_).subspan(patch.at, patch.length));
        from = patch.offset + patch.length;
    }
    emit(world.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

}  // namespace bsp
