#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// The JSON of the glTF export's .glb, written front to back in compact form: no space and no line
// break, members in the order they are written.
// The writer puts the commas and the colons itself.
//
// Strings are escaped by nlohmann-json's serializer, with ensure_ascii off and the replacing error
// handler: \" \\ \b \f \n \r \t, other bytes below 0x20 as \u00xx (lowercase hex), valid UTF-8 as
// it is, and U+FFFD for each invalid UTF-8 sequence.
//
// Numbers: integers in decimal; doubles in the shortest form that reads back as the same double,
// fixed or scientific notation as std::to_chars(double) chooses (see appendShortestDouble). This is
// why the writer is not nlohmann-json's own: it would write 4781.0 for 4781 and -0.0 for -0, and
// the bytes of a .glb are a contract.

namespace bsp {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The key of the next value; only inside an object.
    JsonWriter& key(std::string_view name);

    JsonWriter& string(std::string_view text);
    JsonWriter& boolean(bool value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JsonWriter& integer(T value) {
        if constexpr (std::is_signed_v<T>)
            return signedInteger(value);
        else
            return unsignedInteger(value);
    }
    // A finite double; the caller leaves out infinities and NaNs, which JSON cannot hold.
    JsonWriter& number(double value);

    // The text of the one value written, every array and object closed. The writer is empty then.
    std::string release();

private:
    JsonWriter& signedInteger(std::int64_t value);
    JsonWriter& unsignedInteger(std::uint64_t value);
    // The comma, or nothing after a key; checks that a value may come here.
    void beforeValue();
    void afterValue() { separate_ = true; }
    void close(char opening, char closing);

    std::string text_;
    std::string open_;       // the opening bracket of each array and object not yet closed
    bool separate_ = false;  // a value or member came before in the innermost array or object
    bool afterKey_ = false;
};

// Appends a finite double as std::to_chars(first, last, value) writes it: the fewest significant
// digits that read back as `value` (the ones closest to it among those), in fixed notation unless
// scientific notation ("1e+20", "1.5e-07": printf's %e form) is shorter with these digits; a whole
// number in fixed notation with every digit of its exact value, as printf's %.0f writes it
// ("123456789012345683968", not "123456789012345680000"); "-0" for negative zero.
// Exact integer arithmetic only: neither the C library's conversions nor the locale are involved.
void appendShortestDouble(std::string& out, double value);

}  // namespace bsp
