#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/console.h"
#include "bspconvert/bspconvert.h"

namespace bsp {

// The conversion of one input file image, as the driver runs it between "Opened File: " and the
// save: the library's conversion on `threads` compression workers (0: one per core), handing the
// container to `sink` as it is compressed, with the progress lines and the "Compressing file..."
// line on `console`. With `glb` (--import-gltf), the library's importGltf of that .glb instead.
// `listener`, when given, is told the progress too (the events of --json).
using ProgressListener = std::function<void(const bspconvert::Progress&)>;
bspconvert::Conversion convertOnConsole(bspconvert::ByteBuffer file, Console& console, unsigned threads,
                                        const bspconvert::Sink& sink,
                                        std::optional<std::span<const std::uint8_t>> glb = std::nullopt,
                                        const ProgressListener& listener = {});

// Whose console window the run writes to (platform::ownsConsoleWindow).
enum class ConsoleWindow {
    // A console that stays open after the run (a command prompt, a terminal) or none (a script).
    Shared,
    // A window that closes when the program ends, as when a file was dropped on the program:
    // nothing printed may vanish unread, so the run waits for Enter after an error report too, and
    // a start with no file shows a short usage text and waits. --no-wait still ends at once.
    Owned,
};

// The whole run for the command line `arguments` (program name first): the options; then the
// banner and, for each file that the inputs stand for, its load, conversion, compression and save,
// an error report on `errors` for each file that fails (the run goes on with the next); then the
// closing messages and the wait for Enter. --import-gltf runs the same for its one WORLD, with the
// .glb's blocks put in (import_command.h). With --info or --gltf, runInspection (inspect_commands.h)
// takes the inputs instead, writing to standard output. With --json (but not --info), standard
// output gets the run's events instead of the console's text (json_events.h), and nothing waits.
// Returns the exit status: 0, 1 when a file failed, 2 for a command line that cannot be followed.
int runConverter(std::span<const std::string> arguments, Console& console, std::FILE* errors,
                 ConsoleWindow window = ConsoleWindow::Shared);

// runConverter inside a last-resort handler for errors outside any one file's conversion.
int runWithErrorReport(std::span<const std::string> arguments, Console& console, std::FILE* errors,
                       ConsoleWindow window = ConsoleWindow::Shared);

// What a start with no file shows in a window of its own (without line ends).
std::vector<std::string> startHintText();

}  // namespace bsp
