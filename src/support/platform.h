#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// The few things that differ between operating systems. Everything Windows-only or POSIX-only
// lives behind this interface, in platform_windows.cpp and platform_posix.cpp.

namespace bsp::platform {

// Prepares the process: binary console streams, and file-size limits reported as write errors
// instead of signals.
void initialiseProcess();

// The short form of a path, for display only. On Windows the 8.3 form of an existing path (an
// empty text when the lookup fails); elsewhere the path itself.
std::string shortPathName(const std::string& path);

// Whether the stream is an interactive console (then every write is flushed at once).
bool isTerminal(std::FILE* stream);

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

// Asks the system to back a large buffer with huge pages where it can (fewer page faults when a
// world of many megabytes is written for the first time). A hint only; nothing happens elsewhere.
void adviseLargeBuffer(void* data, std::size_t bytes);

// Whether the output path is lower-cased whole (Windows) or only in its final component.
bool lowerCasesWholeOutputPath();

}  // namespace bsp::platform
