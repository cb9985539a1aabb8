// The rules for a run's files: the outputs' names, which files of a folder are worlds, and the
// size check made before a file is read.
#include "bspconvert/file_names.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "bspconvert/bspconvert.h"
#include "container/stream_codec.h"
#include "world/world_format.h"

namespace bspconvert {
namespace {

// Lower-cases ASCII A-Z and leaves every other byte alone (names are UTF-8): the only case rule of
// file names in this program.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

constexpr std::string_view kConvertedSuffix = "_pc.bsp";

static_assert(kFileHeadBytes >= sizeof(std::uint32_t));

}  // namespace

void checkFileSize(std::uint64_t size, std::span<const std::uint8_t> head) {
    if (bsp::u32Inside(head, 0) == bsp::kWorldMagic && size > bsp::kMaxWorldBytes)
        throw Error(ErrorKind::BadWorld, "the world is too large: the file is " + std::to_string(size) +
                                             " bytes long, more than a world's 32-bit offsets can reach (" +
                                             std::to_string(bsp::kMaxWorldBytes) + " bytes)");
}

std::string outputName(std::string_view inputPath, PathStyle style) {
    const std::size_t lastDelimiter = inputPath.find_last_of("\\:/");
    const std::size_t lastDot = inputPath.rfind('.');
    std::string path(inputPath);
    if (lastDot != std::string_view::npos && (lastDelimiter == std::string_view::npos || lastDot > lastDelimiter))
        path.resize(lastDot);
    path += kConvertedSuffix;
    std::size_t lowerFrom = 0;
    if (style == PathStyle::Posix) {
        const std::size_t lastSlash = path.rfind('/');
        if (lastSlash != std::string::npos) lowerFrom = lastSlash + 1;
    }
    for (std::size_t i = lowerFrom; i < path.size(); ++i) path[i] = asciiLower(path[i]);
    return path;
}

std::string gltfOutputName(std::string_view inputPath, PathStyle style) {
    std::string path = outputName(inputPath, style);
    path.resize(path.size() - kConvertedSuffix.size());
    return path + ".glb";
}

bool isWorldFileName(std::string_view name) {
    return endsWithIgnoringCase(name, ".bsp") && !endsWithIgnoringCase(name, kConvertedSuffix);
}

}  // namespace bspconvert
