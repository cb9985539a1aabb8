#include "world/extended_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>

#include "support/errors.h"

namespace {

using bsp::ConvertError;
using bsp::dequantisedPosition;
using bsp::ErrorKind;
using bsp::scaledTextureCoordinate;

std::string hex(std::uint32_t bits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", bits);
    return buffer;
}

constexpr std::uint32_t kPlusZero = 0x00000000u;
constexpr std::uint32_t kMinusZero = 0x80000000u;
constexpr std::uint32_t kOne = 0x3F800000u;
constexpr std::uint32_t kMinusOne = 0xBF800000u;
constexpr std::uint32_t kTwo = 0x40000000u;
constexpr std::uint32_t kMinusTwo = 0xC0000000u;
constexpr std::uint32_t kPlusInf = 0x7F800000u;
constexpr std::uint32_t kMinusInf = 0xFF800000u;
constexpr std::uint32_t kMax = 0x7F7FFFFFu;     // largest finite f32
constexpr std::uint32_t kMinusMax = 0xFF7FFFFFu;
constexpr std::uint32_t kMinNormal = 0x00800000u;  // 2^-126
constexpr std::uint32_t kTiny = 0x00000001u;       // 2^-149, the smallest subnormal

// ---------------------------------------------------------------------------------------------
// Texture coordinates: round_f32(round_64(round_64(byte / 255) * scale))

struct TextureCase {
    const char* what;
    std::uint8_t byte;
    std::uint32_t scale;
    std::uint32_t expected;
};

const TextureCase kTextureCases[] = {
    // ordinary values
    {"255/255 is exactly 1", 255, 0x43000000u, 0x43000000u},
    {"255 with scale 1", 255, kOne, kOne},
    {"255 with a negative scale", 255, 0xC0600000u, 0xC0600000u},
    {"51/255 times 5 is 1", 51, 0x40A00000u, kOne},
    {"85/255 times 3 is 1", 85, 0x40400000u, kOne},
    {"128/255", 128, kOne, 0x3F008081u},
    {"1/255", 1, kOne, 0x3B808081u},
    {"254/255 times the largest f32", 254, kMax, 0x7F7EFEFEu},
    {"255 times the largest f32", 255, kMax, kMax},
    {"255 times the negative largest f32", 255, kMinusMax, kMinusMax},
    // signed zeros
    {"byte 0 is +0", 0, kOne, kPlusZero},
    {"byte 0 with a negative scale is -0", 0, kMinusTwo, kMinusZero},
    {"byte 0 with scale -0", 0, kMinusZero, kMinusZero},
    {"byte 0 with scale +0", 0, kPlusZero, kPlusZero},
    {"scale +0", 200, kPlusZero, kPlusZero},
    {"scale -0", 200, kMinusZero, kMinusZero},
    // subnormal operands and results
    {"255 times the smallest subnormal", 255, kTiny, kTiny},
    {"128/255 of the smallest subnormal rounds up", 128, kTiny, kTiny},
    {"127/255 of the smallest subnormal rounds to +0", 127, kTiny, kPlusZero},
    {"127/255 of the negative smallest subnormal rounds to -0", 127, 0x80000001u, kMinusZero},
    {"1/255 of the smallest subnormal", 1, kTiny, kPlusZero},
    {"largest subnormal scale", 255, 0x007FFFFFu, 0x007FFFFFu},
    {"128/255 of 2^-126", 128, kMinNormal, 0x00404040u},
    // rounding up into the next binade
    {"rounds up to exactly 1", 11, 0x41B9745Du, kOne},
    {"rounds up to exactly -1", 11, 0xC1B9745Du, kMinusOne},
    {"subnormal rounds up to the smallest normal", 7, 0x0311B6DBu, kMinNormal},
    // quiet NaNs pass through with their payload and sign, even times 0
    {"quiet NaN", 7, 0x7FC12345u, 0x7FC12345u},
    {"negative quiet NaN", 255, 0xFFC00001u, 0xFFC00001u},
    {"0 times a quiet NaN", 0, 0x7FFFFFFFu, 0x7FFFFFFFu},
    // infinities pass through
    {"+infinity", 1, kPlusInf, kPlusInf},
    {"-infinity", 255, kMinusInf, kMinusInf},
};

TEST(ScaledTextureCoordinate, ExactBitPatterns) {
    for (const TextureCase& c : kTextureCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(scaledTextureCoordinate(c.byte, c.scale)), hex(c.expected));
    }
}

// Inputs on which plain float arithmetic gives a different f32 (found by tools/find_rounding_cases).
// Double arithmetic agrees with the x87 on this formula: the exact value byte * scale / 255 is never
// within 1/255 of half an f32 ulp of a rounding boundary, far more than either rounding error.
const TextureCase kTextureRoundingCases[] = {
    // x87 differs from plain float, normal result
    {"", 76, 0x025A4504u, 0x01821B15u},   // float 0x01821B16
    {"", 138, 0x01F2448Fu, 0x01831C11u},  // float 0x01831C12
    {"", 70, 0xC5B2A184u, 0xC4C424CDu},   // float 0xC4C424CE
    {"", 193, 0x0320AD14u, 0x02F33830u},  // float 0x02F33831
    {"", 8, 0x3CDB76CCu, 0x3A5C531Fu},    // float 0x3A5C5320
    {"", 64, 0x82CBE72Du, 0x81CCB3E1u},   // float 0x81CCB3E2
    {"", 68, 0x38C5733Cu, 0x37D29D0Du},   // float 0x37D29D0E
    {"", 75, 0xBB6796A7u, 0xBA883A80u},   // float 0xBA883A81
    {"", 143, 0x819B9684u, 0x812E80A8u},  // float 0x812E80A9
    {"", 99, 0xBBB113C4u, 0xBB097EC8u},   // float 0xBB097EC9
    {"", 9, 0xBD0DE421u, 0xBAA040E6u},    // float 0xBAA040E7
    {"", 65, 0xC397B490u, 0xC29AAE10u},   // float 0xC29AAE11
    // x87 differs from plain float, subnormal result
    {"", 2, 0x03B8C506u, 0x005CBF42u},   // float 0x005CBF43
    {"", 13, 0x814DF8D1u, 0x80150045u},  // float 0x80150046
    {"", 95, 0x80BCC42Cu, 0x8046531Fu},  // float 0x80465320
    {"", 74, 0x00D087A5u, 0x003C83B9u},  // float 0x003C83BA
    {"", 67, 0x011025ACu, 0x004BBF77u},  // float 0x004BBF78
    {"", 72, 0x0115142Eu, 0x00542F89u},  // float 0x00542F8A
    {"", 82, 0x00BB21A7u, 0x003C2CF4u},  // float 0x003C2CF5
    {"", 86, 0x8126006Au, 0x806FF83Fu},  // float 0x806FF840
};

TEST(ScaledTextureCoordinate, RoundingCases) {
    for (const TextureCase& c : kTextureRoundingCases) {
        SCOPED_TRACE("byte " + std::to_string(c.byte) + ", scale " + hex(c.scale));
        EXPECT_EQ(hex(scaledTextureCoordinate(c.byte, c.scale)), hex(c.expected));
    }
}

// For this formula the x87 result equals the double one (see above), so double arithmetic is an
// oracle that exercises every entry of the byte / 255 table, over normal and subnormal scales.
TEST(ScaledTextureCoordinate, EveryByteAgreesWithDouble) {
    const std::uint32_t scales[] = {kOne,        0x3F800001u, 0x3FFFFFFFu, 0xC2F6E979u, 0x4B7FFFFFu,
                                    0x7F7FFFFFu, 0x7E8A1B2Cu, 0x0CA5C3F9u, kMinNormal,  0x80FFFFFFu,
                                    0x007FFFFFu, 0x00012345u, 0x80000003u, kTiny,       0x3EAAAAABu};
    for (std::uint32_t scale : scales) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            const double exact = static_cast<double>(byte) / 255.0 * static_cast<double>(std::bit_cast<float>(scale));
            const std::uint32_t expected = std::bit_cast<std::uint32_t>(static_cast<float>(exact));
            ASSERT_EQ(hex(scaledTextureCoordinate(static_cast<std::uint8_t>(byte), scale)), hex(expected))
                << "byte " << byte << ", scale " << hex(scale);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Positions: round_f32(round_64((q / 32768) * scale + offset))

struct PositionCase {
    const char* what;
    std::int16_t q;
    std::uint32_t scale;
    std::uint32_t offset;
    std::uint32_t expected;
};

const PositionCase kPositionCases[] = {
    // ordinary values
    {"-32768 scale 2 offset 1", -32768, kTwo, kOne, kMinusOne},
    {"32767 scale 2 offset 1", 32767, kTwo, kOne, 0x403FFF00u},  // 2.99993896484375
    {"offset only", 0, 0x42F60000u, 0x42F60000u, 0x42F60000u},
    {"one step above 1", 1, kOne, kOne, 0x3F800100u},
    {"largest product", -32768, kMax, kPlusZero, kMinusMax},
    {"largest product, negative scale", -32768, kMinusMax, kPlusZero, kMax},
    {"largest sum", 16384, 0x7F7FFFFEu, 0x7F000000u, kMax},
    {"sum halfway below the largest f32 ties to even", 16384, 0x7F7FFFFEu, 0x7EFFFFFFu, 0x7F7FFFFEu},
    // signed zeros
    {"+0 + -0", 0, 0x40A00000u, kMinusZero, kPlusZero},
    {"-0 + -0", 0, 0xC0A00000u, kMinusZero, kMinusZero},
    {"-0 + +0", 0, 0xC0A00000u, kPlusZero, kPlusZero},
    {"negative q times +0, + -0", -1, kPlusZero, kMinusZero, kMinusZero},
    {"negative q times -0, + -0", -1, kMinusZero, kMinusZero, kPlusZero},
    {"x + -x", 16384, kTwo, kMinusOne, kPlusZero},
    {"-x + x", -16384, kTwo, kOne, kPlusZero},
    {"x + -x, negative scale", 16384, kMinusTwo, kOne, kPlusZero},
    {"subnormal x + -x", 16384, 0x00000006u, 0x80000003u, kPlusZero},
    // subnormal operands and results
    {"2^-126 / 32768 is subnormal", 1, kMinNormal, kPlusZero, 0x00000100u},
    {"subnormal sum", 1, kMinNormal, kTiny, 0x00000101u},
    {"below half the smallest subnormal: +0", 1, kTiny, kPlusZero, kPlusZero},
    {"below half the smallest subnormal: -0", -1, kTiny, kPlusZero, kMinusZero},
    {"half the smallest subnormal ties to +0", 16384, kTiny, kPlusZero, kPlusZero},
    {"1.5 of the smallest subnormal ties to 2", 16384, 0x00000003u, kPlusZero, 0x00000002u},
    {"2.5 of the smallest subnormal ties to 2", 16384, 0x00000005u, kPlusZero, 0x00000002u},
    {"-2.5 of the smallest subnormal ties to -2", -16384, 0x00000005u, kPlusZero, 0x80000002u},
    {"subnormal offset stays exact", 32767, kPlusZero, 0x807FFFFFu, 0x807FFFFFu},
    {"cancellation down to a subnormal", 16384, 0x01000001u, 0x80800000u, 0x00000001u},
    // ties to even and rounding into the next binade
    {"1 + half an ulp ties to 1", 1, 0x3B000000u, kOne, kOne},
    {"odd + half an ulp ties up", 1, 0x3B000000u, 0x3F800001u, 0x3F800002u},
    {"just below 2 + half an ulp ties up to 2", 1, 0x3B000000u, 0x3FFFFFFFu, kTwo},
    {"just below 2 + less than half an ulp stays", 1, 0x3AFFFFFFu, 0x3FFFFFFFu, 0x3FFFFFFFu},
    {"-(just below 2) - half an ulp ties to -2", -1, 0x3B000000u, 0xBFFFFFFFu, kMinusTwo},
    {"largest subnormal + half a step gives the smallest normal", 16384, kTiny, 0x007FFFFFu, kMinNormal},
    {"largest f32 + just under half an ulp stays finite", 16384, 0x737FFFFFu, kMax, kMax},
    // quiet NaNs pass through with payload and sign
    {"NaN scale", 5, 0x7FC00123u, kOne, 0x7FC00123u},
    {"0 times a NaN scale", 0, 0xFFC00001u, kOne, 0xFFC00001u},
    {"NaN scale + infinity", 5, 0x7FC00001u, kMinusInf, 0x7FC00001u},
    {"NaN offset", 5, kOne, 0x7FC0ABCDu, 0x7FC0ABCDu},
    {"infinite product + NaN offset", 5, kMinusInf, 0xFFC0ABCDu, 0xFFC0ABCDu},
    {"two NaNs, the offset's significand is larger", 5, 0x7FC00001u, 0xFFC00002u, 0xFFC00002u},
    {"two NaNs, the product's significand is larger", 5, 0xFFC00002u, 0x7FC00001u, 0xFFC00002u},
    {"two NaNs, equal significands: the positive one (offset)", 5, 0xFFC00001u, 0x7FC00001u, 0x7FC00001u},
    {"two NaNs, equal significands: the positive one (product)", 5, 0x7FC00001u, 0xFFC00001u, 0x7FC00001u},
    // infinities pass through
    {"infinite scale", 5, kPlusInf, kOne, kPlusInf},
    {"infinite scale, negative q", -5, kPlusInf, kOne, kMinusInf},
    {"negative infinite scale, negative q", -5, kMinusInf, kMax, kPlusInf},
    {"infinite offset", 1, kOne, kPlusInf, kPlusInf},
    {"0 + -infinity", 0, kOne, kMinusInf, kMinusInf},
    {"infinity + infinity", 1, kPlusInf, kPlusInf, kPlusInf},
    {"0 scale + infinity", 7, kPlusZero, kPlusInf, kPlusInf},
};

TEST(DequantisedPosition, ExactBitPatterns) {
    for (const PositionCase& c : kPositionCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hex(dequantisedPosition(c.q, c.scale, c.offset)), hex(c.expected));
    }
}

// Inputs whose exact sum lies close to an f32 rounding boundary (found by tools/find_rounding_cases).
const PositionCase kPositionRoundingCases[] = {
    // x87 differs from double (53-bit rounding of the sum); here the x87 also matches the exact sum
    // rounded once
    {"", -40, 0x38EE8C9Cu, 0x18F6BE9Du, 0xB41517E1u},      // float 0xB41517E2, double 0xB41517E2
    {"", 9, 0x47DCFE14u, 0x21B3E904u, 0x41F89DD7u},        // float 0x41F89DD6, double 0x41F89DD6
    {"", 46, 0x3928A858u, 0x16D8E782u, 0x347271FFu},       // float 0x347271FE, double 0x347271FE
    {"", -25935, 0x27A1B944u, 0x33967B71u, 0x33967B71u},   // float 0x33967B70, double 0x33967B70
    {"", 19, 0x32E05990u, 0x91C989E9u, 0x2D85352Du},       // float 0x2D85352E, double 0x2D85352E
    {"", -18113, 0x35E7902Du, 0x41C5DA3Du, 0x41C5DA3Du},   // float 0x41C5DA3C, double 0x41C5DA3C
    {"", -25487, 0x3E249100u, 0xCA79B637u, 0xCA79B637u},   // float 0xCA79B638, double 0xCA79B638
    {"", 28646, 0x3B926B22u, 0xC7E8770Du, 0xC7E8770Du},    // float 0xC7E8770C, double 0xC7E8770C
    {"", -25, 0x4D8CC268u, 0xAB821F81u, 0xC85BEFC3u},      // float 0xC85BEFC2, double 0xC85BEFC2
    {"", 16756, 0x297A5109u, 0xB56C592Cu, 0xB56C592Bu},    // float 0xB56C592C, double 0xB56C592C
    {"", -24330, 0x29AC646Cu, 0xB5DFF94Eu, 0xB5DFF94Fu},   // float 0xB5DFF94E, double 0xB5DFF94E
    {"", -48, 0x39F76DF2u, 0x1A28BEF6u, 0xB5399275u},      // float 0xB5399276, double 0xB5399276
    {"", 30401, 0x2D09F74Bu, 0xB96DBB60u, 0xB96DBB5Fu},    // float 0xB96DBB60, double 0xB96DBB60
    {"", -12, 0x35790CAEu, 0x92752E2Fu, 0xAFBAC983u},      // float 0xAFBAC982, double 0xAFBAC982
    {"", -11, 0x40BEF488u, 0x1ED7CD86u, 0xBB03481Du},      // float 0xBB03481E, double 0xBB03481E
    // the 64-bit rounding lands exactly halfway between two f32 and the store rounds to even,
    // which differs from rounding the exact sum once (float and double agree with the x87 here)
    {"", 22, 0x31211CA4u, 0x8A7A577Fu, 0x2BDD8762u},   // exact 0x2BDD8761
    {"", -3, 0x4C106555u, 0x23EA6029u, 0xC5589800u},   // exact 0xC55897FF
    {"", -23, 0x37A990C8u, 0x0F4EF0D2u, 0xB273C020u},  // exact 0xB273C01F
    {"", -24, 0x4C839629u, 0x23AE17CDu, 0xC745613Eu},  // exact 0xC745613D
    {"", -12, 0x30A5C3F9u, 0x09C91CDDu, 0xAAF8A5F6u},  // exact 0xAAF8A5F5
    {"", -18, 0x4D4BB034u, 0xA4BAF128u, 0xC7E5263Au},  // exact 0xC7E5263B
    {"", 6, 0x4D03A273u, 0x24647DBAu, 0x46C573ACu},    // exact 0x46C573AD
    {"", -20, 0x46226B92u, 0x9E5CB2BEu, 0xC0CB0676u},  // exact 0xC0CB0677
    {"", 26, 0x3216DE3Cu, 0x88C47C5Fu, 0x2CF52922u},   // exact 0x2CF52921
    {"", 7, 0x4B5689B4u, 0xA2D81DEFu, 0x453BB87Eu},    // exact 0x453BB87D
    {"", 6, 0x4799E559u, 0x9E3CE8E8u, 0x4166D806u},    // exact 0x4166D805
    {"", -18, 0x4E29FAA4u, 0xA46B91DDu, 0xC8BF39F8u},  // exact 0xC8BF39F9
    // x87 differs from plain float, subnormal result
    {"", -12728, 0x81E701DDu, 0x80EE51E1u, 0x00789944u},  // float 0x00789945
    {"", -14277, 0x819F929Cu, 0x80AB282Fu, 0x006AF22Cu},  // float 0x006AF22B
    {"", 4430, 0x0284BBB4u, 0x80D840AFu, 0x0046DC56u},    // float 0x0046DC55
    {"", -2773, 0x02CCDCDDu, 0x00C1FAD8u, 0x805367B5u},   // float 0x805367B4
    {"", -27087, 0x01280934u, 0x00BD448Au, 0x80588A0Du},  // float 0x80588A0E
    {"", -22039, 0x8170315Cu, 0x80DC0EE0u, 0x006709C5u},  // float 0x006709C6
    {"", -13585, 0x01C0D8F0u, 0x00E23EDBu, 0x805D8EE6u},  // float 0x805D8EE5
    {"", -24336, 0x015ECFE2u, 0x00D3BC1Eu, 0x80773829u},  // float 0x8077382A
    // x87 differs from plain float only, normal result
    {"", 28746, 0x3391E8BDu, 0x3FDF45A9u, 0x3FDF45A9u},   // float 0x3FDF45AA
    {"", 6607, 0x07FC8E18u, 0x00D0B8C8u, 0x06CBBDC5u},    // float 0x06CBBDC6
    {"", -24594, 0x312A8AB1u, 0x3D607976u, 0x3D607975u},  // float 0x3D607976
    {"", -13997, 0x05FE1D7Bu, 0x80E31451u, 0x85598952u},  // float 0x85598951
    {"", -23762, 0x2F30835Au, 0x3B1A3222u, 0x3B1A3221u},  // float 0x3B1A3222
    {"", 19593, 0x2AD61252u, 0x36B21994u, 0x36B21995u},   // float 0x36B21994
    {"", -27427, 0x2E18ED15u, 0x3A3AA258u, 0x3A3AA257u},  // float 0x3A3AA258
    {"", 4609, 0x83D3AE73u, 0x0088EC8Du, 0x825D13EBu},    // float 0x825D13EA
};

TEST(DequantisedPosition, RoundingCases) {
    for (const PositionCase& c : kPositionRoundingCases) {
        SCOPED_TRACE("q " + std::to_string(c.q) + ", scale " + hex(c.scale) + ", offset " + hex(c.offset));
        EXPECT_EQ(hex(dequantisedPosition(c.q, c.scale, c.offset)), hex(c.expected));
    }
}

// ---------------------------------------------------------------------------------------------
// Faults

struct FaultCase {
    const char* what;
    bool position;  // otherwise the texture formula; q doubles as the byte
    std::int16_t q;
    std::uint32_t scale;
    std::uint32_t offset;
    ErrorKind kind;
    const char* inMessage;  // names the failed operation
};

const FaultCase kFaultCases[] = {
    {"texture: signalling NaN scale", false, 3, 0x7F800001u, 0, ErrorKind::InvalidOperation, "signalling NaN"},
    {"texture: negative signalling NaN scale", false, 255, 0xFFBFFFFFu, 0, ErrorKind::InvalidOperation, "signalling NaN"},
    {"texture: byte 0 times a signalling NaN", false, 0, 0x7FA00000u, 0, ErrorKind::InvalidOperation, "signalling NaN"},
    {"texture: 0 times +infinity", false, 0, kPlusInf, 0, ErrorKind::InvalidOperation, "0 times"},
    {"texture: 0 times -infinity", false, 0, kMinusInf, 0, ErrorKind::InvalidOperation, "0 times"},
    {"position: signalling NaN scale", true, 5, 0x7F800001u, kOne, ErrorKind::InvalidOperation, "signalling NaN position scale"},
    {"position: q 0 times a signalling NaN scale", true, 0, 0xFFA00000u, kOne, ErrorKind::InvalidOperation, "signalling NaN position scale"},
    {"position: signalling NaN offset", true, 5, kOne, 0x7F800001u, ErrorKind::InvalidOperation, "signalling NaN position offset"},
    {"position: signalling NaN offset, NaN product", true, 5, 0x7FC00000u, 0xFFBFFFFFu, ErrorKind::InvalidOperation, "signalling NaN position offset"},
    {"position: signalling NaN offset, infinite product", true, 5, kPlusInf, 0x7F812345u, ErrorKind::InvalidOperation, "signalling NaN position offset"},
    {"position: 0 times +infinity", true, 0, kPlusInf, kOne, ErrorKind::InvalidOperation, "0 times"},
    {"position: 0 times -infinity, NaN offset", true, 0, kMinusInf, 0x7FC00000u, ErrorKind::InvalidOperation, "0 times"},
    {"position: +infinity - infinity", true, 1, kPlusInf, kMinusInf, ErrorKind::InvalidOperation, "infinite"},
    {"position: -infinity + infinity", true, -1, kPlusInf, kPlusInf, ErrorKind::InvalidOperation, "infinite"},
    {"position: overflow above the largest f32", true, 32767, kMax, kMax, ErrorKind::Overflow, "does not fit an f32"},
    {"position: overflow below the negative largest f32", true, -32768, kMax, kMinusMax, ErrorKind::Overflow, "does not fit an f32"},
    {"position: largest f32 + half an ulp rounds to 2^128", true, 16384, 0x73800000u, kMax, ErrorKind::Overflow, "does not fit an f32"},
};

TEST(ExtendedFloatFaults, ThrowTheRightKind) {
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.what);
        try {
            const std::uint32_t result =
                c.position ? dequantisedPosition(c.q, c.scale, c.offset)
                           : scaledTextureCoordinate(static_cast<std::uint8_t>(c.q), c.scale);
            ADD_FAILURE() << "no error, result " << hex(result);
        } catch (const ConvertError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_NE(std::string(error.what()).find(c.inMessage), std::string::npos) << error.what();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Cross-check against the compiler's long double where that is the x87 80-bit format computed
// at 64-bit precision (x86 and x86_64 Linux with GCC or Clang). Faults are read from the
// floating-point exception flags the x87 raises: invalid for signalling NaN operands, 0 times
// infinity and infinity minus infinity; overflow from the store to f32.

#if LDBL_MANT_DIG == 64

bool x87RoundsTo64Bits() {
    volatile long double one = 1.0L;
    volatile long double quarterUlp = 0x1p-65L;  // a quarter of the ulp of 1: lost
    volatile long double threeQuarters = 0x3p-65L;  // three quarters: rounds up
    volatile long double a = one + quarterUlp;
    volatile long double b = one + threeQuarters;
    return a == one && b == 1.0L + 0x1p-63L;
}

struct Reference {
    bool invalid;
    bool overflow;
    std::uint32_t bits;
};

Reference x87Texture(std::uint8_t byte, std::uint32_t scaleBits) {
    volatile float scale = std::bit_cast<float>(scaleBits);
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile long double t = static_cast<long double>(byte) / 255.0L;
    volatile long double p = t * static_cast<long double>(scale);
    volatile float stored = static_cast<float>(p);
    const int flags = std::fetestexcept(FE_INVALID | FE_OVERFLOW);
    return {(flags & FE_INVALID) != 0, (flags & FE_OVERFLOW) != 0, std::bit_cast<std::uint32_t>(static_cast<float>(stored))};
}

Reference x87Position(std::int16_t q, std::uint32_t scaleBits, std::uint32_t offsetBits) {
    volatile float scale = std::bit_cast<float>(scaleBits);
    volatile float offset = std::bit_cast<float>(offsetBits);
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile long double p = static_cast<long double>(q) / 32768.0L * static_cast<long double>(scale);
    volatile long double s = p + static_cast<long double>(offset);
    volatile float stored = static_cast<float>(s);
    const int flags = std::fetestexcept(FE_INVALID | FE_OVERFLOW);
    return {(flags & FE_INVALID) != 0, (flags & FE_OVERFLOW) != 0, std::bit_cast<std::uint32_t>(static_cast<float>(stored))};
}

// What the converter did: a result, or the kind of fault.
struct Outcome {
    bool invalid = false;
    bool overflow = false;
    std::uint32_t bits = 0;
};

template <typename Compute>
Outcome run(Compute compute) {
    Outcome outcome;
    try {
        outcome.bits = compute();
    } catch (const ConvertError& error) {
        outcome.invalid = error.kind() == ErrorKind::InvalidOperation;
        outcome.overflow = error.kind() == ErrorKind::Overflow;
    }
    return outcome;
}

// Operands that reach every path: random patterns, ordinary magnitudes, specials, subnormals.
class OperandSource {
public:
    explicit OperandSource(std::uint64_t seed) : random_(seed) {}

    std::uint32_t f32() {
        static constexpr std::uint32_t kSpecials[] = {
            kPlusZero,   kMinusZero,  kPlusInf,    kMinusInf,   0x7FC00000u, 0xFFC00000u, 0x7FC12345u,
            0xFFFFFFFFu, 0x7FFFFFFFu, 0x7F800001u, 0xFFBFFFFFu, 0x7FA00000u, kTiny,       0x80000001u,
            0x007FFFFFu, kMinNormal,  kMax,        kMinusMax,   kOne,        kMinusOne,   0x73800000u};
        const std::uint64_t pick = random_() % 10;
        if (pick < 4) return static_cast<std::uint32_t>(random_());
        if (pick < 8) {
            const std::uint32_t exponent = static_cast<std::uint32_t>(97 + random_() % 60);  // 2^-30 .. 2^29
            return static_cast<std::uint32_t>(random_() & 0x807FFFFFu) | (exponent << 23);
        }
        if (pick < 9) return static_cast<std::uint32_t>(random_() & 0x807FFFFFu);  // subnormal or zero
        return kSpecials[random_() % std::size(kSpecials)];
    }

    std::int16_t q() {
        const std::uint64_t pick = random_() % 10;
        if (pick < 3) return static_cast<std::int16_t>(static_cast<int>(random_() % 129) - 64);
        if (pick < 4) {
            static constexpr std::int16_t kEdges[] = {0, 1, -1, 32767, -32768, 16384, -16384};
            return kEdges[random_() % std::size(kEdges)];
        }
        return static_cast<std::int16_t>(static_cast<int>(random_() % 65536) - 32768);
    }

    // An offset that often nearly or exactly cancels the product, or lies near its rounding edge.
    std::uint32_t offsetFor(std::int16_t q, std::uint32_t scaleBits) {
        const std::uint64_t pick = random_() % 4;
        if (pick != 0) return f32();
        const float product = static_cast<float>(q) / 32768.0f * std::bit_cast<float>(scaleBits);
        const std::uint32_t negated = std::bit_cast<std::uint32_t>(product) ^ 0x80000000u;
        const int nudge = static_cast<int>(random_() % 5) - 2;
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(negated) + nudge);
    }

    std::uint8_t byte() { return static_cast<std::uint8_t>(random_() % 256); }

private:
    std::mt19937_64 random_;
};

TEST(ExtendedFloatCrossCheck, AgreesWithX87LongDouble) {
    if (!x87RoundsTo64Bits()) GTEST_SKIP() << "long double does not compute at 64-bit precision here";

    OperandSource source(0xB5F0'0D15'EA5E'0001ULL);
    int mismatches = 0;
    int invalids = 0;
    int overflows = 0;
    int nans = 0;
    int subnormals = 0;
    constexpr int kDraws = 1'000'000;
    for (int i = 0; i < kDraws && mismatches < 20; ++i) {
        const std::uint8_t byte = source.byte();
        const std::uint32_t textureScale = source.f32();
        const Reference textureRef = x87Texture(byte, textureScale);
        const Outcome texture = run([&] { return scaledTextureCoordinate(byte, textureScale); });
        const bool textureOk = texture.invalid == textureRef.invalid && texture.overflow == textureRef.overflow &&
                               (textureRef.invalid || textureRef.overflow || texture.bits == textureRef.bits);
        if (!textureOk) {
            ++mismatches;
            ADD_FAILURE() << "texture byte " << int{byte} << ", scale " << hex(textureScale) << ": x87 "
                          << hex(textureRef.bits) << (textureRef.invalid ? " invalid" : "")
                          << (textureRef.overflow ? " overflow" : "") << ", got " << hex(texture.bits)
                          << (texture.invalid ? " invalid" : "") << (texture.overflow ? " overflow" : "");
        }

        const std::int16_t q = source.q();
        const std::uint32_t scale = source.f32();
        const std::uint32_t offset = source.offsetFor(q, scale);
        const Reference positionRef = x87Position(q, scale, offset);
        const Outcome position = run([&] { return dequantisedPosition(q, scale, offset); });
        const bool positionOk = position.invalid == positionRef.invalid &&
                                position.overflow == positionRef.overflow &&
                                (positionRef.invalid || positionRef.overflow || position.bits == positionRef.bits);
        if (!positionOk) {
            ++mismatches;
            ADD_FAILURE() << "position q " << q << ", scale " << hex(scale) << ", offset " << hex(offset) << ": x87 "
                          << hex(positionRef.bits) << (positionRef.invalid ? " invalid" : "")
                          << (positionRef.overflow ? " overflow" : "") << ", got " << hex(position.bits)
                          << (position.invalid ? " invalid" : "") << (position.overflow ? " overflow" : "");
        }

        invalids += (textureRef.invalid ? 1 : 0) + (positionRef.invalid ? 1 : 0);
        overflows += positionRef.overflow ? 1 : 0;
        if (!positionRef.invalid && !positionRef.overflow) {
            const std::uint32_t magnitude = positionRef.bits & 0x7FFFFFFFu;
            nans += magnitude > kPlusInf ? 1 : 0;
            subnormals += magnitude != 0 && magnitude < kMinNormal ? 1 : 0;
        }
    }
    // The draws reached the fault, NaN and subnormal paths, not just ordinary values.
    EXPECT_GT(invalids, 1000);
    EXPECT_GT(overflows, 20);
    EXPECT_GT(nans, 1000);
    EXPECT_GT(subnormals, 1000);
}

#else

TEST(ExtendedFloatCrossCheck, AgreesWithX87LongDouble) {
    GTEST_SKIP() << "long double is not the x87 80-bit format on this platform";
}

#endif

}  // namespace
