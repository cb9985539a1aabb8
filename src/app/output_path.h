#pragma once

#include <string>
#include <string_view>

namespace bsp {

// How much of the output path is lower-cased.
enum class PathStyle {
    // The whole path: Windows finds the folders whatever their case.
    Windows,
    // Only the final component ("/"-separated), so that the file lands in the directory the user
    // named on a case-sensitive file system.
    Posix,
};

// Lower-cases ASCII A-Z and leaves every other byte alone (names are UTF-8): the only case rule of
// file names in this program.
char asciiLower(char c);

// The converted world's path: the input path without its extension (everything from the last "."
// that comes after the last "\", ":" or "/"), followed by "_pc.bsp", lower-cased (ASCII A-Z only).
// "/" ends the folder part in both styles: Windows takes it as a separator too, and users type it.
std::string outputPathFor(std::string_view inputPath, PathStyle style);

// The style of the system the program runs on.
PathStyle nativePathStyle();

// The glTF export's path: the converted world's path with ".glb" in place of "_pc.bsp".
std::string gltfPathFor(std::string_view inputPath, PathStyle style);

}  // namespace bsp
