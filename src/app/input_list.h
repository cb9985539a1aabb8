#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bsp {

// One file to convert, named as the user named it (a folder's files as folder + separator +
// name), or an argument that stands for no file, with the reason.
struct InputFile {
    std::string path;
    std::string problem;  // empty for a file to convert
};

// The files that the command line's inputs stand for, in order: a file as it is; a folder as every
// file directly in it whose name bspconvert::isWorldFileName takes, in name order. A folder that cannot be read or
// holds no such file gives one entry with a problem.
std::vector<InputFile> expandInputs(std::span<const std::string> inputs);

}  // namespace bsp
