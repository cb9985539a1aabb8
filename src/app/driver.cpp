#include "app/driver.h"

#include <exception>
#include <memory>
#include <new>

#include "app/command_line.h"
#include "app/error_report.h"
#include "app/files_at_once.h"
#include "app/import_command.h"
#include "app/inspect_commands.h"
#include "app/input_list.h"
#include "app/json_events.h"
#include "app/output_target.h"
#include "app/progress_display.h"
#include "app/streamed_save.h"
#include "app/transcript.h"
#include "app/world_file_reading.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "reports/failure_report.h"

namespace bsp {
namespace {

// The banner's "version 1.0" is part of the console text that users' scripts match, so it stays
// fixed; the program's own version is what --version prints.
void printBanner(Console& console) {
    const std::string border = "+" + std::string(75, '-') + "+";
    console.writeLine(border);
    console.writeLine("|" + std::string(23, ' ') + "Vortalin PS2 to PC BSP Converter" +
                      std::string(20, ' ') + "|");
    console.writeLine("|" + std::string(32, ' ') + "version 1.0" + std::string(32, ' ') + "|");
    console.writeLine("|" + std::string(25, ' ') + "Developed by SLATECOVE_9" +
                      std::string(26, ' ') + "|");
    console.writeLine(border);
}

}  // namespace

bspconvert::Conversion convertOnConsole(bspconvert::ByteBuffer file, Console& console, unsigned threads,
                                        const bspconvert::Sink& sink,
                                        std::optional<std::span<const std::uint8_t>> glb,
                                        const ProgressListener& listener) {
    ProgressDisplay display(console);
    bspconvert::Options options;
    options.threads = threads;
    options.onProgress = [&display, &listener](const bspconvert::Progress& progress) {
        display.show(progress);
        if (listener) listener(progress);
    };
    options.sink = sink;
    bspconvert::Conversion converted = glb ? bspconvert::importGltf(std::move(file), *glb, options)
                                           : bspconvert::convert(std::move(file), options);
    display.finish();
    return converted;
}

namespace {

// The stage of a progress event: the library's stages as a wrapper sees them.
std::string_view stageName(bspconvert::Progress::Stage stage) {
    return stage == bspconvert::Progress::Stage::Converting ? "converting" : "compressing";
}

// A world file read and announced ("Opened File: "), with the path its output goes to.
struct OpenedFile {
    bspconvert::ByteBuffer image;
    std::string outputPath;
};

// Reads the file `inputPath`, prints "Opened File: " and takes its output's path. Errors pass up.
OpenedFile openOneFile(const std::string& inputPath, Console& console, OutputTarget& target) {
    OpenedFile opened;
    opened.image = readWorldFileImage(inputPath);
    console.writeLine("Opened File: " + platform::shortPathName(inputPath));
    opened.outputPath = target.pathFor(inputPath);
    return opened;
}

// Converts an opened file, from its progress to "File saved as: "; with `glb` (--import-gltf), with
// the blocks of that .glb put in, each named before the saved line. With `events` (--json), its
// progress, remarks and save told there too. Errors pass up.
void convertOpenedFile(const std::string& inputPath, OpenedFile opened, const bspconvert::ByteBuffer* glb,
                       Console& console, ReportStream errors, unsigned threads, JsonEvents* events) {
    // The container goes to the disk as it is compressed; the temporary file comes with its first
    // bytes and is put in place once the conversion is complete.
    const std::string& outputPath = opened.outputPath;
    StreamedSave save(outputPath);
    std::uint64_t bytesSaved = 0;
    ProgressListener listener;
    if (events)
        listener = [events, &inputPath](const bspconvert::Progress& progress) {
            events->progress(inputPath, stageName(progress.stage), progress.percent);
        };
    const bspconvert::Conversion converted = convertOnConsole(
        std::move(opened.image), console, threads,
        [&save, &bytesSaved](std::span<const std::uint8_t> bytes) {
            save.write(bytes);
            bytesSaved += bytes.size();
        },
        glb ? std::optional(glb->span()) : std::nullopt, listener);
    for (const bspconvert::Remark& remark : converted.remarks) {
        writeReport(errors, remark.word, inputPath + ": " + remark.text);
        if (events) events->remark(inputPath, remark.word, remark.text);
    }
    save.commit();
    for (const bspconvert::ReplacedBlock& block : converted.replacedBlocks) console.writeLine(replacedBlockLine(block));
    console.writeLine("File saved as: " + platform::shortPathName(outputPath));
    if (events) {
        SavedEvent saved{inputPath, outputPath, bytesSaved, std::nullopt, std::nullopt};
        if (glb) {
            saved.replacedBlocks.emplace();
            for (const bspconvert::ReplacedBlock& block : converted.replacedBlocks)
                saved.replacedBlocks->push_back({block.slot, block.offset, block.vertices, block.triangles});
        }
        events->saved(saved);
    }
}

// Reports the failure of the input `file` being handled (call it inside a catch block), after
// what was printed for it, and tells it to `events` when given.
void reportFileFailure(const InputFile& file, const std::optional<std::string>& glbPath, Console& console,
                       ReportStream errors, JsonEvents* events) {
    // What was printed for this file stays visible in front of its report.
    console.flush();
    const std::string& reported = glbPath ? currentImportFailureFile(*glbPath, file.path) : file.path;
    reportCurrentError(errors, reported);
    if (events) tellCurrentFailure(*events, file.path, reported);
}

// The end of a run in a window that closes with the program: the user reads, then presses Enter.
void waitBeforeTheWindowCloses(Console& console) {
    console.writeLine("");
    console.writeLine("Press Enter.");
    console.flush();
    console.waitForLine();
}

void printHelp(Console& console) {
    for (const std::string& line : helpText()) console.writeLine(line);
}

std::string summaryLine(std::size_t converted, std::size_t failed) {
    return std::to_string(converted) + " of " + std::to_string(converted + failed) + " files converted, " +
           std::to_string(failed) + " failed.";
}

}  // namespace

std::vector<std::string> startHintText() {
    // Each line fits the 80 columns of a console window.
    return {
        "bspconvert converts worlds of the PS2 release of Vortalin to the PC release.",
        "",
        "Drop one or more world files (.bsp), or a folder of them, on bspconvert.exe:",
        "each converted world is saved beside its input, named with \"_pc.bsp\".",
        "From a command prompt: bspconvert [OPTION]... FILE|FOLDER...",
        "(\"bspconvert --help\" lists the options.)",
    };
}

namespace {

// A start with no file: silence on a shared console, a short usage text in a window of its own.
int startWithoutFile(Console& console, bool waitsBeforeClosing) {
    if (waitsBeforeClosing) {
        for (const std::string& line : startHintText()) console.writeLine(line);
        waitBeforeTheWindowCloses(console);
    }
    return kExitSuccess;
}

// Whether the files of a run are converted several at once: several files, more than one thread,
// no import (which takes one world), and no two files that meet in an output.
bool convertsFilesAtOnce(const CommandLine& commandLine, const std::vector<InputFile>& files,
                         const OutputTarget& target) {
    if (files.size() < 2 || commandLine.importGltf || runThreads(commandLine.threads) <= 1) return false;
    std::vector<std::string> paths;
    for (const InputFile& file : files) paths.push_back(file.path);
    return !outputsMeet(target, paths);
}

// One file of a run converted beside others: what it writes, held until its turn.
struct FileAtOnce {
    Transcript transcript;
    std::unique_ptr<Console> console;
    std::unique_ptr<JsonEvents> events;
    bool converted = false;
};

// Converts `files` several at once, each on its share of the run's threads, and writes out each
// file's text, reports and events whole, in the files' order, as one after another would have: the
// first file in flight live, each of the others once every file in front of it is done.
void convertFilesAtOnce(const std::vector<InputFile>& files, unsigned requestedThreads, Console& console,
                        std::FILE* errors, OutputTarget& target, JsonEvents* events, std::size_t& converted,
                        std::size_t& failed) {
    const unsigned threads = runThreads(requestedThreads);
    std::vector<std::unique_ptr<FileAtOnce>> states(files.size());
    for (auto& state : states) state = std::make_unique<FileAtOnce>();
    // The first file in flight writes live, the others into their transcripts until it is their turn.
    states.front()->transcript.goLive(console, errors, stdout);
    auto share = [&](std::size_t index) {
        return files[index].problem.empty() ? worldFileShare(files[index].path, threads) : FileShare{1, 0};
    };
    auto start = [&](std::size_t index) -> std::function<void()> {
        const InputFile& file = files[index];
        FileAtOnce& state = *states[index];
        // With the events, the console's text goes nowhere, as the run's own console.
        state.console = events ? std::make_unique<Console>(nullptr, nullptr, false)
                               : std::make_unique<Console>(state.transcript, console.interactive());
        if (events) state.events = std::make_unique<JsonEvents>(state.transcript);
        JsonEvents* fileEvents = state.events.get();
        if (fileEvents) fileEvents->start(file.path);
        try {
            if (!file.problem.empty()) throw FileError(FileError::Step::Open, file.problem);
            auto opened = std::make_shared<OpenedFile>(openOneFile(file.path, *state.console, target));
            const unsigned fileThreads = threadsForWorld(opened->image.size(), threads);
            return [&state, &file, opened, fileThreads, fileEvents] {
                try {
                    convertOpenedFile(file.path, std::move(*opened), nullptr, *state.console, state.transcript,
                                      fileThreads, fileEvents);
                    state.converted = true;
                } catch (...) {
                    reportFileFailure(file, std::nullopt, *state.console, state.transcript, fileEvents);
                }
                // Each file's text reaches a pipe once the file is done, as one after another.
                state.console->flush();
            };
        } catch (...) {
            reportFileFailure(file, std::nullopt, *state.console, state.transcript, fileEvents);
            state.console->flush();
        }
        return {};
    };
    auto finish = [&](std::size_t index) {
        const FileAtOnce& state = *states[index];
        console.flush();
        if (events && state.events) events->countFilesOf(*state.events);
        ++(state.converted ? converted : failed);
        states[index].reset();  // its text is out: the memory goes back
        if (index + 1 < states.size()) states[index + 1]->transcript.goLive(console, errors, stdout);
    };
    workOnFilesAtOnce(files.size(), filesAtOnceLimits(threads), share, start, finish);
}

// Converts each file that the command line's inputs stand for: the banner, each file's load,
// conversion and save (its failure reported, and the run going on with the next), the closing
// messages and the wait. With `events` (--json), the events tell the run and end it, and
// `console` is one that discards its text. Returns the exit status.
int convertEveryFile(const CommandLine& commandLine, Console& console, std::FILE* errors, bool waitsBeforeClosing,
                     JsonEvents* events) {
    printBanner(console);
    const std::vector<InputFile> files = expandInputs(commandLine.inputs);
    OutputTarget target(commandLine.output, bspconvert::outputName);
    std::size_t converted = 0;
    std::size_t failed = 0;
    if (convertsFilesAtOnce(commandLine, files, target)) {
        convertFilesAtOnce(files, commandLine.threads, console, errors, target, events, converted, failed);
    } else {
        for (const InputFile& file : files) {
            if (events) events->start(file.path);
            try {
                if (!file.problem.empty()) throw FileError(FileError::Step::Open, file.problem);
                // A .glb that cannot be read ends the import before its world is opened.
                const bspconvert::ByteBuffer glb =
                    commandLine.importGltf ? readGlbFile(*commandLine.importGltf) : bspconvert::ByteBuffer();
                OpenedFile opened = openOneFile(file.path, console, target);
                convertOpenedFile(file.path, std::move(opened), commandLine.importGltf ? &glb : nullptr, console,
                                  errors, commandLine.threads, events);
                ++converted;
            } catch (...) {
                reportFileFailure(file, commandLine.importGltf, console, errors, events);
                ++failed;
            }
            console.flush();
        }
    }
    if (events) {
        const int status = failed > 0 ? kExitFailure : kExitSuccess;
        events->done(status);
        return status;
    }

    const bool severalFiles = files.size() >= 2;
    if (severalFiles) console.writeLine(summaryLine(converted, failed));
    // A run of one file that failed ends with its report, as it always has; a window of its own
    // stays open until the report has been read.
    if (!severalFiles && failed > 0) {
        if (waitsBeforeClosing) waitBeforeTheWindowCloses(console);
        return kExitFailure;
    }
    console.writeLine("");
    console.writeLine("Done! Press Enter.");
    console.flush();  // a pipe sees everything before the wait
    if (!commandLine.noWait) console.waitForLine();
    return failed > 0 ? kExitFailure : kExitSuccess;
}

}  // namespace

int runConverter(std::span<const std::string> arguments, Console& console, std::FILE* errors,
                 ConsoleWindow window) {
    const bool ownWindow = window == ConsoleWindow::Owned;
    if (arguments.size() < 2) return startWithoutFile(console, ownWindow);
    CommandLine commandLine;
    try {
        commandLine = parseCommandLine(arguments.subspan(1));
    } catch (const UsageError& error) {
        writeReport(errors, "usage error", std::string(error.what()) + "; see \"bspconvert --help\"");
        if (ownWindow) waitBeforeTheWindowCloses(console);
        return kExitUsage;
    }
    // --json with a conversion, --import-gltf or --gltf: the events alone on standard output, and
    // no wait (with --info it is the report's form).
    const bool jsonLines = commandLine.json && !commandLine.info;
    const bool waitsBeforeClosing = ownWindow && !commandLine.noWait && !jsonLines;
    if (commandLine.action == CommandLine::Action::Help) {
        printHelp(console);
        if (waitsBeforeClosing) waitBeforeTheWindowCloses(console);
        return kExitSuccess;
    }
    if (commandLine.action == CommandLine::Action::Version) {
        console.writeLine(versionText());
        if (waitsBeforeClosing) waitBeforeTheWindowCloses(console);
        return kExitSuccess;
    }
    std::optional<JsonEvents> events;
    if (jsonLines) events.emplace(stdout);
    if (commandLine.inputs.empty()) {
        if (events) events->done(kExitSuccess);
        return startWithoutFile(console, waitsBeforeClosing);
    }
    std::optional<std::string> problem = outputProblem(commandLine);
    if (!problem) problem = importProblem(commandLine);
    if (problem) {
        writeReport(errors, "usage error", *problem + "; see \"bspconvert --help\"");
        if (ownWindow && !jsonLines) waitBeforeTheWindowCloses(console);
        return kExitUsage;
    }
    if (commandLine.action == CommandLine::Action::Info || commandLine.action == CommandLine::Action::Gltf) {
        console.flush();
        const int status = runInspection(commandLine, stdout, errors, events ? &*events : nullptr);
        if (events) events->done(status);
        return status;
    }
    // With the events, the console's text goes nowhere: standard output is theirs alone.
    Console discarded(nullptr, nullptr, false);
    Console& text = events ? discarded : console;
    return convertEveryFile(commandLine, text, errors, waitsBeforeClosing, events ? &*events : nullptr);
}

int runWithErrorReport(std::span<const std::string> arguments, Console& console, std::FILE* errors,
                       ConsoleWindow window) {
    try {
        return runConverter(arguments, console, errors, window);
    } catch (const std::bad_alloc&) {
        console.flush();
        writeReport(errors, bspconvert::errorKindName(bspconvert::ErrorKind::OutOfMemory),
                    "the program ran out of memory");
    } catch (const std::exception& error) {
        console.flush();
        writeReport(errors, bspconvert::errorKindName(bspconvert::ErrorKind::Other), error.what());
    }
    if (window == ConsoleWindow::Owned) waitBeforeTheWindowCloses(console);
    return kExitFailure;
}

}  // namespace bsp
