#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bspconvert/file_names.h"

namespace bsp {

struct CommandLine;

// Why the command line's --output cannot take its inputs: with several inputs, or a folder among
// them, PATH must be a folder that exists. Nothing when it can (or when there is no --output).
std::optional<std::string> outputProblem(const CommandLine& commandLine);

// Where a run saves the output of each input: by default beside the input, by the library's name
// rule (outputName for a converted world, gltfOutputName for an export); with --output PATH, as
// PATH itself, or, when PATH is a folder, in it under the name the rule gives the input's file
// name. With --output, two inputs of one run never go to one path: the second fails with a
// file create error (FileError), so that no output of the run replaces another.
class OutputTarget {
public:
    using NameRule = std::string (*)(std::string_view inputPath, bspconvert::PathStyle style);

    OutputTarget(std::optional<std::string> output, NameRule rule);

    std::string pathFor(const std::string& inputPath);

private:
    std::optional<std::string> output_;
    bool outputIsFolder_ = false;
    NameRule rule_;
    std::set<std::string> taken_;
};

// Whether, of `inputPaths` given to `target` in order, two would be saved to one path or one would be
// saved where another is read (paths compared as written, ASCII letters of either case alike, as
// some file systems take them). Such files are worked on one after another, so that which output
// is kept, and what a later file reads, stays what it always was. `target` is a copy: the run's own
// takes nothing.
bool outputsMeet(OutputTarget target, const std::vector<std::string>& inputPaths);

}  // namespace bsp
