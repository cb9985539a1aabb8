#include "app/inspect_commands.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/error_report.h"
#include "app/input_list.h"
#include "app/output_path.h"
#include "app/world_file_reading.h"
#include "engine/world_image.h"
#include "inspect/gltf_export.h"
#include "inspect/info_report.h"
#include "support/errors.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"

namespace bsp {
namespace {

// The world of the file at `path`: fails as readWholeFile and the container do, and for a file of
// neither kind.
WorldImage loadWorldFile(const std::string& path) { return requireWorldImage(MemoryStream(readWorldFileImage(path))); }

// Runs `work` for the file `path`; reports what stops it and returns whether it went through.
template <typename Work>
bool forOneFile(const std::string& path, std::FILE* err, Work&& work) {
    try {
        work();
        return true;
    } catch (...) {
        reportCurrentError(err, path);
    }
    return false;
}

}  // namespace

int runInfo(std::span<const std::string> files, bool json, std::FILE* out, std::FILE* err) {
    bool allRead = true;
    bool firstReport = true;
    std::vector<WorldFileInfo> infos;
    for (const std::string& path : files) {
        allRead &= forOneFile(path, err, [&] {
            WorldImage loaded = loadWorldFile(path);
            WorldFileInfo info{path, loaded.container, takeInventory(loaded.world)};
            if (json) {
                infos.push_back(std::move(info));
            } else {
                // Through the console layer, so that a name in any script shows as typed.
                if (!firstReport) platform::writeText(out, "\n");
                platform::writeText(out, infoText(info));
                firstReport = false;
            }
        });
    }
    if (json) platform::writeText(out, infoJson(infos));
    std::fflush(out);
    return allRead ? 0 : 1;
}

int runGltfExport(std::span<const std::string> files, std::FILE* out, std::FILE* err) {
    bool allRead = true;
    for (const std::string& path : files) {
        allRead &= forOneFile(path, err, [&] {
            const std::string outputPath = gltfPathFor(path, nativePathStyle());
            // A world named "*.glb" would be replaced by its own export.
            std::error_code unused;
            if (std::filesystem::equivalent(pathFromUtf8(path), pathFromUtf8(outputPath), unused))
                throw ConvertError(ErrorKind::FileCreate, "Cannot create file \"" + platform::absolutePath(outputPath) +
                                                              "\": it is the input file");
            GltfExport exported;
            {
                const WorldImage loaded = loadWorldFile(path);
                exported = exportGltf(loaded.world);
            }
            for (const std::string& line : exported.leftOut)
                writeReport(err, "warning", path + ": " + leftOutWarning(line));
            writeFileReplacing(outputPath, exported.glb.span());
            platform::writeText(out, outputPath + ": " + std::to_string(exported.meshes) + " meshes, " +
                                         std::to_string(exported.vertices) + " vertices, " +
                                         std::to_string(exported.triangles) + " triangles\n");
            std::fflush(out);
        });
    }
    return allRead ? 0 : 1;
}

int runInspection(const CommandLine& commandLine, std::FILE* out, std::FILE* err) {
    std::vector<std::string> files;
    bool allFound = true;
    for (const InputFile& input : expandInputs(commandLine.inputs)) {
        if (input.problem.empty()) {
            files.push_back(input.path);
        } else {
            writeReport(err, errorKindName(ErrorKind::FileOpen), input.problem);
            allFound = false;
        }
    }
    const int status = commandLine.action == CommandLine::Action::Info ? runInfo(files, commandLine.json, out, err)
                                                                       : runGltfExport(files, out, err);
    return allFound ? status : 1;
}

}  // namespace bsp
