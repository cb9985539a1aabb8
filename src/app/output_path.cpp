/*
 * Derives output names from the text of the input path alone, without asking the file system.
 * gltfPathFor builds on outputPathFor and swaps the ending, so both follow the same extension and
 * case rules.
 */
#include "app/output_path.h"

namespace bsp {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string outputPathFor(std::string_view inputPath, PathStyle style) {
    const std::size_t lastDelimiter = inputPath.find_last_of("\\:/");
    const std::size_t lastDot = inputPath.rfind('.');
    std::string path(inputPath);
    // A dot in a folder name is no extension: "a.b/c" becomes "a.b/c_pc.bsp".
    if (lastDot != std::string_view::npos &&
        (lastDelimiter == std::string_view::npos || lastDot > lastDelimiter))
        path.resize(lastDot);
    path += "_pc.bsp";

    // In Posix style "Maps/E1.BSP" gives "Maps/e1_pc.bsp"; in Windows style the folder is lowered
    // too.
    std::size_t lowerFrom = 0;
    if (style == PathStyle::Posix) {
        const std::size_t lastSlash = path.rfind('/');
        if (lastSlash != std::string::npos) lowerFrom = lastSlash + 1;
    }
    for (std::size_t i = lowerFrom; i < path.size(); ++i) path[i] = asciiLower(path[i]);
    return path;
}

std::string gltfPathFor(std::string_view inputPath, PathStyle style) {
    std::string path = outputPathFor(inputPath, style);
    // Relies on outputPathFor always ending in exactly this suffix.
    path.resize(path.size() - std::string_view("_pc.bsp").size());
    return path + ".glb";
}

PathStyle nativePathStyle() {
#if defined(_WIN32)
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

}  // namespace bsp
