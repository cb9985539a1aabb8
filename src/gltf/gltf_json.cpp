/*
 * Checks the nesting of a JSON chunk, parses it into a tree, and reads typed values out of that
 * tree. The typed readers build on the plain lookup: an absent member gives nothing, a fallback or
 * an error depending on the reader, while a present member of the wrong type is an error in all of
 * them. Readers that return a reference or pointer hand out a place inside the tree, so the parsed
 * root must outlive what they return.
 */
#include "gltf/gltf_json.h"

#include <cmath>

#include "support/errors.h"

namespace bsp {

namespace {

const nlohmann::json& emptyArray() {
    // Static, so that optionalArray can return a reference to it after the call has ended.
    static const nlohmann::json empty = nlohmann::json::array();
    return empty;
}

std::string memberText(const char* key, const std::string& where) { return where + ": \"" + key + "\""; }

std::optional<std::uint64_t> wholeNumber(const nlohmann::json& value) {
    // Tested first because the library also counts unsigned values as integers, and reading one
    // above 2^63 - 1 as signed would turn it negative.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number >= 0) return static_cast<std::uint64_t>(number);
        return std::nullopt;
    }
    // Accepts 3.0 as 3 and refuses 2.5. The parser stores an integer too large for 64 bits as a
    // double, so 18446744073709551616 arrives here and fails the range test, which also has to
    // come before the cast because converting an out-of-range double is undefined.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^64 is the first double past the range.
        if (number >= 0 && number < 18446744073709551616.0 && std::floor(number) == number)
            return static_cast<std::uint64_t>(number);
    }
    return std::nullopt;
}

}  // namespace

void failGltf(const std::string& message) { throw ConvertError(ErrorKind::InvalidGltf, message); }

nlohmann::json parseGltfJson(std::span<const std::uint8_t> chunk) {
    // The nesting is measured before parsing, by brackets outside strings, as the parser reads them
    // up to its first error. (The parser's callback sees the depth too, but the callback parser of
    // nlohmann-json looks through the enclosing container at the end of every object: a long list
    // of nodes would take quadratic time.)
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const std::uint8_t c : chunk) {
        if (inString) {
            // A backslash shields exactly one following byte: in \" the quote does not end the
            // string, while in \\" the second backslash is used up and the quote does. Bytes of
            // multi-byte UTF-8 characters are all above 127 and never match these characters.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 64th open level passes and the 65th fails, before the parser has built anything.
            if (++depth > kGltfJsonDepthLimit) {
                failGltf("JSON chunk: objects and arrays are nested more than " + std::to_string(kGltfJsonDepthLimit) +
                         " deep");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(chunk.begin(), chunk.end(), nullptr, /*allow_exceptions=*/true);
    } catch (const nlohmann::json::exception& error) {
        failGltf(std::string("JSON chunk: ") + error.what());
    }
    if (!root.is_object()) failGltf("JSON chunk: the top level is not an object");
    return root;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    // A value that is not an object is treated like one without the member. A member whose value
    // is null is still found, so the typed readers report it as a wrong type, not as absent.
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const nlohmann::json& requiredMember(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json* value = member(object, key);
    if (!value) failGltf(where + " has no \"" + key + "\"");
    return *value;
}

std::uint64_t requiredUnsigned(const nlohmann::json& object, const char* key, const std::string& where) {
    // A wrong type fails inside optionalUnsigned, so an empty result here can only mean that the
    // member is absent.
    const std::optional<std::uint64_t> value = optionalUnsigned(object, key, where);
    if (!value) failGltf(where + " has no \"" + key + "\"");
    return *value;
}

std::optional<std::uint64_t> optionalUnsigned(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json* value = member(object, key);
    if (!value) return std::nullopt;
    const std::optional<std::uint64_t> number = wholeNumber(*value);
    if (!number) failGltf(memberText(key, where) + " is not a whole number >= 0");
    return number;
}

std::uint64_t unsignedValue(const nlohmann::json& value, const std::string& what) {
    const std::optional<std::uint64_t> number = wholeNumber(value);
    if (!number) failGltf(what + " is not a whole number >= 0");
    return *number;
}

double numberValue(const nlohmann::json& value, const std::string& what) {
    if (!value.is_number()) failGltf(what + " is not a number");
    // Integers are accepted too and converted; beyond 2^53 the double may be a rounded value.
    const double number = value.get<double>();
    if (!std::isfinite(number)) failGltf(what + " is not finite");
    return number;
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) failGltf(memberText(key, where) + " is not a string");
    return value->get<std::string>();
}

bool optionalBool(const nlohmann::json& object, const char* key, const std::string& where, bool fallback) {
    const nlohmann::json* value = member(object, key);
    if (!value) return fallback;
    // Nothing is coerced: 1 or "true" is an error, and the fallback serves only an absent member.
    if (!value->is_boolean()) failGltf(memberText(key, where) + " is not true or false");
    return value->get<bool>();
}

const nlohmann::json& optionalArray(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json* value = member(object, key);
    if (!value) return emptyArray();
    if (!value->is_array()) failGltf(memberText(key, where) + " is not an array");
    return *value;
}

const nlohmann::json& requiredObject(const nlohmann::json& object, const char* key, const std::string& where) {
    const nlohmann::json& value = requiredMember(object, key, where);
    if (!value.is_object()) failGltf(memberText(key, where) + " is not an object");
    return value;
}

const nlohmann::json& arrayElement(const nlohmann::json& root, const char* key, std::uint64_t index, const char* what,
                                   const std::string& referrer) {
    // A missing array reads as empty, so any index into it fails below with a count of 0.
    const nlohmann::json& array = optionalArray(root, key, "the file");
    if (index >= array.size()) {
        failGltf(std::string(what) + " " + std::to_string(index) + (referrer.empty() ? "" : " (" + referrer + ")") +
                 " does not exist (the file has " +
                 std::to_string(array.size()) + ")");
    }
    // The index was compared in 64 bits above, so narrowing it to size_t cannot select a different
    // element.
    const nlohmann::json& element = array[static_cast<std::size_t>(index)];
    if (!element.is_object()) failGltf(std::string(what) + " " + std::to_string(index) + " is not an object");
    return element;
}

void numbers(const nlohmann::json& object, const char* key, const std::string& where, double* out, std::size_t count) {
    const nlohmann::json& array = requiredMember(object, key, where);
    // The size is checked before the first write, so out needs room for exactly count values. A
    // bad element stops the loop midway, leaving the earlier ones already written: with [1, 2,
    // "x"] the first two slots of out have changed when the error is thrown.
    if (!array.is_array() || array.size() != count)
        failGltf(memberText(key, where) + " is not an array of " + std::to_string(count) + " numbers");
    for (std::size_t i = 0; i < count; ++i)
        out[i] = numberValue(array[i], memberText(key, where) + " element " + std::to_string(i));
}

}  // namespace bsp
