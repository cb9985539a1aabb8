#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <cstdint>

// Vertex arithmetic of the converter, bit-exact on every compiler and processor.
//
// The game's tools computed texture coordinates and positions in x87 extended precision (a 64-bit
// significand, round to nearest even at every step) and stored the result as an f32. These
// functions reproduce those results with integer arithmetic only: operands and results are IEEE-754
// single-precision bit patterns, and no hardware floating-point operation is involved.
//
// Faults: an operand that is a signalling NaN, infinity times zero and infinity minus infinity
// throw ConvertError(ErrorKind::InvalidOperation); an f32 result whose rounded magnitude exceeds the
// largest finite f32 throws ConvertError(ErrorKind::Overflow). Quiet NaNs (payload kept) and
// infinities that raise no fault pass through.

namespace bsp {

// round_f32(round_64(round_64(byte / 255) * scale))
std::uint32_t scaledTextureCoordinate(std::uint8_t byte, std::uint32_t scaleBits);

// round_f32(round_64((q / 32768) * scale + offset)); the quotient and the product are exact.
std::uint32_t dequantisedPosition(std::int16_t q, std::uint32_t scaleBits, std::uint32_t offsetBits);

}  // namespace bsp
