// Searches for vertex inputs on which the x87 computation of the converter (64-bit significand,
// round to nearest even at each step, then a rounding store to f32) gives a different f32 than
// computing in plain float or in double, or than rounding the exact value once. Prints the cases
// as C++ table rows for tests/extended_float_test.cpp.
//
// The x87 reference is the compiler's long double, so this program only runs where long double
// is the 80-bit x87 format computed with 64-bit precision (x86 and x86_64 with GCC or Clang on
// Linux). The search is deterministic: a fixed seed, a fixed number of draws.

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if LDBL_MANT_DIG != 64

int main() {
    std::fprintf(stderr, "find_rounding_cases needs the 80-bit x87 long double (LDBL_MANT_DIG == 64)\n");
    return 1;
}

#else

namespace {

float toFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t toBits(float value) { return std::bit_cast<std::uint32_t>(value); }

bool isFiniteBits(std::uint32_t bits) { return (bits & 0x7F800000u) != 0x7F800000u; }
bool isSubnormalOrZeroBits(std::uint32_t bits) { return (bits & 0x7F800000u) == 0; }

// Long double arithmetic really rounds to 64 bits (the precision control may have been lowered).
bool x87HasFullPrecision() {
    volatile long double one = 1.0L;
    volatile long double tiny = 0x1p-63L;
    volatile long double sum = one + tiny;
    return sum != one;
}

std::uint32_t makeF32(bool negative, int exponent, std::uint32_t significand24) {
    // significand24 has bit 23 set; exponent is the unbiased exponent of a normal f32.
    return (negative ? 0x80000000u : 0u) | (static_cast<std::uint32_t>(exponent + 127) << 23) |
           (significand24 & 0x007FFFFFu);
}

// ---- texture coordinate: round_f32(round_64(round_64(byte / 255) * scale)) ----

std::uint32_t textureFloat(unsigned byte, float scale) {
    const float t = static_cast<float>(byte) / 255.0f;
    return toBits(t * scale);
}

std::uint32_t textureDouble(unsigned byte, float scale) {
    const double t = static_cast<double>(byte) / 255.0;
    return toBits(static_cast<float>(t * static_cast<double>(scale)));
}

std::uint32_t textureX87(unsigned byte, float scale) {
    volatile long double t = static_cast<long double>(byte) / 255.0L;
    volatile long double p = t * static_cast<long double>(scale);
    return toBits(static_cast<float>(p));
}

// ---- position: round_f32(round_64((q / 32768) * scale + offset)) ----

std::uint32_t positionFloat(int q, float scale, float offset) {
    return toBits(static_cast<float>(q) / 32768.0f * scale + offset);
}

std::uint32_t positionDouble(int q, float scale, float offset) {
    const double p = static_cast<double>(q) / 32768.0 * static_cast<double>(scale);  // exact
    return toBits(static_cast<float>(p + static_cast<double>(offset)));
}

std::uint32_t positionX87(int q, float scale, float offset) {
    volatile long double p = static_cast<long double>(q) / 32768.0L * static_cast<long double>(scale);
    volatile long double s = p + static_cast<long double>(offset);
    return toBits(static_cast<float>(s));
}

// The exact sum rounded once to f32: the exact sum is hi + lo (TwoSum); hi alone decides unless it
// is exactly halfway between two floats, where the sign of lo breaks the tie.
std::uint32_t positionExact(int q, float scale, float offset) {
    const double a = static_cast<double>(q) / 32768.0 * static_cast<double>(scale);  // exact
    const double b = static_cast<double>(offset);
    const double hi = a + b;
    const double bVirtual = hi - a;
    const double lo = (a - (hi - bVirtual)) + (b - bVirtual);
    const float nearest = static_cast<float>(hi);
    if (lo == 0.0 || static_cast<double>(nearest) == hi || std::isinf(nearest)) return toBits(nearest);
    const float other =
        std::nextafter(nearest, hi > static_cast<double>(nearest) ? INFINITY : -INFINITY);
    const double middle = (static_cast<double>(nearest) + static_cast<double>(other)) / 2.0;
    if (hi != middle) return toBits(nearest);
    const float below = std::fmin(nearest, other);
    const float above = std::fmax(nearest, other);
    return toBits(lo > 0.0 ? above : below);
}

struct Category {
    const char* title;
    std::size_t wanted;
    std::vector<std::string> rows;
};

void printCategory(const Category& category, unsigned long long tried) {
    std::printf("    // %s (%zu found", category.title, category.rows.size());
    std::printf(" in %llu draws)\n", tried);
    for (const std::string& row : category.rows) std::printf("%s\n", row.c_str());
}

std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08Xu", v);
    return buffer;
}

void searchTexture(std::mt19937_64& random) {
    Category normal{"x87 differs from plain float, normal result", 12, {}};
    Category subnormal{"x87 differs from plain float, subnormal result", 8, {}};
    unsigned long long doubleDiffers = 0;
    const unsigned long long draws = 20'000'000;
    std::set<unsigned> bytesUsed;
    for (unsigned long long i = 0; i < draws; ++i) {
        const unsigned byte = 1 + static_cast<unsigned>(random() % 254);
        const bool negative = (random() & 1) != 0;
        const std::uint32_t significand = 0x00800000u | static_cast<std::uint32_t>(random() & 0x7FFFFFu);
        // Half the draws aim at results near or below 2^-126.
        const int exponent = (random() & 1) != 0 ? static_cast<int>(random() % 40) - 20
                                                 : -126 + static_cast<int>(random() % 8);
        const std::uint32_t scaleBits = makeF32(negative, exponent, significand);
        const float scale = toFloat(scaleBits);
        const std::uint32_t viaFloat = textureFloat(byte, scale);
        const std::uint32_t viaDouble = textureDouble(byte, scale);
        const std::uint32_t viaX87 = textureX87(byte, scale);
        if (viaDouble != viaX87) ++doubleDiffers;
        if (viaFloat == viaX87) continue;
        Category& category = isSubnormalOrZeroBits(viaX87) ? subnormal : normal;
        if (category.rows.size() >= category.wanted) continue;
        if (!bytesUsed.insert(byte).second && category.rows.size() + 2 < category.wanted) continue;
        category.rows.push_back("    {" + std::to_string(byte) + ", " + hex(scaleBits) + ", " + hex(viaX87) +
                                "},  // float " + hex(viaFloat) + ", double " + hex(viaDouble));
    }
    std::printf("// texture coordinate: {byte, scale, expected}\n");
    printCategory(normal, draws);
    printCategory(subnormal, draws);
    std::printf("    // double and x87 differed on %llu of %llu draws\n\n", doubleDiffers, draws);
}

struct PositionDraw {
    int q;
    std::uint32_t scaleBits;
    std::uint32_t offsetBits;
};

// Scale and offset built so that the exact sum lies close to a rounding boundary of f32, which is
// where the intermediate roundings matter.
PositionDraw drawPosition(std::mt19937_64& random) {
    PositionDraw d{};
    const bool productNegative = (random() & 1) != 0;
    const bool offsetNegative = (random() & 1) != 0;
    const unsigned shape = static_cast<unsigned>(random() % 4);
    if (shape == 0) {
        // Offset dominant: the product is about half an f32 ulp of the offset, and |q| * S is
        // just above or below a power of two, so its 40 bits end past bit 53 or 64 of the sum.
        const int offsetExponent = static_cast<int>(random() % 60) - 30;
        const std::uint32_t offsetSignificand = 0x00800000u | static_cast<std::uint32_t>(random() & 0x7FFFFFu);
        d.offsetBits = makeF32(offsetNegative, offsetExponent, offsetSignificand);
        const int magnitude = 16384 + static_cast<int>(random() % 16384);
        std::uint64_t s = ((std::uint64_t{1} << 38) + static_cast<std::uint64_t>(magnitude) - 1) /
                          static_cast<std::uint64_t>(magnitude);
        if ((random() & 1) != 0) --s;
        if (s >= (std::uint64_t{1} << 24)) s = (std::uint64_t{1} << 24) - 1;
        // |q| * S ~ 2^38, times 2^(k - 23 - 15) should be 2^(offsetExponent - 24).
        const int scaleExponent = offsetExponent - 24 - 38 + 15 + 23;
        d.q = productNegative ? -magnitude : magnitude;
        d.scaleBits = makeF32(false, scaleExponent, static_cast<std::uint32_t>(s));
    } else if (shape == 1) {
        // Product dominant: a small |q| makes the product often land exactly on an f32 midpoint;
        // the offset is 2^-50 .. 2^-75 of it.
        const int magnitude = 1 + static_cast<int>(random() % 63);
        d.q = productNegative ? -magnitude : magnitude;
        const int scaleExponent = static_cast<int>(random() % 60) - 30;
        const std::uint32_t scaleSignificand = 0x00800000u | static_cast<std::uint32_t>(random() & 0x7FFFFFu);
        d.scaleBits = makeF32(false, scaleExponent, scaleSignificand);
        const int below = 50 + static_cast<int>(random() % 26);
        const std::uint32_t offsetSignificand = 0x00800000u | static_cast<std::uint32_t>(random() & 0x7FFFFFu);
        d.offsetBits = makeF32(offsetNegative, scaleExponent - 15 + 6 - below, offsetSignificand);
    } else if (shape == 2) {
        // Ordinary vertices: any q, offsets within a few binades of the product.
        d.q = static_cast<int>(random() % 65536) - 32768;
        const int scaleExponent = static_cast<int>(random() % 40) - 20;
        const std::uint32_t scaleSignificand = 0x00800000u | static_cast<std::uint32_t>(random() & 0x7FFFFFu);
        d.scaleBits = makeF32((random() & 1) != 0, scaleExponent, scaleSignificand);
        const int offsetExponent = scaleExponent + static_cast<int>(random() % 20) - 10;
        const std::uint32_t offsetSignificand = 0x00800000u | static_cast<std::uint32_t>(random() & 0x7FFFFFu);
        d.offsetBits = makeF32(offsetNegative, offsetExponent, offsetSignificand);
    } else {
        // Results near or below 2^-126: tiny scales, subnormal or tiny offsets.
        d.q = static_cast<int>(random() % 65536) - 32768;
        const int scaleExponent = -126 + static_cast<int>(random() % 24);
        const std::uint32_t scaleSignificand = 0x00800000u | static_cast<std::uint32_t>(random() & 0x7FFFFFu);
        d.scaleBits = makeF32((random() & 1) != 0, scaleExponent, scaleSignificand);
        const std::uint32_t offsetMagnitude = static_cast<std::uint32_t>(random() % 0x01000000u);  // below 2^-125
        d.offsetBits = (offsetNegative ? 0x80000000u : 0u) | offsetMagnitude;
    }
    return d;
}

void searchPosition(std::mt19937_64& random) {
    Category x87VersusDouble{"x87 differs from double", 15, {}};
    Category x87VersusExact{"x87 double rounding differs from rounding the exact sum once", 12, {}};
    Category subnormal{"x87 differs from plain float, subnormal result", 8, {}};
    Category floatOnly{"x87 differs from plain float only, normal result", 8, {}};
    const unsigned long long draws = 40'000'000;
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (unsigned long long i = 0; i < draws; ++i) {
        const PositionDraw d = drawPosition(random);
        const float scale = toFloat(d.scaleBits);
        const float offset = toFloat(d.offsetBits);
        const std::uint32_t viaX87 = positionX87(d.q, scale, offset);
        if (!isFiniteBits(viaX87)) continue;
        const std::uint32_t viaFloat = positionFloat(d.q, scale, offset);
        const std::uint32_t viaDouble = positionDouble(d.q, scale, offset);
        const std::uint32_t exact = positionExact(d.q, scale, offset);
        Category* category = nullptr;
        if (viaDouble != viaX87) {
            category = &x87VersusDouble;
        } else if (exact != viaX87) {
            category = &x87VersusExact;
        } else if (viaFloat != viaX87) {
            category = isSubnormalOrZeroBits(viaX87) ? &subnormal : &floatOnly;
        }
        if (category == nullptr || category->rows.size() >= category->wanted) continue;
        if (!seen.insert({d.scaleBits, d.offsetBits}).second) continue;
        category->rows.push_back("    {" + std::to_string(d.q) + ", " + hex(d.scaleBits) + ", " +
                                 hex(d.offsetBits) + ", " + hex(viaX87) + "},  // float " + hex(viaFloat) +
                                 ", double " + hex(viaDouble) + ", exact " + hex(exact));
    }
    std::printf("// dequantised position: {q, scale, offset, expected}\n");
    printCategory(x87VersusDouble, draws);
    printCategory(x87VersusExact, draws);
    printCategory(subnormal, draws);
    printCategory(floatOnly, draws);
}

}  // namespace

int main() {
    if (!x87HasFullPrecision()) {
        std::fprintf(stderr, "long double arithmetic does not round to 64 bits here\n");
        return 1;
    }
    std::mt19937_64 random(0x5EED'2024'0F10'A7ULL);
    searchTexture(random);
    searchPosition(random);
    return 0;
}

#endif
