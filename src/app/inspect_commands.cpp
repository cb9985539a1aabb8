#include "app/inspect_commands.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/error_report.h"
#include "app/input_list.h"
#include "app/json_events.h"
#include "app/output_target.h"
#include "app/streamed_save.h"
#include "app/world_file_reading.h"
#include "bspconvert/bspconvert.h"
#include "bspconvert/file_names.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "platform/utf8_path.h"
#include "reports/failure_report.h"
#include "reports/info_report.h"

namespace bsp {
namespace {

// Runs `work` for the file `path`; reports what stops it (and tells it to `events`, when given)
// and returns whether it went through.
template <typename Work>
bool forOneFile(const std::string& path, std::FILE* err, JsonEvents* events, Work&& work) {
    try {
        work();
        return true;
    } catch (...) {
        reportCurrentError(err, path);
        if (events) tellCurrentFailure(*events, path);
    }
    return false;
}

}  // namespace

int runInfo(std::span<const std::string> files, bool json, std::FILE* out, std::FILE* err) {
    bool allRead = true;
    bool firstReport = true;
    std::vector<std::string> objects;  // the JSON document's elements
    for (const std::string& path : files) {
        allRead &= forOneFile(path, err, nullptr, [&] {
            const bspconvert::Inspection info = bspconvert::inspect(readWorldFileImage(path));
            if (json) {
                objects.push_back(infoJsonObject(info, path));
            } else {
                const std::string text = infoText(info, path);
                // Through the console layer, so that a name in any script shows as typed.
                if (!firstReport) platform::writeText(out, "\n");
                platform::writeText(out, text);
                firstReport = false;
            }
        });
    }
    if (json) platform::writeText(out, infoJsonDocument(objects));
    std::fflush(out);
    return allRead ? 0 : 1;
}

int runGltfExport(std::span<const std::string> files, std::FILE* out, std::FILE* err,
                  const std::optional<std::string>& output, JsonEvents* events) {
    bool allRead = true;
    OutputTarget target(output, bspconvert::gltfOutputName);
    for (const std::string& path : files) {
        if (events) events->start(path);
        allRead &= forOneFile(path, err, events, [&] {
            const std::string outputPath = target.pathFor(path);
            // A world named "*.glb" would be replaced by its own export.
            std::error_code unused;
            if (std::filesystem::equivalent(pathFromUtf8(path), pathFromUtf8(outputPath), unused))
                throw FileError(FileError::Step::Create, "Cannot create file \"" + platform::absolutePath(outputPath) +
                                                             "\": it is the input file");
            // The .glb goes to the disk as it is handed over; the save is put in place (or its
            // failure reported) after the export's warnings.
            StreamedSave save(outputPath);
            std::uint64_t bytesSaved = 0;
            bspconvert::Options options;
            options.sink = [&](std::span<const std::uint8_t> bytes) {
                save.write(bytes);
                bytesSaved += bytes.size();
            };
            const bspconvert::GltfExport exported = bspconvert::exportGltf(readWorldFileImage(path), options);
            for (const std::string& warning : exported.warnings) {
                writeReport(err, "warning", path + ": " + warning);
                if (events) events->remark(path, "warning", warning);
            }
            save.commit();
            if (events) {
                events->saved({path, outputPath, bytesSaved, std::nullopt,
                               ExportCounts{exported.meshes, exported.vertices, exported.triangles}});
                return;
            }
            platform::writeText(out, outputPath + ": " + std::to_string(exported.meshes) + " meshes, " +
                                         std::to_string(exported.vertices) + " vertices, " +
                                         std::to_string(exported.triangles) + " triangles\n");
            std::fflush(out);
        });
    }
    return allRead ? 0 : 1;
}

int runInspection(const CommandLine& commandLine, std::FILE* out, std::FILE* err, JsonEvents* events) {
    std::vector<std::string> files;
    bool allFound = true;
    for (const InputFile& input : expandInputs(commandLine.inputs)) {
        if (input.problem.empty()) {
            files.push_back(input.path);
        } else {
            const std::string_view kind = fileErrorKindName(FileError::Step::Open);
            writeReport(err, kind, input.problem);
            if (events) {
                events->start(input.path);
                events->failed(input.path, kind, input.problem);
            }
            allFound = false;
        }
    }
    const int status = commandLine.action == CommandLine::Action::Info
                           ? runInfo(files, commandLine.json, out, err)
                           : runGltfExport(files, out, err, commandLine.output, events);
    return allFound ? status : 1;
}

}  // namespace bsp
