#include "app/input_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace bsp {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 inside the program, on every system.
fs::path fromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string toUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                          return lower(a) == lower(b);
                      });
}

void addFolder(const std::string& folder, std::vector<InputFile>& files) {
    std::error_code error;
    fs::directory_iterator entries(fromUtf8(folder), error);
    std::vector<std::string> names;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = toUtf8(entries->path().filename());
        std::error_code typeError;
        if (isWorldFileName(name) && entries->is_regular_file(typeError)) names.push_back(name);
    }
    if (error) {
        files.push_back({folder, "Cannot read folder \"" + folder + "\": " + error.message()});
        return;
    }
    if (names.empty()) {
        files.push_back({folder, "The folder \"" + folder + "\" holds no world file (no name ending in \".bsp\")"});
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back({toUtf8(fromUtf8(folder) / fromUtf8(name)), {}});
}

}  // namespace

bool isWorldFileName(std::string_view name) {
    return endsWithIgnoringCase(name, ".bsp") && !endsWithIgnoringCase(name, "_pc.bsp");
}

std::vector<InputFile> expandInputs(std::span<const std::string> inputs) {
    std::vector<InputFile> files;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (fs::is_directory(fromUtf8(input), error))
            addFolder(input, files);
        else
            files.push_back({input, {}});
    }
    return files;
}

}  // namespace bsp
