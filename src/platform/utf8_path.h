#pragma once

#include <filesystem>
#include <string>

// Paths are UTF-8 inside the program on every system; std::filesystem takes them through these
// (a plain std::string would be read in the system's ANSI code page on Windows).

namespace bsp {

inline std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace bsp
