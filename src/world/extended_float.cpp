#include "world/extended_float.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "support/errors.h"

// Everything here is integer arithmetic on bit patterns. A value of the extended format is kept as
// a sign, a binary exponent and a 64-bit significand whose top bit is set; the exponent is a plain
// int, far wider than anything these two formulas can produce, so the intermediate steps never
// overflow or underflow. Each step rounds to a 64-bit significand, to nearest with ties to even,
// and the final store rounds once more, to f32 (subnormals included).

namespace bsp {
namespace {

constexpr std::uint32_t kSignBit = 0x80000000u;
constexpr std::uint32_t kExponentMask = 0x7F800000u;
constexpr std::uint32_t kFractionMask = 0x007FFFFFu;
constexpr std::uint32_t kQuietBit = 0x00400000u;
constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

enum class Kind { Zero, Finite, Infinity, NaN };

// One operand or intermediate result.
//   Finite: magnitude = significand * 2^(exponent - 63), with bit 63 of the significand set.
//   NaN: nanBits is the f32 pattern it came from; a NaN is only ever an operand passed through,
//   and storing it back as f32 gives the same bits.
struct Extended {
    Kind kind = Kind::Zero;
    bool negative = false;
    int exponent = 0;
    std::uint64_t significand = 0;
    std::uint32_t nanBits = 0;
};

constexpr Extended makeZero(bool negative) {
    Extended z;
    z.negative = negative;
    return z;
}

constexpr Extended makeInfinity(bool negative) {
    Extended v;
    v.kind = Kind::Infinity;
    v.negative = negative;
    return v;
}

constexpr bool isNaN(std::uint32_t bits) {
    return (bits & kExponentMask) == kExponentMask && (bits & kFractionMask) != 0;
}

constexpr bool isSignallingNaN(std::uint32_t bits) {
    return isNaN(bits) && (bits & kQuietBit) == 0;
}

Extended decodeF32(std::uint32_t bits) {
    Extended v;
    v.negative = (bits & kSignBit) != 0;
    const std::uint32_t biased = (bits & kExponentMask) >> 23;
    const std::uint32_t fraction = bits & kFractionMask;
    if (biased == 0xFF) {
        v.kind = fraction == 0 ? Kind::Infinity : Kind::NaN;
        v.nanBits = bits;
        return v;
    }
    if (biased == 0) {
        if (fraction == 0) return v;  // signed zero
        // Subnormal: fraction * 2^-149, an exact value like any other.
        const int shift = std::countl_zero(std::uint64_t{fraction});
        v.kind = Kind::Finite;
        v.significand = std::uint64_t{fraction} << shift;
        v.exponent = -149 + (63 - shift);
        return v;
    }
    v.kind = Kind::Finite;
    v.significand = (std::uint64_t{fraction} | 0x00800000u) << 40;
    v.exponent = static_cast<int>(biased) - 127;
    return v;
}

// An unsigned 128-bit integer as two halves.
struct U128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

// Full 64x64 -> 128 product from 32-bit pieces.
U128 multiply64(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t aLo = a & 0xFFFFFFFFu;
    const std::uint64_t aHi = a >> 32;
    const std::uint64_t bLo = b & 0xFFFFFFFFu;
    const std::uint64_t bHi = b >> 32;

    const std::uint64_t ll = aLo * bLo;
    const std::uint64_t lh = aLo * bHi;
    const std::uint64_t hl = aHi * bLo;
    const std::uint64_t hh = aHi * bHi;

    // Middle column: the three terms sum to less than 3 * 2^32, no overflow.
    const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    U128 r;
    r.lo = (middle << 32) | (ll & 0xFFFFFFFFu);
    r.hi = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
    return r;
}

U128 shiftLeft(U128 v, int n) {  // 0 <= n < 128
    if (n == 0) return v;
    if (n >= 64) return U128{v.lo << (n - 64), 0};
    return U128{(v.hi << n) | (v.lo >> (64 - n)), v.lo << n};
}

// Shifts right by n >= 0; any 1 bits shifted out are ORed into bit 0 ("sticky"), so that a later
// rounding well above bit 0 still sees that the value was not exact.
U128 shiftRightSticky(U128 v, int n) {
    if (n == 0) return v;
    if (n >= 128) return U128{0, (v.hi | v.lo) != 0 ? 1u : 0u};
    U128 r;
    std::uint64_t lost = 0;
    if (n >= 64) {
        const int m = n - 64;
        r.lo = m == 0 ? v.hi : v.hi >> m;
        lost = v.lo | (m == 0 ? 0 : v.hi << (64 - m));
    } else {
        r.hi = v.hi >> n;
        r.lo = (v.lo >> n) | (v.hi << (64 - n));
        lost = v.lo << (64 - n);
    }
    if (lost != 0) r.lo |= 1;
    return r;
}

U128 add128(U128 a, U128 b) {
    U128 r;
    r.lo = a.lo + b.lo;
    r.hi = a.hi + b.hi + (r.lo < a.lo ? 1u : 0u);
    return r;
}

U128 subtract128(U128 a, U128 b) {  // requires a >= b
    U128 r;
    r.lo = a.lo - b.lo;
    r.hi = a.hi - b.hi - (a.lo < b.lo ? 1u : 0u);
    return r;
}

// Rounds the non-zero magnitude v * 2^scale to a 64-bit significand, to nearest, ties to even.
Extended roundTo64(bool negative, U128 v, int scale) {
    const int leading = v.hi != 0 ? std::countl_zero(v.hi) : 64 + std::countl_zero(v.lo);
    v = shiftLeft(v, leading);
    // Now bit 127 is set: magnitude = v.hi * 2^(scale - leading + 64) plus the part in v.lo.
    Extended r;
    r.kind = Kind::Finite;
    r.negative = negative;
    r.exponent = scale - leading + 127;
    r.significand = v.hi;
    const bool roundBit = (v.lo & kTopBit) != 0;
    const bool sticky = (v.lo << 1) != 0;
    if (roundBit && (sticky || (r.significand & 1) != 0)) {
        ++r.significand;
        if (r.significand == 0) {  // carried out of the top: 1.111...1 became 10.000...0
            r.significand = kTopBit;
            ++r.exponent;
        }
    }
    return r;
}

// The store to f32: round to nearest even at 24 bits, or at the subnormal's precision below
// 2^-126. A finite value whose rounded magnitude exceeds the largest finite f32 is an overflow.
std::uint32_t storeF32(const Extended& v, const char* what) {
    const std::uint32_t sign = v.negative ? kSignBit : 0u;
    switch (v.kind) {
        case Kind::Zero: return sign;
        case Kind::Infinity: return sign | kExponentMask;
        case Kind::NaN: return v.nanBits;
        case Kind::Finite: break;
    }

    // Keep 24 bits for a normal result; below 2^-126 the quantum stays 2^-149.
    const int extra = v.exponent < -126 ? -126 - v.exponent : 0;
    const int shift = 40 + extra;  // bits of the significand that fall below the quantum
    std::uint64_t kept = 0;
    bool roundBit = false;
    bool sticky = false;
    if (shift < 64) {
        kept = v.significand >> shift;
        roundBit = ((v.significand >> (shift - 1)) & 1) != 0;
        sticky = (v.significand & ((std::uint64_t{1} << (shift - 1)) - 1)) != 0;
    } else if (shift == 64) {
        roundBit = true;  // bit 63 is always set
        sticky = (v.significand << 1) != 0;
    } else {
        sticky = true;  // the whole value lies below half the smallest subnormal
    }
    if (roundBit && (sticky || (kept & 1) != 0)) ++kept;

    if (extra > 0) {
        // Subnormal (kept < 2^23) or rounded up to the smallest normal (kept == 2^23, which
        // lands in the exponent field as 1). Zero when everything rounded away.
        return sign | static_cast<std::uint32_t>(kept);
    }
    int exponent = v.exponent;
    if (kept == (std::uint64_t{1} << 24)) {  // rounded up into the next binade
        kept >>= 1;
        ++exponent;
    }
    if (exponent > 127) {
        throw ConvertError(ErrorKind::Overflow, std::string(what) + " does not fit an f32");
    }
    return sign | (static_cast<std::uint32_t>(exponent + 127) << 23) |
           (static_cast<std::uint32_t>(kept) & kFractionMask);
}

// byte / 255 rounded to a 64-bit significand, for every byte.
struct Quotient {
    int exponent;
    std::uint64_t significand;  // 0 for byte 0
};

constexpr std::array<Quotient, 256> makeQuotients() {
    std::array<Quotient, 256> table{};
    table[0] = Quotient{0, 0};
    table[255] = Quotient{0, kTopBit};
    for (unsigned byte = 1; byte < 255; ++byte) {
        // Long division, one binary digit after the point at a time; the first 1 comes within
        // 8 digits. The expansion never ends (it repeats the byte every 8 digits), so there is
        // never a tie and the remainder is never zero.
        unsigned remainder = byte;
        int position = 0;
        int exponent = 0;
        std::uint64_t significand = 0;
        int taken = 0;
        bool roundBit = false;
        while (taken <= 64) {
            remainder *= 2;
            ++position;
            const bool digit = remainder >= 255;
            if (digit) remainder -= 255;
            if (taken == 0 && !digit) continue;
            if (taken == 0) exponent = -position;
            if (taken < 64) {
                significand = (significand << 1) | (digit ? 1u : 0u);
            } else {
                roundBit = digit;
            }
            ++taken;
        }
        const bool sticky = remainder != 0;
        if (roundBit && (sticky || (significand & 1) != 0)) ++significand;  // no carry-out here
        table[byte] = Quotient{exponent, significand};
    }
    return table;
}

constexpr std::array<Quotient, 256> kQuotients = makeQuotients();

// The addition step of the position formula, with the x87 rules for special operands.
Extended addExtended(const Extended& a, const Extended& b) {
    if (a.kind == Kind::NaN || b.kind == Kind::NaN) {
        if (b.kind != Kind::NaN) return a;
        if (a.kind != Kind::NaN) return b;
        // Two quiet NaNs: the x87 keeps the one with the larger significand. With equal
        // significands it keeps the positive one, whichever operand that is (checked on
        // hardware: +qNaN + -qNaN and -qNaN + +qNaN both give +qNaN).
        const std::uint32_t fa = a.nanBits & kFractionMask;
        const std::uint32_t fb = b.nanBits & kFractionMask;
        if (fa != fb) return fa > fb ? a : b;
        return a.negative ? b : a;
    }
    if (a.kind == Kind::Infinity || b.kind == Kind::Infinity) {
        if (a.kind == Kind::Infinity && b.kind == Kind::Infinity && a.negative != b.negative) {
            throw ConvertError(ErrorKind::InvalidOperation,
                               "infinite scaled position plus an infinite offset of the other sign");
        }
        return a.kind == Kind::Infinity ? a : b;
    }
    if (a.kind == Kind::Zero && b.kind == Kind::Zero) {
        return makeZero(a.negative && b.negative);  // (-0) + (-0) = -0, otherwise +0
    }
    if (a.kind == Kind::Zero) return b;
    if (b.kind == Kind::Zero) return a;

    // Both finite and non-zero. Order by magnitude, then align the smaller to the larger.
    const bool aLarger = a.exponent > b.exponent ||
                         (a.exponent == b.exponent && a.significand >= b.significand);
    const Extended& big = aLarger ? a : b;
    const Extended& small = aLarger ? b : a;
    // Both significands are placed at bits 125..62: one bit of headroom for a carry and 62 guard
    // bits below. A shifted-out tail of the smaller operand survives as a sticky bit 0, which is
    // enough for rounding at bit 61 or above, even after a one-bit cancellation.
    const U128 bigBits = shiftLeft(U128{0, big.significand}, 62);
    const U128 smallBits =
        shiftRightSticky(shiftLeft(U128{0, small.significand}, 62), big.exponent - small.exponent);
    const int scale = big.exponent - 63 - 62;
    if (a.negative == b.negative) {
        return roundTo64(big.negative, add128(bigBits, smallBits), scale);
    }
    const U128 difference = subtract128(bigBits, smallBits);
    if (difference.hi == 0 && difference.lo == 0) return makeZero(false);  // x + (-x) = +0
    return roundTo64(big.negative, difference, scale);
}

}  // namespace

std::uint32_t scaledTextureCoordinate(std::uint8_t byte, std::uint32_t scaleBits) {
    if (isSignallingNaN(scaleBits)) {
        throw ConvertError(ErrorKind::InvalidOperation, "signalling NaN texture scale");
    }
    const Extended scale = decodeF32(scaleBits);
    Extended product;
    switch (scale.kind) {
        case Kind::NaN:
            product = scale;  // NaN times anything, 0 included, is that NaN
            break;
        case Kind::Infinity:
            if (byte == 0) {
                throw ConvertError(ErrorKind::InvalidOperation, "0 times an infinite texture scale");
            }
            product = scale;  // byte / 255 is positive
            break;
        case Kind::Zero:
            product = makeZero(scale.negative);
            break;
        case Kind::Finite:
            if (byte == 0) {
                product = makeZero(scale.negative);  // +0 times the scale
            } else {
                const Quotient& t = kQuotients[byte];
                product = roundTo64(scale.negative, multiply64(t.significand, scale.significand),
                                    t.exponent + scale.exponent - 126);
            }
            break;
    }
    return storeF32(product, "texture coordinate");
}

namespace {

// A finite f32 as integer * 2^exponent (subnormals and zeros included); false for inf and NaN.
bool splitFinite(std::uint32_t bits, std::int64_t& integer, int& exponent) {
    const std::uint32_t biased = (bits & kExponentMask) >> 23;
    if (biased == 0xFF) return false;
    const std::uint32_t fraction = bits & kFractionMask;
    const std::int64_t magnitude = biased == 0 ? std::int64_t{fraction} : std::int64_t{fraction | 0x00800000u};
    integer = (bits & kSignBit) != 0 ? -magnitude : magnitude;
    exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    return true;
}

// The position formula for finite operands whose exact sum fits 63 bits: the 64-bit rounding is
// then exact, and only the store to f32 rounds. Returns false for the other cases.
bool exactPosition(std::int16_t q, std::uint32_t scaleBits, std::uint32_t offsetBits, std::uint32_t& result) {
    std::int64_t scale = 0;
    std::int64_t offset = 0;
    int scaleExponent = 0;
    int offsetExponent = 0;
    if (q == 0 || !splitFinite(scaleBits, scale, scaleExponent) || !splitFinite(offsetBits, offset, offsetExponent) ||
        scale == 0)
        return false;
    // product = q * scale * 2^(scaleExponent - 15), at most 40 bits.
    std::int64_t product = std::int64_t{q} * scale;
    int productExponent = scaleExponent - 15;
    if (offset == 0) {
        offsetExponent = productExponent;
    }
    // Align both on the smaller exponent; give up when the larger would need more than 62 bits.
    if (productExponent > offsetExponent) {
        const int shift = productExponent - offsetExponent;
        if (shift > 22) return false;
        product *= std::int64_t{1} << shift;
        productExponent = offsetExponent;
    } else if (offsetExponent > productExponent) {
        const int shift = offsetExponent - productExponent;
        if (shift > 38) return false;
        offset *= std::int64_t{1} << shift;
    }
    const std::int64_t sum = product + offset;
    if (sum == 0) {
        result = 0;  // x + (-x) is +0
        return true;
    }
    Extended exact;
    exact.kind = Kind::Finite;
    exact.negative = sum < 0;
    const auto magnitude = static_cast<std::uint64_t>(sum < 0 ? -sum : sum);
    const int leading = std::countl_zero(magnitude);
    exact.significand = magnitude << leading;
    exact.exponent = productExponent + 63 - leading;
    result = storeF32(exact, "dequantised position");
    return true;
}

}  // namespace

std::uint32_t dequantisedPosition(std::int16_t q, std::uint32_t scaleBits, std::uint32_t offsetBits) {
    std::uint32_t result = 0;
    if (exactPosition(q, scaleBits, offsetBits, result)) return result;
    // q / 32768 is exact, and so is its product with a 24-bit scale (at most 40 bits).
    if (isSignallingNaN(scaleBits)) {
        throw ConvertError(ErrorKind::InvalidOperation, "signalling NaN position scale");
    }
    const Extended scale = decodeF32(scaleBits);
    const bool qNegative = q < 0;
    const std::uint64_t qMagnitude = qNegative ? static_cast<std::uint64_t>(-static_cast<std::int32_t>(q))
                                               : static_cast<std::uint64_t>(q);
    const bool productNegative = qNegative != scale.negative;  // q == 0 counts as +0
    Extended product;
    switch (scale.kind) {
        case Kind::NaN:
            product = scale;
            break;
        case Kind::Infinity:
            if (q == 0) {
                throw ConvertError(ErrorKind::InvalidOperation, "0 times an infinite position scale");
            }
            product = makeInfinity(productNegative);
            break;
        case Kind::Zero:
            product = makeZero(productNegative);
            break;
        case Kind::Finite:
            if (q == 0) {
                product = makeZero(productNegative);
            } else {
                // |q| * 2^-15 * significand * 2^(exponent - 63)
                product = roundTo64(productNegative, multiply64(qMagnitude, scale.significand),
                                    scale.exponent - 78);
            }
            break;
    }

    if (isSignallingNaN(offsetBits)) {
        throw ConvertError(ErrorKind::InvalidOperation, "signalling NaN position offset");
    }
    return storeF32(addExtended(product, decodeF32(offsetBits)), "dequantised position");
}

}  // namespace bsp
