/*
 * Writes and reads the names that tie glTF nodes to entry slots and glTF materials to material
 * ids. Both readers take the same path: withoutCopySuffix cuts the name, the word in front of the
 * number is checked, and wholeNumber turns the digits into a value within the target type's range.
 * No state is kept between calls, and the views passed along point into the caller's text.
 */
#include "gltf/gltf_layout.h"

#include <limits>

#include "support/errors.h"

namespace bsp {
namespace {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number that the digits `text` (one or more, nothing else) spell, when it is at most `max`.
std::optional<std::uint32_t> wholeNumber(std::string_view text, std::uint32_t max) {
    // materialIdOfName passes on whatever follows its word, so "material " ends here and "material
    // 3 " at the digit test below.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so `value` is at most 2^32 - 1 before the next multiplication
        // and 64 bits cannot overflow, however long the text.
        if (value > max) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The digits that end `text` (possibly none).
std::string_view trailingDigits(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && isDigit(text[start - 1])) --start;
    return text.substr(start);
}

}  // namespace

std::string_view withoutCopySuffix(std::string_view name) {
    const std::string_view digits = trailingDigits(name);
    // The size test must come before the dot test: for a name of digits only, such as "001", the
    // index of the character before them would wrap around.
    if (digits.empty() || digits.size() == name.size() || name[name.size() - digits.size() - 1] != '.') return name;
    return name.substr(0, name.size() - digits.size() - 1);
}

std::string blockNodeName(std::uint32_t offset, std::int32_t slot) {
    return "block " + hexOffset(offset) + " slot " + std::to_string(slot);
}

std::optional<std::int32_t> slotOfName(std::string_view name) {
    constexpr std::string_view kWord = "slot ";
    const std::string_view text = withoutCopySuffix(name);
    const std::string_view digits = trailingDigits(text);
    const std::string_view before = text.substr(0, text.size() - digits.size());
    if (digits.empty() || !before.ends_with(kWord)) return std::nullopt;
    const std::size_t word = before.size() - kWord.size();
    if (word > 0 && before[word - 1] != ' ') return std::nullopt;
    const auto slot = wholeNumber(digits, std::numeric_limits<std::int32_t>::max());
    if (!slot) return std::nullopt;
    return static_cast<std::int32_t>(*slot);
}

std::string materialName(std::uint16_t id) { return "material " + std::to_string(id); }

std::optional<std::uint16_t> materialIdOfName(std::string_view name) {
    constexpr std::string_view kWord = "material ";
    const std::string_view text = withoutCopySuffix(name);
    if (!text.starts_with(kWord)) return std::nullopt;
    const auto id = wholeNumber(text.substr(kWord.size()), std::numeric_limits<std::uint16_t>::max());
    if (!id) return std::nullopt;
    return static_cast<std::uint16_t>(*id);
}

}  // namespace bsp
