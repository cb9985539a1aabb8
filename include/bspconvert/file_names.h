#pragma once

// bspconvert's rules for files and their names, shared by the console program and the JavaScript
// package: which files of a folder are worlds, what the outputs are named, and which files are
// refused before they are read. Nothing here touches the file system.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bspconvert/export.h"

namespace bspconvert {

// How a file's bytes are refused before they are read: the size limit of a plain world. A file
// that begins as a plain world ("DLRW", its first kFileHeadBytes bytes) and is larger than its
// 32-bit offsets can reach cannot be converted: Error of kind BadWorld ("the world is too large").
inline constexpr std::size_t kFileHeadBytes = 4;
BSPCONVERT_API void checkFileSize(std::uint64_t size, std::span<const std::uint8_t> head);

// How much of an output path is lower-cased.
enum class PathStyle {
    Windows,  // the whole path: Windows finds the folders whatever their case
    Posix,    // only the last "/"-separated component, so the file lands in the folder named
};
constexpr PathStyle kNativePathStyle =
#if defined(_WIN32)
    PathStyle::Windows;
#else
    PathStyle::Posix;
#endif

// The converted world's path: the input path without its extension (everything from the last "."
// that comes after the last "\", ":" or "/"), followed by "_pc.bsp", lower-cased (ASCII A to Z
// only). "/" ends the folder part in both styles.
BSPCONVERT_API std::string outputName(std::string_view inputPath, PathStyle style = kNativePathStyle);

// The glTF export's path: outputName with ".glb" in place of "_pc.bsp".
BSPCONVERT_API std::string gltfOutputName(std::string_view inputPath, PathStyle style = kNativePathStyle);

// Whether a folder's file is taken as a world: its name ends in ".bsp" in any case, but not in
// "_pc.bsp" (a converted world).
BSPCONVERT_API bool isWorldFileName(std::string_view name);

}  // namespace bspconvert
