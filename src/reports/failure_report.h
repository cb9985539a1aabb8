#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bspconvert/bspconvert.h"

// How the front ends name what stopped a piece of work: the library's failures by their kind, the
// front ends' own failures to open or create a file, running out of memory, and anything else.

namespace bsp {

// A file that a front end could not open and read, or create and write. Its message names the
// file ("Cannot open file \"/abs/path\": No such file or directory").
class FileError : public std::runtime_error {
public:
    enum class Step {
        Open,    // "file open error": the input cannot be opened or read
        Create,  // "file create error": the output cannot be created or written
    };

    FileError(Step step, const std::string& message) : std::runtime_error(message), step_(step) {}
    Step step() const noexcept { return step_; }

private:
    Step step_;
};

// The kind that reports name a file error by: "file open error" or "file create error".
std::string_view fileErrorKindName(FileError::Step step);

// A failure as the reports give it: "bspconvert: <kind>: <message>" on the console, {"kind",
// "message"} in the JavaScript package.
struct Failure {
    std::string_view kind;  // "invalid world", "file open error", "out of memory", "error", ...
    std::string message;
    // The library's kind, when the failure is a bspconvert::Error (or memory running out).
    std::optional<bspconvert::ErrorKind> code;
    bool namesItsFile = false;  // a FileError, whose message names the file already
};

// The failure that `failure` is reported as: a bspconvert::Error by its kind and message, a
// FileError by its step, std::bad_alloc as "out of memory" ("the world does not fit in memory"),
// any other exception as "error" with its what().
Failure failureOf(std::exception_ptr failure);

}  // namespace bsp
