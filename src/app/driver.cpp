#include "app/driver.h"

#include <exception>
#include <memory>
#include <new>

#include "app/command_line.h"
#include "app/error_report.h"
#include "app/import_command.h"
#include "app/inspect_commands.h"
#include "app/input_list.h"
#include "app/json_events.h"
#include "app/output_target.h"
#include "app/progress_display.h"
#include "app/streamed_save.h"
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

// Converts one file, from "Opened File: " to "File saved as: "; with `glbPath` (--import-gltf),
// with the blocks of that .glb put in, each named before the saved line. With `events` (--json),
// its progress, remarks and save told there too. Errors pass up.
void convertOneFile(const std::string& inputPath, const std::optional<std::string>& glbPath, Console& console,
                    std::FILE* errors, unsigned threads, OutputTarget& target, JsonEvents* events) {
    // A .glb that cannot be read ends the import before its world is opened.
    const bspconvert::ByteBuffer glb = glbPath ? readGlbFile(*glbPath) : bspconvert::ByteBuffer();
    bspconvert::ByteBuffer file = readWorldFileImage(inputPath);
    console.writeLine("Opened File: " + platform::shortPathName(inputPath));

    // The container goes to the disk as it is compressed; the temporary file comes with its first
    // bytes and is put in place once the conversion is complete.
    const std::string outputPath = target.pathFor(inputPath);
    StreamedSave save(outputPath);
    std::uint64_t bytesSaved = 0;
    ProgressListener listener;
    if (events)
        listener = [events, &inputPath](const bspconvert::Progress& progress) {
            events->progress(inputPath, stageName(progress.stage), progress.percent);
        };
    const bspconvert::Conversion converted = convertOnConsole(
        std::move(file), console, threads,
        [&save, &bytesSaved](std::span<const std::uint8_t> bytes) {
            save.write(bytes);
            bytesSaved += bytes.size();
        },
        glbPath ? std::optional(glb.span()) : std::nullopt, listener);
    for (const bspconvert::Remark& remark : converted.remarks) {
        writeReport(errors, remark.word, inputPath + ": " + remark.text);
        if (events) events->remark(inputPath, remark.word, remark.text);
    }
    save.commit();
    for (const bspconvert::ReplacedBlock& block : converted.replacedBlocks) console.writeLine(replacedBlockLine(block));
    console.writeLine("File saved as: " + platform::shortPathName(outputPath));
    if (events) {
        SavedEvent saved{inputPath, outputPath, bytesSaved, std::nullopt, std::nullopt};
        if (glbPath) {
            saved.replacedBlocks.emplace();
            for (const bspconvert::ReplacedBlock& block : converted.replacedBlocks)
                saved.replacedBlocks->push_back({block.slot, block.offset, block.vertices, block.triangles});
        }
        events->saved(saved);
    }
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
    for (const InputFile& file : files) {
        if (events) events->start(file.path);
        try {
            if (!file.problem.empty()) throw FileError(FileError::Step::Open, file.problem);
            convertOneFile(file.path, commandLine.importGltf, console, errors, commandLine.threads, target, events);
            ++converted;
        } catch (...) {
            // What was printed for this file stays visible in front of its report.
            console.flush();
            const std::string& reported =
                commandLine.importGltf ? currentImportFailureFile(*commandLine.importGltf, file.path) : file.path;
            reportCurrentError(errors, reported);
            if (events) tellCurrentFailure(*events, file.path, reported);
            ++failed;
        }
        console.flush();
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
