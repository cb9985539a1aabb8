#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "support/byte_buffer.h"

// Blocks that a conversion puts in place of geometry blocks of the world instead of what it would
// otherwise give there: a PS2 block is not converted but replaced, and a PC block, which the
// conversion leaves alone, is replaced too. The replacement is part of the conversion's one walk,
// so the offsets behind a replaced block move as they do behind a converted one.
//
// A replacement belongs to the block it replaces, whichever slots lead to it: the conversion puts
// it in place where the scan first meets that block, once. A replacement that the conversion does
// not put in place (no slot leads to its block, or the block met there is neither a PS2 nor a PC
// geometry block) fails the conversion; it is never left out silently.

namespace bsp {

// A PC block (padded to a multiple of 16 bytes) that takes the place of a block: its length, known
// before it is made, so that the conversion can lay out the world first, and what writes it. The
// conversion has it written when it reaches the block, into the place it goes (or a buffer that it
// reuses), so that no more than one replacement is held at a time. Writing it may fail (a
// ConvertError that says what is wrong, as it is); the conversion then fails with that error, as
// it is, and what it gave a sink is to be discarded.
struct BlockReplacement {
    std::uint32_t length = 0;
    // Writes the block's `length` bytes into `out`, which holds exactly that many.
    std::function<void(std::span<std::uint8_t> out)> write;
};

// The replacements by the offset of the block they replace in the world as it is given to the
// conversion.
using BlockReplacements = std::map<std::uint32_t, BlockReplacement>;

// A replacement whose bytes are made already.
BlockReplacement fixedReplacement(ByteBuffer block);

// The failure of a conversion that did not put the replacement of the block at `blockBase` in
// place because no entry slot led the scan to that block: a ConvertError of kind InvalidGltf (the
// replacements come from an edited glTF file) that names the block.
[[noreturn]] void failReplacementNotMet(std::uint32_t blockBase);

// The bytes that a replacement takes the place of, for the block at `blockBase` of `world`: a PS2
// block's stated size rounded up to 16; a PC block's stated length rounded up to 16 as the writer
// pads it (at most up to the world's end). Nothing when the block is of neither form.
std::optional<std::uint32_t> replacedExtent(std::span<const std::uint8_t> world, std::uint32_t blockBase);

}  // namespace bsp
