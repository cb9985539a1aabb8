#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace bsp {

// `text` as a whole number in decimal digits alone (no sign, no spaces) from 0 to `maximum`, or
// nothing.
inline std::optional<std::uint64_t> parseWholeNumber(std::string_view text, std::uint64_t maximum) {
    if (text.empty() || text.size() > 19) return std::nullopt;  // 19 digits cannot overflow
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > maximum) return std::nullopt;
    return value;
}

}  // namespace bsp
