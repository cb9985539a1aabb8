// The JSON writer of the glTF export: its strings against nlohmann-json's dump, its doubles
// against std::to_chars, and its structure. Both references are used here only.
#include "gltf/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bsp {
namespace {

// What the --info --json report wrote with nlohmann-json.
std::string nlohmannString(const std::string& bytes) {
    return nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A string is a complete document at the top level, so release() can follow at once and the result
// holds nothing but the quoted text.
std::string writtenString(const std::string& bytes) {
    JsonWriter json;
    json.string(bytes);
    return json.release();
}

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // char may be signed, and a negative value would index in front of the table. As an
        // unsigned byte, E9 splits into 14 and 9 and prints as "E9 ".
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
        text += ' ';
    }
    return text;
}

// The bytes that 1.x's own writer gave and nlohmann-json's dump gives, written out: a .glb's JSON
// keeps them whichever serializer does the work.
TEST(JsonWriter, StringsAreEscapedAsNlohmannDumpsThem) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string written;
    };
    using namespace std::string_literals;
    // The expected texts show how many U+FFFD an invalid sequence yields. A valid beginning that
    // breaks off counts once: E2 82 before "b" gives one. Bytes that can't start or continue a
    // sequence count singly: E0 80 AF gives three, since 80 may not follow E0. Literals are split,
    // as in "\xC3" "a", because a hex escape would otherwise take the letter as another digit, and
    // the s suffix keeps the text behind a NUL.
    const Case cases[] = {
        {"empty", "",
         "\"\""},
        {"plain ASCII", "block 0x30 slot 4",
         "\"block 0x30 slot 4\""},
        {"every control byte", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14"
                               "\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F",
         "\"\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\""},
        {"NUL inside", "a\0b"s,
         "\"a\\u0000b\""},
        {"quotes and backslashes", "say \"hi\" \\ C:\\maps\\",
         "\"say \\\"hi\\\" \\\\ C:\\\\maps\\\\\""},
        {"a slash and DEL", "a/b\x7F",
         "\"a/b\x7F\""},
        {"2-byte UTF-8", "caf\xC3\xA9 \xC2\x80 \xDF\xBF",
         "\"caf\xC3\xA9 \xC2\x80 \xDF\xBF\""},
        {"3-byte UTF-8", "\xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xEF\xBF\xBF",
         "\"\xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xEF\xBF\xBF\""},
        {"4-byte UTF-8", "\xF0\x90\x80\x80 \xF0\x9F\x98\x80 \xF3\xBF\xBF\xBF \xF4\x8F\xBF\xBF",
         "\"\xF0\x90\x80\x80 \xF0\x9F\x98\x80 \xF3\xBF\xBF\xBF \xF4\x8F\xBF\xBF\""},
        {"overlong 2-byte (C0, C1)", "\xC0\xAF \xC1\xBF",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"overlong 3-byte", "\xE0\x80\xAF \xE0\x9F\xBF",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"overlong 4-byte", "\xF0\x80\x80\xAF \xF0\x8F\xBF\xBF",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogates", "\xED\xA0\x80 \xED\xBF\xBF \xED\xA0\xBD\xED\xB8\x80",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"above U+10FFFF", "\xF4\x90\x80\x80 \xF7\xBF\xBF\xBF",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"lone continuation bytes", "\x80 \xBF\x80\xBF a\x8F",
         "\"\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD a\xEF\xBF\xBD\""},
        {"F5 to FF", "\xF5 \xF8\x88\x80\x80\x80 \xFC\x84\x80\x80\x80\x80 \xFE\xFF",
         "\"\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"ISO-8859-1 name", "say \"hi\"\\\xE9.bsp",
         "\"say \\\"hi\\\"\\\\\xEF\xBF\xBD.bsp\""},
        {"sequence broken by ASCII", "\xC3" "a \xE2\x82" "b \xF0\x9F\x98" "c",
         "\"\xEF\xBF\xBD" "a \xEF\xBF\xBD" "b \xEF\xBF\xBD" "c\""},
        {"sequence broken by a lead byte", "\xE2\xC3\xA9 \xF0\x9F\xE2\x82\xAC \xC3\xF0\x9F\x98\x80",
         "\"\xEF\xBF\xBD\xC3\xA9 \xEF\xBF\xBD\xE2\x82\xAC \xEF\xBF\xBD\xF0\x9F\x98\x80\""},
        {"sequence broken by a control byte", "\xE2\x82\n\xF0\x09",
         "\"\xEF\xBF\xBD\\n\xEF\xBF\xBD\\t\""},
        {"sequence broken by a quote", "\xC3\"\xE2\x82\\",
         "\"\xEF\xBF\xBD\\\"\xEF\xBF\xBD\\\\\""},
        {"truncated at the end, 2 of 3", "x\xE2\x82",
         "\"x\xEF\xBF\xBD\""},
        {"truncated at the end, 3 of 4", "x\xF0\x9F\x98",
         "\"x\xEF\xBF\xBD\""},
        {"truncated at the end, lead only", "x\xF4",
         "\"x\xEF\xBF\xBD\""},
        {"a sequence too long", "\xC3\xA9\xA9 \xE2\x82\xAC\x80",
         "\"\xC3\xA9\xEF\xBF\xBD \xE2\x82\xAC\xEF\xBF\xBD\""},
        {"only invalid bytes", "\xFF\xFE\xFD\xC0\x80",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + hex(c.bytes));
        // Writer and reference are each held against the literal, so a failure tells which of the
        // two has moved away from the expected bytes.
        EXPECT_EQ(writtenString(c.bytes), c.written);
        EXPECT_EQ(nlohmannString(c.bytes), c.written);
    }
}

// The escaping that the header states, written out: it holds whichever serializer does the work.
TEST(JsonWriter, StringsAreEscapedAsStated) {
    using namespace std::string_literals;
    // Unlike the test above, this one doesn't consult nlohmann-json. The NUL is appended as a
    // character, which keeps it in the string.
    const std::pair<std::string, std::string> cases[] = {
        {"block 0x40 slot 3", "\"block 0x40 slot 3\""},
        {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"\x01\x1F"s + '\0', "\"\\u0001\\u001f\\u0000\""},
        {"a/b\x7F", "\"a/b\x7F\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"\xC3" "a", "\"\xEF\xBF\xBD" "a\""},
        {"\xFF\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"x\xE2\x82", "\"x\xEF\xBF\xBD\""},
    };
    for (const auto& [bytes, written] : cases) EXPECT_EQ(writtenString(bytes), written) << hex(bytes);
}

// Short strings over the bytes where the decoding changes course, from a fixed seed.
TEST(JsonWriter, RandomStringsOfEdgeBytesAreEscapedAsNlohmannDumpsThem) {
    // The bytes lie at the borders of the UTF-8 rules: 8F/90 and 9F/A0 are where the range allowed
    // for a second byte ends or begins after the leads E0, ED, F0 and F4, while C0, C1 and F5
    // upwards never occur in valid text. The quote, the backslash and the control bytes mix
    // escapes into broken sequences.
    static constexpr unsigned char kBytes[] = {0x00, 0x08, 0x0A, 0x1F, 0x20, '"',  '\\', 'A',  0x7F, 0x80, 0x8F,
                                               0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
                                               0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
    std::mt19937 random(20240611);
    // Both bounds of the distribution are inclusive, hence the - 1 for the last index. Length 0
    // covers the empty string. The standard fixes the output of mt19937 but not that of the
    // distributions, so another standard library may draw other strings from the same seed.
    std::uniform_int_distribution<std::size_t> length(0, 10), pick(0, sizeof kBytes - 1);
    for (int i = 0; i < 50000; ++i) {
        std::string bytes(length(random), '\0');
        for (char& c : bytes) c = static_cast<char>(kBytes[pick(random)]);
        ASSERT_EQ(writtenString(bytes), nlohmannString(bytes)) << hex(bytes);
    }
}

TEST(JsonWriter, KeysAreEscapedLikeStrings) {
    // One name brings together a quote, a backslash, a control byte and a byte that is invalid
    // UTF-8, so the key takes each kind of escape and the replacement too.
    const std::string name = "a\"b\\\x01\xE9";
    JsonWriter json;
    json.beginObject().key(name).integer(1).endObject();
    EXPECT_EQ(json.release(), "{" + nlohmannString(name) + ":1}");
}

// std::to_chars(first, last, double): the reference, which the writer may not use.
std::string toChars(double value) {
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so 64 always suffice. to_chars writes no terminating NUL, which is why the string is built
    // from the two pointers.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    EXPECT_EQ(result.ec, std::errc());
    return std::string(buffer, result.ptr);
}

// appendShortestDouble adds to the text it is given, so each call starts from an empty string.
std::string shortest(double value) {
    std::string text;
    appendShortestDouble(text, value);
    return text;
}

TEST(JsonWriter, DoublesAreWrittenAsToCharsWritesThem) {
    // An f32 widened to a double keeps its exact value, but the digits must now tell it from
    // neighbouring doubles: 0.1f is written as 0.10000000149011612, not as 0.1. The values cast
    // from float below are there for this.
    const double denormalF32 = static_cast<double>(std::numeric_limits<float>::denorm_min());
    // The notation is decided by length, with at least two exponent digits: 1e4 gives 10000
    // because 1e+04 is no shorter, while 1e5 gives 1e+05, five characters against six. In the same
    // way 0.001 stays fixed and 0.0001 becomes 1e-04.
    const double values[] = {
        0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 10.0, 100.0, 1234.5, -7.25,
        static_cast<double>(0.1f), static_cast<double>(1e20f), static_cast<double>(1e-7f),
        static_cast<double>(FLT_MAX), static_cast<double>(-FLT_MAX), static_cast<double>(FLT_MIN), denormalF32,
        static_cast<double>(123456789.0f), static_cast<double>(16777216.0f), static_cast<double>(16777217.0f),
        static_cast<double>(3.4028234e38f), static_cast<double>(1.17549435e-38f), static_cast<double>(1.5e-7f),
        0.1, 0.2, 0.3, 1.0 / 3.0, 2.0 / 3.0, 1e15, 1e16, 1e17, 1e20, 1e21, 1e22, 1e23, 0.0001, 0.00001, 0.001,
        1.5e-7, 5e-324, 1e-323, 2.2250738585072014e-308, 2.2250738585072009e-308, 1.7976931348623157e308,
        4.9406564584124654e-324, 9007199254740992.0, 9007199254740993.0, 18014398509481984.0,
        123456789012345680000.0, 1.2345678901234567e21,
        // Fixed and scientific notation of the same length: fixed wins.
        0.001, 0.0012, 1e4, 12e4, 123e5, 1234e6, 1.5e-3, 100000.0, 1e5, 1e6, 1.2e6,
        // One digit more or less than the tie.
        1e-5, 1.2e-4, 1.23e-3, 1e3, 9.999999e-4, 99999.0, 999999.0, 1000000.0,
        // Three-digit exponents.
        1e100, 1e-100, 1.5e300, 2.5e-300, 1e308,
        // Powers of two, where the double below is nearer than the one above.
        0x1p-1022, 0x1p-1021, 0x1p-1000, 0x1p-149, 0x1p-126, 0x1p-100, 0x1p-10, 0x1p60, 0x1p64, 0x1p100, 0x1p1023,
    };
    for (const double value : values) {
        SCOPED_TRACE(toChars(value));
        EXPECT_EQ(shortest(value), toChars(value));
        // number() has to give the same text as the bare function, with nothing added around a
        // value that stands alone.
        JsonWriter json;
        json.number(value);
        EXPECT_EQ(json.release(), toChars(value));
    }
}

// Every power of two, every f32 power of two and their neighbours: the ranges that read back as
// these doubles reach further above them than below.
TEST(JsonWriter, PowersOfTwoAndTheirNeighboursAreWrittenAsToCharsWritesThem) {
    // From the smallest subnormal, 2^-1074, to the largest power of two a double holds. The
    // neighbour below the first is 0, so its negation also tests -0; the neighbour above the last
    // is still finite.
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        const double power = std::ldexp(1.0, exponent);
        for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, HUGE_VAL)}) {
            ASSERT_EQ(shortest(value), toChars(value)) << exponent;
            ASSERT_EQ(shortest(-value), toChars(-value)) << exponent;
        }
    }
    // The same walk over the range of f32, subnormals included. Neighbours are taken as floats,
    // one f32 step away, and only then widened, so they are other doubles than those of the loop
    // above.
    for (int exponent = -149; exponent <= 127; ++exponent) {
        const float power = std::ldexp(1.0f, exponent);
        for (const float value : {power, std::nextafter(power, 0.0f), std::nextafter(power, HUGE_VALF)})
            ASSERT_EQ(shortest(static_cast<double>(value)), toChars(static_cast<double>(value))) << exponent;
    }
}

// Powers of ten and their neighbours, where the count of digits and the notation change.
TEST(JsonWriter, PowersOfTenAndTheirNeighboursAreWrittenAsToCharsWritesThem) {
    for (int exponent = -323; exponent <= 308; ++exponent) {
        // strtod reads the decimal text and gives the double nearest to the power of ten, where a
        // computed power could be off by a rounding step.
        const double power = std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr);
        for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, HUGE_VAL)})
            ASSERT_EQ(shortest(value), toChars(value)) << exponent;
        const float f = static_cast<float>(power);
        // The range of f32 is much narrower: 1e39 becomes infinity and 1e-46 becomes 0, so such
        // exponents are tested as doubles only.
        if (!std::isfinite(f) || f == 0) continue;
        for (const float value : {f, std::nextafter(f, 0.0f), std::nextafter(f, HUGE_VALF)})
            ASSERT_EQ(shortest(static_cast<double>(value)), toChars(static_cast<double>(value))) << exponent;
    }
}

TEST(JsonWriter, RandomF32ValuesAreWrittenAsToCharsWritesThem) {
    std::mt19937 random(7);
    int written = 0;
    while (written < 300000) {
        // Random bits, not random values: this spreads the numbers evenly over the exponents, so
        // tiny and huge ones come up as often as ordinary ones. The cast is needed because the
        // generator's result type may be wider than 32 bits, and bit_cast demands equal sizes.
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (!std::isfinite(value)) continue;
        // Infinities and NaNs are skipped before the count goes up, so 300000 finite values are
        // compared.
        ++written;
        ASSERT_EQ(shortest(static_cast<double>(value)), toChars(static_cast<double>(value)))
            << std::bit_cast<std::uint32_t>(value);
    }
}

TEST(JsonWriter, RandomDoublesAreWrittenAsToCharsWritesThem) {
    std::mt19937_64 random(11);
    int written = 0;
    while (written < 100000) {
        // Here the generator yields 64 bits, a whole double at a time, including its sign and the
        // subnormal range.
        const auto value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        ++written;
        ASSERT_EQ(shortest(value), toChars(value)) << std::bit_cast<std::uint64_t>(value);
    }
    // Short decimals, whose doubles often lie near the middle between two decimals of few digits.
    std::uniform_int_distribution<std::int64_t> digits(-999999, 999999);
    // An integer of up to six digits is joined to an exponent, giving texts such as -1234e-7, and
    // strtod turns them into the nearest double.
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 50000; ++i) {
        const std::string text = std::to_string(digits(random)) + "e" + std::to_string(exponent(random));
        const double value = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(shortest(value), toChars(value)) << text;
    }
}

TEST(JsonWriter, ValuesArraysAndObjects) {
    // A single document runs through empty and nested containers, so a comma that is missing or
    // misplaced after a closed container, a key or a first element changes the text.
    JsonWriter json;
    json.beginObject();
    json.key("empty array").beginArray().endArray();
    json.key("empty object").beginObject().endObject();
    json.key("numbers").beginArray();
    // The ends of the 64-bit ranges, neither of which a double could carry with all digits between
    // them. The narrow types follow because int8_t and uint8_t are character types in the usual
    // libraries and must still come out as numbers.
    json.integer(std::numeric_limits<std::uint64_t>::max()).integer(std::numeric_limits<std::int64_t>::min());
    // The smallest int is written as a difference because 2147483648 doesn't fit an int, so its
    // negated literal would have a wider type.
    json.integer(std::int8_t{-1}).integer(std::uint8_t{255}).integer(std::uint16_t{65535}).integer(-2147483647 - 1);
    json.integer(0).number(-0.5).number(1e21).endArray();
    json.key("nested").beginArray().beginArray().boolean(true).endArray().beginObject().key("x").boolean(false);
    json.endObject().string("s").endArray();
    json.endObject();
    EXPECT_EQ(json.release(),
              R"({"empty array":[],"empty object":{},"numbers":[18446744073709551615,-9223372036854775808,-1,255,)"
              R"(65535,-2147483648,0,-0.5,1e+21],"nested":[[true],{"x":false},"s"]})");

    // A writer that has given its text away starts again.
    json.beginArray().integer(1).endArray();
    EXPECT_EQ(json.release(), "[1]");
    json.string("alone");
    EXPECT_EQ(json.release(), "\"alone\"");
}

TEST(JsonWriter, MisuseIsRefused) {
    // Each entry goes wrong at its last call, the calls before it only setting up the state. That
    // covers order and nesting, numbers JSON can't express, and a release() of text that is not
    // one complete value.
    const std::function<void(JsonWriter&)> misuses[] = {
        [](JsonWriter& json) { json.beginObject().integer(1); },               // a value without its key
        [](JsonWriter& json) { json.beginArray().key("k"); },                  // a key in an array
        [](JsonWriter& json) { json.key("k"); },                               // a key outside everything
        [](JsonWriter& json) { json.beginObject().key("a").key("b"); },        // two keys in a row
        [](JsonWriter& json) { json.beginObject().key("a").endObject(); },     // a key without its value
        [](JsonWriter& json) { json.beginObject().endArray(); },               // the wrong bracket
        [](JsonWriter& json) { json.beginArray().endObject(); },               // the wrong brace
        [](JsonWriter& json) { json.endArray(); },                             // nothing open
        [](JsonWriter& json) { json.integer(1).integer(2); },                  // two values at the top
        [](JsonWriter& json) { json.beginArray().endArray().beginArray(); },   // two values at the top
        [](JsonWriter& json) { json.number(HUGE_VAL); },                       // no infinity in JSON
        [](JsonWriter& json) { json.number(std::numeric_limits<double>::quiet_NaN()); },
        [](JsonWriter& json) { json.release(); },                              // nothing written
        [](JsonWriter& json) { json.beginArray().integer(1).release(); },      // not closed
        [](JsonWriter& json) { json.beginObject().key("a").release(); },       // a key without its value
    };
    for (std::size_t i = 0; i < std::size(misuses); ++i) {
        // Each misuse gets a writer of its own, so the state left behind by one exception can't
        // cause the next.
        JsonWriter json;
        EXPECT_THROW(misuses[i](json), std::logic_error) << "misuse " << i;
    }
}

}  // namespace
}  // namespace bsp
