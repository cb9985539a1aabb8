#pragma once

#include <cstddef>
#include <cstdint>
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

// Prepares the console program's process: binary console streams, file-size limits reported as
// write errors instead of signals, and interrupts that leave no temporary file behind: SIGINT,
// SIGTERM, SIGHUP and SIGPIPE (a write to a pipe whose reader is gone; Windows: Ctrl+C,
// Ctrl+Break and the console window closed, while a write to a closed pipe fails) remove the
// temporary files in flight (see TemporaryFile) and then end the process as they would have
// without it (a signal that the process was started with ignored stays ignored). Only the
// program calls this, once at its start; the library never touches the process's signals.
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

// What an open file is, as the system reports it through the descriptor (links followed).
enum class FileKind { Regular, Directory, CharacterDevice, BlockDevice, Pipe, Socket, Other };

// A file opened for reading by its path (UTF-8 on every system); closed when this goes.
class ReadableFile {
public:
    ReadableFile() = default;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    ~ReadableFile();

    // Opens `path` without waiting on it (a named pipe that has no writer, or a device, does not
    // hold the open) and tells what it is, through the open descriptor, with its size when it is
    // a regular file (0 otherwise). false, with errno holding the system's reason, when it cannot
    // be opened or examined. A socket, which cannot be opened for reading, is told apart all the
    // same: true with kind Socket, and nothing to read. A regular file is then read with reads
    // that wait for the disk as usual.
    bool open(const std::string& path, FileKind& kind, std::uint64_t& size);
    // Reads up to `count` bytes: the number read, 0 at the end, -1 with errno set on an error.
    std::int64_t read(void* into, std::size_t count);

private:
    int descriptor_ = -1;  // the C runtime's descriptor on Windows
};

// A file created for writing, or why it was not.
struct CreatedFile {
    std::FILE* file = nullptr;  // the caller closes it
    bool nameTaken = false;     // something (a file, a folder, a link) already has the name
    std::string reason;         // the system's reason when there is no file
};

// Creates the file `path` for writing only when nothing has that name: a file, folder or link
// already there is never opened, followed or truncated (O_CREAT | O_EXCL | O_NOFOLLOW; Windows:
// CREATE_NEW). The file gets the permissions any new file gets there (POSIX: 0666 less the umask,
// or as the folder's default ACL says; Windows: the folder's inherited ACL).
CreatedFile createNewFile(const std::string& path);

// The temporary file of a save, which must not outlive the process: removed when this goes unless
// it was moved into place, and removed by an interrupt of the console program (initialiseProcess)
// from the moment it exists until it has been moved into place. An interrupt never removes a file
// once it is in place: the move and the interrupt's removal exclude each other. (Up to
// kInterruptibleSaves saves at once are kept for an interrupt; a further one is removed only when
// its TemporaryFile goes.)
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Creates the file as createNewFile does, and keeps its name for an interrupt. Only once.
    CreatedFile create(const std::string& path);
    // Moves the file (closed by then) onto `to` as replaceFile does. An empty text on success,
    // else the reason; the file is removed when the move fails.
    std::string moveOnto(const std::string& to);

private:
    std::string path_;
    int slot_ = -1;  // where an interrupt finds the name, or -1
    bool exists_ = false;
};

// How many saves at once an interrupt finds: as many as the files that a run on a desktop's cores
// converts at once (its slots are zero-initialised static storage, touched only as they are used).
inline constexpr std::size_t kInterruptibleSaves = 32;

// Forces a written file's data to the disk (after flushing the stream). Returns an empty text on
// success, else the system's reason.
std::string syncFile(std::FILE* file);

// Makes a rename inside the folder of `path` durable (a no-op where the system needs none).
void syncFolderOf(const std::string& path);

// Whether this user may overwrite the existing file `path` in place: false when it exists and is
// read-only for them, true when it is writable or does not exist.
bool mayOverwrite(const std::string& path);

// Moves `from` onto `to`, replacing an existing file in one step. Returns an empty text on
// success, else the system's reason.
std::string replaceFile(const std::string& from, const std::string& to);

}  // namespace bsp::platform
