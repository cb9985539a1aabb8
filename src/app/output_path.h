#pragma once

#include <string>
#include <string_view>

namespace bsp {

enum class PathStyle {
    // "\" and ":" end the component that may carry the extension; the whole path is lower-cased.
    Windows,
    // "/" ends it too, and only the final component ("/"-separated) is lower-cased, so that the
    // file lands in the directory the user named on a case-sensitive file system.
    Posix,
};

// The converted world's path: the input path without its extension (everything from the last "."
// that comes after the last delimiter), followed by "_pc.bsp", lower-cased (ASCII A-Z only).
std::string outputPathFor(std::string_view inputPath, PathStyle style);

// The glTF export's path: the converted world's path with ".glb" in place of "_pc.bsp".
std::string gltfPathFor(std::string_view inputPath, PathStyle style);

}  // namespace bsp
