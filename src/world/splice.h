#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <vector>

#include "support/bounded_reader.h"
#include "support/memory_stream.h"
#include "world/world_format.h"

// Putting a PC block in the place of a PS2 block, and repairing the offsets that the change of
// length moves: word2, tableOffset and word4 of the header, every entry table slot, and the block
// pointer at the start of every entry record. Nothing else in the world is adjusted.

namespace bsp {

// The relocation shifts the table's offset with everything behind the block: a table in front of
// (or at) a converted block would then be looked for in the wrong place.
constexpr bool tableLiesBehind(const WorldHeader& header, std::uint32_t blockBase) {
    return header.tableOffset > blockBase;
}

// Fails with a BadWorld error unless the table lies behind the block; offsets are named as
// `reportedOffset` gives them.
void requireTableBehind(const WorldHeader& header, std::uint32_t blockBase, const ReportedOffset& reportedOffset);

// Fails with a BadBlock error, naming the block's stated length and the world's length, when the
// block [blockBase, blockBase + statedLength) runs past the end of the world.
void requireBlockInsideWorld(std::uint64_t worldSize, std::uint32_t blockBase, std::uint32_t statedLength,
                             const ReportedOffset& reportedOffset);

// Replaces bytes [blockBase, blockBase + oldLength) of the world, which must lie in it (see
// requireBlockInsideWorld), by `pcBlock` and returns sizeDelta = pcBlock length - oldLength.
std::int32_t spliceBlock(MemoryStream& worldStream, std::uint32_t blockBase, std::uint32_t oldLength,
                         MemoryStream pcBlock);

// Adds sizeDelta to word2, tableOffset and word4 (32-bit wrap-around) and writes the header back;
// then, slot by slot through the new tableOffset, shifts each slot value and each entry record's
// block pointer that is greater than blockBase (compared as signed 32-bit values, so a value with
// the top bit set never moves). Both are written back whether changed or not. A record that
// several slots name has its pointer adjusted once, at the first of those slots. The table lies in
// the world (readWorldHeader refuses a world whose table does not); a record that lies wholly or
// partly past the end of the world is skipped.
void relocateEntries(MemoryStream& worldStream, WorldHeader& header, std::uint32_t blockBase,
                     std::int32_t sizeDelta);

// The splices made so far, in order, so that an offset of the changed world can be named as the
// offset in the world as the user has it.
class SpliceHistory {
public:
    void add(std::uint32_t blockBase, std::uint32_t oldLength, std::uint32_t newLength) {
        splices_.push_back({blockBase, oldLength, newLength});
    }
    // The offset in the unchanged world of `offset` in the changed one; an offset inside a
    // block put in by a splice is named by the same distance into the block it replaced (at most
    // its end).
    std::uint64_t originalOffset(std::uint64_t offset) const;
    ReportedOffset reporter() const {
        return [this](std::uint64_t offset) { return originalOffset(offset); };
    }

private:
    struct Splice {
        std::uint32_t blockBase;
        std::uint32_t oldLength;
        std::uint32_t newLength;
    };
    std::vector<Splice> splices_;
};

// Whether `value`, an offset of the world, moves when the block at blockBase changes length.
constexpr bool movesWithSplice(std::uint32_t value, std::uint32_t blockBase) {
    return static_cast<std::int32_t>(value) > static_cast<std::int32_t>(blockBase);
}

}  // namespace bsp
