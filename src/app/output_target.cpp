/*
 * Decides where each input's output goes and refuses collisions under --output. outputProblem
 * checks the command line's combination of inputs and output, pathFor then hands out paths one by
 * one and remembers them in taken_, and outputsMeet rehearses a whole run on its own copy of the
 * target to learn whether the files may be worked on at once.
 */
#include "app/output_target.h"

#include <filesystem>
#include <system_error>

#include "app/command_line.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "reports/failure_report.h"

namespace bsp {
namespace {

bool isFolder(const std::string& path) {
    std::error_code unused;
    // An error, such as a path that does not exist, counts as not being a folder instead of
    // throwing.
    return std::filesystem::is_directory(pathFromUtf8(path), unused);
}

// The file name of a path: what follows its last separator ("/"; on Windows also "\" and ":").
std::string_view fileNameOf(std::string_view path) {
    const std::size_t separator = path.find_last_of(bspconvert::kNativePathStyle == bspconvert::PathStyle::Windows ? "\\:/" : "/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

std::optional<std::string> outputProblem(const CommandLine& commandLine) {
    if (!commandLine.output) return std::nullopt;
    bool several = commandLine.inputs.size() > 1;
    // A single folder counts as several inputs, however many files it holds.
    for (const std::string& input : commandLine.inputs) several = several || isFolder(input);
    if (!several || isFolder(*commandLine.output)) return std::nullopt;
    return "option \"--output\" needs a folder that exists for several inputs or a folder, not \"" +
           *commandLine.output + "\"";
}

OutputTarget::OutputTarget(std::optional<std::string> output, NameRule rule)
    : output_(std::move(output)), rule_(rule) {
    // Asked once, so every path of the run is formed the same way even if the folder appears or
    // goes meanwhile.
    outputIsFolder_ = output_ && isFolder(*output_);
}

std::string OutputTarget::pathFor(const std::string& inputPath) {
    // Paths beside the inputs are not recorded in taken_, so duplicates among them are not refused
    // here; outputsMeet finds them by its own sets.
    if (!output_) return rule_(inputPath, bspconvert::kNativePathStyle);
    std::string path = *output_;
    if (outputIsFolder_)
        path = utf8FromPath(pathFromUtf8(*output_) /
                            pathFromUtf8(rule_(fileNameOf(inputPath), bspconvert::kNativePathStyle)));
    // The path is taken when it is handed out, before anything is saved, and stays taken if that
    // input fails later. When --output is not a folder, every call after the first ends here.
    if (!taken_.insert(path).second)
        throw FileError(FileError::Step::Create,
                        "Cannot create file \"" + platform::absolutePath(path) +
                            "\": another input of this run was saved there");
    return path;
}

bool outputsMeet(OutputTarget target, const std::vector<std::string>& inputPaths) {
    auto folded = [](std::string path) {
        for (char& c : path)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return path;
    };
    // All inputs are gathered before any output is checked, because an output may hit a file that
    // is read later in the order.
    std::set<std::string> inputs;
    for (const std::string& input : inputPaths) inputs.insert(folded(input));
    std::set<std::string> outputs;
    for (const std::string& input : inputPaths) {
        std::string output;
        try {
            output = folded(target.pathFor(input));
        } catch (const FileError&) {
            return true;  // --output refuses the second of two inputs that meet there
        }
        // "X/a.glb" and "x/a.glb" fold to one text, so the second insertion fails and the answer
        // is true.
        if (!outputs.insert(output).second || inputs.count(output) != 0) return true;
    }
    return false;
}

}  // namespace bsp
