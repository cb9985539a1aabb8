#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The few things that differ between operating systems. Everything Windows-only or POSIX-only
// lives behind this interface, in platform_windows.cpp and platform_posix.cpp.

namespace bsp::platform {

// Paths and all other text inside the program are UTF-8. On Windows the platform layer is the
// only place that speaks UTF-16 to the system.

// The command line as UTF-8 arguments, program name first. On Windows taken from the UTF-16
// command line (so that no character outside the ANSI code page is lost); elsewhere argv as is.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Prepares the process: binary console streams, and file-size limits reported as write errors
// instead of signals.
void initialiseProcess();

// The short form of a path, for display only. On Windows the 8.3 form of an existing path (an
// empty text when the lookup fails); elsewhere the path itself.
std::string shortPathName(const std::string& path);

// Whether the stream is an interactive console (then every write is flushed at once).
bool isTerminal(std::FILE* stream);

// Writes UTF-8 text to the stream. A Windows console gets it as UTF-16 through WriteConsoleW, so
// that every character shows whatever the console's code page; everywhere else, and when the
// stream is redirected, the UTF-8 bytes go out as they are.
void writeText(std::FILE* stream, std::string_view text);

// Whether this process is alone on its console window, as when Explorer started it for a file
// dropped on it (Windows: GetConsoleProcessList names only this process). Then the window closes
// when the program ends, and what it printed must stay readable until the user has seen it.
// false on a shared console (a command prompt, a script) and on other systems.
bool ownsConsoleWindow();

// The absolute form of a path, for error reports.
std::string absolutePath(const std::string& path);

// A name for a temporary file beside `path` that no other run uses at the same time.
std::string temporaryNameBeside(const std::string& path);

// Opens a file by its path (UTF-8 on every system), with fopen's modes ("rb", "wb"). nullptr,
// with errno set, when it cannot be opened.
std::FILE* openFile(const std::string& path, const char* mode);

// Forces a written file's data to the disk (after flushing the stream). Returns an empty text on
// success, else the system's reason.
std::string syncFile(std::FILE* file);

// Makes a rename inside the folder of `path` durable (a no-op where the system needs none).
void syncFolderOf(const std::string& path);

// Whether this user may overwrite the existing file `path` in place: false when it exists and is
// read-only for them, true when it is writable or does not exist.
bool mayOverwrite(const std::string& path);

// Removes a file; false when it could not be removed.
bool removeFile(const std::string& path);

// Moves `from` onto `to`, replacing an existing file in one step. Returns an empty text on
// success, else the system's reason.
std::string replaceFile(const std::string& from, const std::string& to);

}  // namespace bsp::platform
