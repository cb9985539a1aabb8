#pragma once

#include <cstdint>

#include "support/memory_stream.h"
#include "world/world_format.h"

// Putting a PC block in the place of a PS2 block, and repairing the offsets that the change of
// length moves: word2, tableOffset and word4 of the header, every entry table slot, and the block
// pointer at the start of every entry record. Nothing else in the world is adjusted.

namespace bsp {

// Replaces bytes [blockBase, blockBase + oldLength) of the world by `pcBlock` and returns
// sizeDelta = pcBlock length - oldLength. Fails with "Stream read error" when the old block
// reaches past the end of the world.
std::int32_t spliceBlock(MemoryStream& worldStream, std::uint32_t blockBase, std::uint32_t oldLength,
                         MemoryStream pcBlock);

// Adds sizeDelta to word2, tableOffset and word4 (32-bit wrap-around) and writes the header back;
// then, slot by slot through the new tableOffset, shifts each slot value and each entry record's
// block pointer that is greater than blockBase (compared as signed 32-bit values, so a value with
// the top bit set never moves). Both are written back whether changed or not. A record that
// several slots name has its pointer adjusted once, at the first of those slots. A slot or record
// that lies wholly or partly past the end of the world is skipped.
void relocateEntries(MemoryStream& worldStream, WorldHeader& header, std::uint32_t blockBase,
                     std::int32_t sizeDelta);

// Whether `value`, an offset of the world, moves when the block at blockBase changes length.
constexpr bool movesWithSplice(std::uint32_t value, std::uint32_t blockBase) {
    return static_cast<std::int32_t>(value) > static_cast<std::int32_t>(blockBase);
}

}  // namespace bsp
