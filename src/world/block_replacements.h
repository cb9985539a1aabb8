#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "support/byte_buffer.h"

// Blocks that a conversion puts in place of geometry blocks of the world instead of what it would
// otherwise give there: a PS2 block is not converted but replaced, and a PC block, which the
// conversion leaves alone, is replaced too. The replacement is part of the conversion's one walk,
// so the offsets behind a replaced block move as they do behind a converted one.

namespace bsp {

// The PC blocks (padded to a multiple of 16 bytes), by the entry slot at which the scan meets the
// block they replace first.
using BlockReplacements = std::map<std::int32_t, ByteBuffer>;

// The bytes that a replacement takes the place of, for the block at `blockBase` of `world`: a PS2
// block's stated size rounded up to 16; a PC block's stated length rounded up to 16 as the writer
// pads it (at most up to the world's end). Nothing when the block is of neither form.
std::optional<std::uint32_t> replacedExtent(std::span<const std::uint8_t> world, std::uint32_t blockBase);

}  // namespace bsp
