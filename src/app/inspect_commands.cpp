#include "app/inspect_commands.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "app/command_line.h"
#include "app/console.h"
#include "app/error_report.h"
#include "app/files_at_once.h"
#include "app/input_list.h"
#include "app/json_events.h"
#include "app/output_target.h"
#include "app/streamed_save.h"
#include "app/transcript.h"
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
bool forOneFile(const std::string& path, ReportStream err, JsonEvents* events, Work&& work) {
    try {
        work();
        return true;
    } catch (...) {
        reportCurrentError(err, path);
        if (events) tellCurrentFailure(*events, path);
    }
    return false;
}

// Where a command's text for standard output goes: straight there, or into the transcript of a
// file worked on beside others.
class OutputText {
public:
    explicit OutputText(std::FILE* out) : out_(out) {}
    explicit OutputText(Transcript& transcript) : transcript_(&transcript) {}

    // Through the console layer, so that a name in any script shows as typed.
    void write(const std::string& text) const {
        if (transcript_ != nullptr)
            transcript_->add(Transcript::Stream::Output, text);
        else
            platform::writeText(out_, text);
    }
    void flush() const {
        if (transcript_ != nullptr)
            transcript_->add(Transcript::Stream::OutputFlush, {});
        else
            std::fflush(out_);
    }

private:
    std::FILE* out_ = nullptr;
    Transcript* transcript_ = nullptr;
};

// Whether the files of a command are worked on several at once: several files and more than one
// thread.
bool worksOnFilesAtOnce(std::size_t files, unsigned threads) { return files >= 2 && runThreads(threads) > 1; }

// The .glb of the world `path`, saved as `outputPath`; its warnings reported on `err` (and told to
// `events`), its line on `out` when there are no events. Errors pass up.
void exportOneFile(const std::string& path, const std::string& outputPath, const OutputText& out, ReportStream err,
                   JsonEvents* events) {
    // The .glb goes to the disk as it is handed over; the save is put in place (or its failure
    // reported) after the export's warnings.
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
    out.write(outputPath + ": " + std::to_string(exported.meshes) + " meshes, " + std::to_string(exported.vertices) +
              " vertices, " + std::to_string(exported.triangles) + " triangles\n");
    out.flush();
}

// The output path of the .glb of `path`, refused when it is the world itself (a world named
// "*.glb" would be replaced by its own export).
std::string gltfOutputPath(OutputTarget& target, const std::string& path) {
    std::string outputPath = target.pathFor(path);
    std::error_code unused;
    if (std::filesystem::equivalent(pathFromUtf8(path), pathFromUtf8(outputPath), unused))
        throw FileError(FileError::Step::Create,
                        "Cannot create file \"" + platform::absolutePath(outputPath) + "\": it is the input file");
    return outputPath;
}

}  // namespace

int runInfo(std::span<const std::string> files, bool json, std::FILE* out, std::FILE* err, unsigned threads) {
    bool allRead = true;
    bool firstReport = true;
    std::vector<std::string> objects;  // the JSON document's elements
    // One file's report: its text, or its JSON document's element.
    auto reportOf = [json](const std::string& path) {
        const bspconvert::Inspection info = bspconvert::inspect(readWorldFileImage(path));
        return json ? infoJsonObject(info, path) : infoText(info, path);
    };
    auto add = [&](std::string report) {
        if (json) {
            objects.push_back(std::move(report));
            return;
        }
        // Through the console layer, so that a name in any script shows as typed.
        if (!firstReport) platform::writeText(out, "\n");
        platform::writeText(out, report);
        firstReport = false;
    };
    if (worksOnFilesAtOnce(files.size(), threads)) {
        // Each file inspected on a thread of its own, its report added in the files' order.
        struct FileReport {
            Transcript transcript;  // its failure's report
            std::string report;
            bool read = false;
        };
        std::vector<std::unique_ptr<FileReport>> reports(files.size());
        for (auto& report : reports) report = std::make_unique<FileReport>();
        Console none(nullptr, nullptr, false);
        workOnFilesAtOnce(
            files.size(), filesAtOnceLimits(runThreads(threads)),
            [&](std::size_t index) { return FileShare{1, worldFileShare(files[index], 1).bytes}; },
            [&](std::size_t index) -> std::function<void()> {
                return [&, index] {
                    FileReport& file = *reports[index];
                    file.read = forOneFile(files[index], file.transcript, nullptr,
                                           [&] { file.report = reportOf(files[index]); });
                };
            },
            [&](std::size_t index) {
                FileReport& file = *reports[index];
                file.transcript.goLive(none, err, out);
                if (file.read) add(std::move(file.report));
                allRead &= file.read;
                reports[index].reset();
            });
    } else {
        for (const std::string& path : files) allRead &= forOneFile(path, err, nullptr, [&] { add(reportOf(path)); });
    }
    if (json) platform::writeText(out, infoJsonDocument(objects));
    std::fflush(out);
    return allRead ? 0 : 1;
}

int runGltfExport(std::span<const std::string> files, std::FILE* out, std::FILE* err,
                  const std::optional<std::string>& output, JsonEvents* events, unsigned threads) {
    bool allRead = true;
    OutputTarget target(output, bspconvert::gltfOutputName);
    if (!worksOnFilesAtOnce(files.size(), threads) ||
        outputsMeet(target, std::vector<std::string>(files.begin(), files.end()))) {
        for (const std::string& path : files) {
            if (events) events->start(path);
            allRead &= forOneFile(path, err, events, [&] {
                exportOneFile(path, gltfOutputPath(target, path), OutputText(out), err, events);
            });
        }
        return allRead ? 0 : 1;
    }
    // Each file exported on a thread of its own, what it writes held until its turn. The output
    // paths are taken in the files' order, as one after another takes them.
    struct FileExport {
        Transcript transcript;
        std::unique_ptr<JsonEvents> events;
        std::string outputPath;
        bool read = false;
    };
    std::vector<std::unique_ptr<FileExport>> exports(files.size());
    for (auto& file : exports) file = std::make_unique<FileExport>();
    Console none(nullptr, nullptr, false);
    workOnFilesAtOnce(
        files.size(), filesAtOnceLimits(runThreads(threads)),
        [&](std::size_t index) { return FileShare{1, worldFileShare(files[index], 1).bytes}; },
        [&](std::size_t index) -> std::function<void()> {
            FileExport& file = *exports[index];
            const std::string& path = files[index];
            if (events) file.events = std::make_unique<JsonEvents>(file.transcript);
            if (file.events) file.events->start(path);
            const bool named = forOneFile(path, file.transcript, file.events.get(),
                                          [&] { file.outputPath = gltfOutputPath(target, path); });
            if (!named) return {};
            return [&file, &path] {
                file.read = forOneFile(path, file.transcript, file.events.get(), [&] {
                    exportOneFile(path, file.outputPath, OutputText(file.transcript), file.transcript,
                                  file.events.get());
                });
            };
        },
        [&](std::size_t index) {
            FileExport& file = *exports[index];
            file.transcript.goLive(none, err, out);
            if (events && file.events) events->countFilesOf(*file.events);
            allRead &= file.read;
            exports[index].reset();
        });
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
                           ? runInfo(files, commandLine.json, out, err, commandLine.threads)
                           : runGltfExport(files, out, err, commandLine.output, events, commandLine.threads);
    return allFound ? status : 1;
}

}  // namespace bsp
