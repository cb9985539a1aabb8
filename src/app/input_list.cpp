/*
 * Flattens the inputs into one list that keeps their order, without removing duplicates. A folder
 * gives way to its own world files, subfolders not searched, or to a single entry with a message
 * when it yields none.
 */
#include "app/input_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "bspconvert/file_names.h"
#include "platform/utf8_path.h"

namespace bsp {
namespace {

namespace fs = std::filesystem;

void addFolder(const std::string& folder, std::vector<InputFile>& files) {
    std::error_code error;
    fs::directory_iterator entries(pathFromUtf8(folder), error);
    std::vector<std::string> names;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = utf8FromPath(entries->path().filename());
        std::error_code typeError;
        if (bspconvert::isWorldFileName(name) && entries->is_regular_file(typeError)) names.push_back(name);
    }
    // An error partway through the listing also drops the names gathered so far, so a folder is
    // never listed in part.
    if (error) {
        files.push_back({folder, "Cannot read folder \"" + folder + "\": " + error.message()});
        return;
    }
    if (names.empty()) {
        files.push_back({folder, "The folder \"" + folder + "\" holds no world file (no name ending in \".bsp\")"});
        return;
    }
    // Directory iteration has no specified order; sorting makes it repeatable, by bytes, so B.bsp
    // precedes a.bsp.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) files.push_back({utf8FromPath(pathFromUtf8(folder) / pathFromUtf8(name)), {}});
}

}  // namespace

std::vector<InputFile> expandInputs(std::span<const std::string> inputs) {
    std::vector<InputFile> files;
    for (const std::string& input : inputs) {
        std::error_code error;
        // A missing path lands in the else branch and is listed as a file without a message.
        if (fs::is_directory(pathFromUtf8(input), error))
            addFolder(input, files);
        else
            files.push_back({input, {}});
    }
    return files;
}

}  // namespace bsp
