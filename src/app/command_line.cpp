/*
 * Turns the program's arguments into a CommandLine, and lists the same options in the help text.
 * Both work from one table, whose rows hold an option's names, its help and a function that stores
 * its effect: parsing finds the row, settles the value and calls that function. Conflicts between
 * options are looked for only after the last argument, so the order in which the options stand
 * does not change them. A command line that cannot be followed ends in a UsageError.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "app/whole_number.h"
#include "bspconvert/bspconvert.h"

namespace bsp {
namespace {

struct OptionSpec {
    std::string_view longName;   // without the leading "--"
    char shortName;              // 0 when there is none
    std::string_view valueName;  // empty for an option that takes no value
    std::string_view help;
    // A plain function pointer, which a lambda without captures converts to, so the table can be
    // constexpr. An effect can therefore reach only `line` and `value`.
    void (*apply)(CommandLine& line, std::string_view value);
};

// Every option of the program.
constexpr OptionSpec kOptions[] = {
    {"help", 'h', "", "show this help and end",
     [](CommandLine& line, std::string_view) { line.action = CommandLine::Action::Help; }},
    {"version", 0, "", "show the program's version and end",
     [](CommandLine& line, std::string_view) {
         // Help wins over the version in either order: its own row sets the action without a test,
         // and this one leaves it alone.
         if (line.action != CommandLine::Action::Help) line.action = CommandLine::Action::Version;
     }},
    {"no-wait", 0, "", "end without waiting for Enter (for scripts and loops)",
     [](CommandLine& line, std::string_view) { line.noWait = true; }},
    {"info", 0, "", "report what each world holds; convert nothing",
     [](CommandLine& line, std::string_view) { line.info = true; }},
    {"json", 0, "", "JSON output: --info's report as one document, else one event per line",
     [](CommandLine& line, std::string_view) { line.json = true; }},
    {"gltf", 0, "", "write each world's geometry beside it as binary glTF 2.0 (\".glb\")",
     [](CommandLine& line, std::string_view) { line.gltf = true; }},
    {"import-gltf", 0, "GLB",
     "convert WORLD with the blocks of GLB in place (below)",
     [](CommandLine& line, std::string_view value) {
         // A second GLB is refused, whereas a repeated --output or --threads simply replaces the
         // earlier value.
         if (line.importGltf) throw UsageError("option \"--import-gltf\" is given twice: one GLB goes into one WORLD");
         line.importGltf = std::string(value);
     }},
    {"output", 'o', "PATH",
     "save to PATH (or into the folder PATH), not beside the input",
     [](CommandLine& line, std::string_view value) { line.output = std::string(value); }},
    {"threads", 0, "N", "compress on N threads, 1 to 256 (default: one per core)",
     [](CommandLine& line, std::string_view value) {
         // With a minimum of 1, a given count never becomes the 0 that stands for one thread per
         // core.
         line.threads = parseCount("--threads", value, 1, kMaxThreadsOption);
     }},
};

[[noreturn]] void unknownOption(std::string_view argument) {
    throw UsageError("unknown option \"" + std::string(argument) + "\"");
}

// Searches by long name, or by short name when the long one is empty. The test for 0 matters for
// "--=x", whose name is empty: without it, the first row that has no short name would match.
const OptionSpec* findOption(std::string_view longName, char shortName) {
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const OptionSpec& option) {
        return longName.empty() ? shortName != 0 && option.shortName == shortName : option.longName == longName;
    });
    return found == std::end(kOptions) ? nullptr : found;
}

}  // namespace

// The maximum goes to parseWholeNumber and the minimum is tested here, so "--threads 0" fails on
// the second test. Text that gives no number ends in the same message, which quotes it.
std::uint32_t parseCount(std::string_view option, std::string_view text, std::uint32_t minimum,
                         std::uint32_t maximum) {
    const std::optional<std::uint64_t> value = parseWholeNumber(text, maximum);
    if (!value || *value < minimum)
        throw UsageError("option \"" + std::string(option) + "\" needs a whole number from " + std::to_string(minimum) +
                         " to " + std::to_string(maximum) + ", not \"" + std::string(text) + "\"");
    return static_cast<std::uint32_t>(*value);
}

// Goes through the arguments once, from left to right, then checks the options against each other
// and settles the action.
CommandLine parseCommandLine(std::span<const std::string> arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view text = arguments[i];
        // After "--" even "-x.bsp" is an input. An empty argument is taken as one too, since it is
        // shorter than two characters.
        if (optionsEnded || text.size() < 2 || text[0] != '-') {
            line.inputs.push_back(arguments[i]);  // "-" alone is a name too
            continue;
        }
        if (text == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* option = nullptr;
        // Being optional keeps "--output=", an empty value that was given, apart from "--output",
        // which takes its value from the next argument.
        std::optional<std::string_view> attached;  // "--name=value"
        if (text.starts_with("--")) {
            std::string_view name = text.substr(2);
            // Only the first "=" splits, so "--output=a=b" gives the value "a=b".
            if (const auto equals = name.find('='); equals != std::string_view::npos) {
                attached = name.substr(equals + 1);
                name = name.substr(0, equals);
            }
            option = findOption(name, 0);
        } else if (text.size() == 2) {
            // Short options stand alone: "-oPATH" or two letters behind one dash leave `option`
            // null and are reported as unknown.
            option = findOption({}, text[1]);
        }
        // unknownOption does not return, so `option` is not null from here on.
        if (option == nullptr) unknownOption(text);
        const std::string shownName = "--" + std::string(option->longName);
        std::string_view value;
        if (option->valueName.empty()) {
            // Even an empty value is refused, as in "--json=".
            if (attached) throw UsageError("option \"" + shownName + "\" takes no value");
        } else if (attached) {
            value = *attached;
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like: "-o --json" makes "--json" the
            // path. Moving `i` on keeps it from being read again as an option or input.
            value = arguments[++i];
        } else {
            throw UsageError("option \"" + shownName + "\" needs a value");
        }
        option->apply(line, value);
    }
    // This check and the next hold even beside --help or --version, unlike the later ones, which
    // test the action.
    if (line.info && line.gltf) throw UsageError("options \"--info\" and \"--gltf\" cannot be given together");
    if (line.importGltf && (line.info || line.gltf))
        throw UsageError("options \"--import-gltf\" and \"" + std::string(line.info ? "--info" : "--gltf") +
                         "\" cannot be given together");
    // The action has not yet become Info here, so Convert means that neither help nor the version
    // was asked for. This must stay in front of the lines that change the action.
    if (line.output && line.info && line.action == CommandLine::Action::Convert)
        throw UsageError("option \"--output\" cannot be given with \"--info\"");
    // Only Convert gives way, so Help and Version stay as they are.
    if (line.action == CommandLine::Action::Convert && line.info) line.action = CommandLine::Action::Info;
    if (line.action == CommandLine::Action::Convert && line.gltf) line.action = CommandLine::Action::Gltf;
    if (line.action == CommandLine::Action::Convert && line.importGltf) {
        // Inputs are counted as they were typed; a folder is one.
        if (line.inputs.empty()) throw UsageError("option \"--import-gltf\" needs a WORLD after its GLB");
        if (line.inputs.size() > 1)
            throw UsageError("option \"--import-gltf\" takes one WORLD, not " + std::to_string(line.inputs.size()));
    }
    return line;
}

std::vector<std::string> helpText() {
    std::vector<std::string> lines = {
        "Usage: bspconvert [OPTION]... FILE|FOLDER...",
        "  or:  bspconvert --import-gltf GLB [OPTION]... WORLD",
        "Converts worlds of the PS2 release of Vortalin, plain (\"DLRW\") or in the compressed",
        "container (\"YVRK\"), to the PC release's compressed container.",
        "",
        "Each world is saved beside its input: the input's path without its extension, then",
        "\"_pc.bsp\", lower-cased (A to Z only; on Linux only the file name, on Windows the whole",
        "path). An existing output is replaced by a complete one, never by a partial one; a",
        "read-only output is not replaced. A FOLDER stands for every file directly in it whose",
        "name ends in \".bsp\" (in any case), in name order, except names ending in \"_pc.bsp\".",
        "With --output, the output is saved as PATH, or under its usual name in the folder PATH;",
        "with several inputs (or a FOLDER), PATH must be a folder that exists.",
        "With --import-gltf, WORLD is converted and saved in the same way, except that every block",
        "that a node of GLB names (\"block 0x<offset> slot <n>\", as --gltf names them) is replaced",
        "by a PC block built from that node's geometry.",
        "",
        "Options:",
    };
    for (const OptionSpec& option : kOptions) {
        // The six columns hold "  -h, " or stay blank, so the long names line up either way.
        std::string names(6, ' ');
        if (option.shortName != 0) {
            names[2] = '-';
            names[3] = option.shortName;
            names[4] = ',';
        }
        names.append("--").append(option.longName);
        if (!option.valueName.empty()) names.append(" ").append(option.valueName);
        // Help starts at column 22, or two spaces after longer names: "--import-gltf GLB" ends at
        // 23, so its help starts at 25.
        names.resize(std::max<std::size_t>(names.size() + 2, 22), ' ');
        lines.push_back(names + std::string(option.help));
    }
    // Written by hand because "--" is handled before the table is searched and has no row there.
    lines.push_back("      --              end of the options: every later argument is a file or folder");
    lines.push_back("");
    lines.push_back("Exit status: 0 when every world was converted, 1 when a file could not be");
    lines.push_back("converted (each failure is reported on standard error; the other files are still");
    lines.push_back("converted), 2 when the command line is wrong. With --info or --gltf: 0 when every");
    lines.push_back("file could be read as a world (even with bad blocks in it), 1 when one could not.");
    lines.push_back("");
    lines.push_back("With --json (and without --info), standard output holds only the run's events, one");
    lines.push_back("JSON object per line (start, progress, remark, saved or failed, and a last done);");
    lines.push_back("standard error and the exit status are as without it, and nothing waits for Enter.");
    return lines;
}

std::string versionText() { return "bspconvert " + std::string(bspconvert::version()); }

}  // namespace bsp
