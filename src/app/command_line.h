#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bspconvert/bspconvert.h"

// The converter's command line, in the usual GNU style: options may stand before or after the
// inputs, "--" ends the options, and each option is listed once, with its help text, in
// command_line.cpp.

namespace bsp {

struct CommandLine {
    enum class Action {
        Convert,
        Help,
        Version,
        Info,  // --info: report what each world holds, change nothing
        Gltf,  // --gltf: write each world's geometry as a .glb beside it
    };
    Action action = Action::Convert;  // Convert: with importGltf, the conversion of --import-gltf
    bool noWait = false;              // --no-wait: no wait for Enter at the end
    bool info = false;                // --info given
    bool gltf = false;                // --gltf given
    bool json = false;                // --json: the --info report as one JSON document, else the run's events
    unsigned threads = 0;             // --threads N: compression workers, 1 to 256; 0 for one per core
    std::optional<std::string> importGltf;  // --import-gltf GLB: the .glb whose blocks go into the world
    std::optional<std::string> output;  // -o PATH: the output file, or the folder for the outputs
    std::vector<std::string> inputs;  // files and folders, in the order given
};

// A command line that cannot be followed; the message says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments that follow the program name. Fails with UsageError on an unknown option,
// a missing or malformed option value, a value given to an option that takes none, --info and
// --gltf together, --output with --info, or --import-gltf with --info or --gltf or without exactly
// one WORLD. A conversion with --import-gltf keeps the action Convert (importGltf says which).
CommandLine parseCommandLine(std::span<const std::string> arguments);

// The value of `option` as a whole number from `minimum` to `maximum`; a UsageError otherwise.
std::uint32_t parseCount(std::string_view option, std::string_view text, std::uint32_t minimum,
                         std::uint32_t maximum);

// What --help prints: usage, every option, the output rule and the exit statuses, one line each
// (without line ends).
std::vector<std::string> helpText();

// What --version prints.
std::string versionText();

// The most that --threads accepts: the most workers a conversion takes. Each runs, even past the
// machine's cores.
inline constexpr std::uint32_t kMaxThreadsOption = bspconvert::kMaxThreads;

// The exit statuses of a run.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a file could not be converted
inline constexpr int kExitUsage = 2;    // the command line could not be followed

}  // namespace bsp
