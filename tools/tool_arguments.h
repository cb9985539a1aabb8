#pragma once

// The command lines of the project's tools: one output path and options, in any order; "--help";
// an unknown option, a missing value or a malformed number is an error with status 2.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/whole_number.h"

namespace bsp::tools {

struct ToolOption {
    std::string name;       // "--seed"
    std::string valueName;  // "N", or empty for a flag
    std::string help;
    std::function<void(std::string_view value)> apply;
};

// A whole number for `option`, or an error that names it.
inline std::uint64_t wholeNumber(std::string_view option, std::string_view text, std::uint64_t maximum) {
    const std::optional<std::uint64_t> value = parseWholeNumber(text, maximum);
    if (!value)
        throw std::invalid_argument(std::string(option) + " needs a whole number up to " + std::to_string(maximum) +
                                    ", not \"" + std::string(text) + "\"");
    return *value;
}

// Parses argv; returns the output path, or an exit status through `status` (0 after --help,
// 2 after an error, which is reported on standard error).
inline bool parseToolArguments(int argc, char** argv, const char* tool, const char* purpose,
                               const std::vector<ToolOption>& options, std::string& outputPath, int& status) {
    const std::string usage = std::string("usage: ") + tool + " [OPTION]... OUTPUT";
    auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n%s (see %s --help)\n", tool, message.c_str(), usage.c_str(), tool);
        status = 2;
        return false;
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            std::printf("%s\n%s\n\nOptions:\n", usage.c_str(), purpose);
            for (const ToolOption& option : options)
                std::printf("  %-20s %s\n", (option.name + (option.valueName.empty() ? "" : " " + option.valueName)).c_str(),
                            option.help.c_str());
            std::printf("  %-20s %s\n", "--help", "show this help");
            status = 0;
            return false;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            const ToolOption* match = nullptr;
            for (const ToolOption& option : options)
                if (option.name == argument) match = &option;
            if (match == nullptr) return fail("unknown option \"" + std::string(argument) + "\"");
            std::string_view value;
            if (!match->valueName.empty()) {
                if (i + 1 >= argc) return fail(match->name + " needs a value");
                value = argv[++i];
            }
            try {
                match->apply(value);
            } catch (const std::invalid_argument& error) {
                return fail(error.what());
            }
        } else if (outputPath.empty()) {
            outputPath = argument;
        } else {
            return fail("more than one output path (\"" + outputPath + "\", \"" + std::string(argument) + "\")");
        }
    }
    if (outputPath.empty()) return fail("no output path");
    return true;
}

}  // namespace bsp::tools
