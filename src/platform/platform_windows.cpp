#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include "platform/interrupt_cleanup.h"
#include "platform/platform.h"

// Arguments are passed on as the system gives them: no wildcard expansion by the C runtime
// (a dropped file name is never a pattern).
extern "C" {
int _dowildcard = 0;
}

namespace bsp::platform {
namespace {

// From this many characters on, an absolute path is handed to the system in its "\\?\" form,
// which the plain form's limit (MAX_PATH: 259 characters for a file, 248 for a folder) does not
// bind. Shorter paths go as they are, so that the system's usual reading of them is kept.
constexpr std::size_t kLongPathChars = 248;

constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

std::wstring wideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                          nullptr);
    return text;
}

// The absolute form of a wide path (the system's own resolution against the current folder and
// drive); the path itself when that fails.
std::wstring fullPath(const std::wstring& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return full;
}

// The path to hand to the system's wide file functions: as given when it is short, else its
// absolute "\\?\" (or "\\?\UNC\") form. Paths already in a "\\?\" or "\\.\" form pass unchanged.
std::wstring systemPath(const std::string& path) {
    std::wstring wide = wideFromUtf8(path);
    if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
    std::wstring full = fullPath(wide);
    if (full.size() < kLongPathChars) return wide;
    if (full.starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full.substr(2);
    return std::wstring(kLongPathPrefix) + full;
}

// A path as the user would write it: without the "\\?\" prefix that systemPath added.
std::wstring withoutLongPrefix(std::wstring path) {
    if (path.starts_with(kLongUncPrefix)) return L"\\\\" + path.substr(kLongUncPrefix.size());
    if (path.starts_with(kLongPathPrefix)) return path.substr(kLongPathPrefix.size());
    return path;
}

// The system's text for an error code, without the line break it ends with.
std::string systemMessage(DWORD code) {
    std::array<wchar_t, 512> buffer{};
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                         buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    std::string text = utf8FromWide(std::wstring_view(buffer.data(), length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "system error " + std::to_string(code);
    return text;
}

constexpr std::size_t kRedirectedOutputBuffer = 64 * 1024;

void setBinaryMode(std::FILE* stream) {
    if (stream != nullptr) ::_setmode(::_fileno(stream), _O_BINARY);
}

// The console behind a stream, or nullptr when the stream goes elsewhere (a file, a pipe, NUL).
HANDLE lookUpConsoleOf(std::FILE* stream) {
    if (stream == nullptr) return nullptr;
    const int descriptor = ::_fileno(stream);
    if (descriptor < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) return nullptr;
    return handle;
}

// The consoles behind standard output and standard error, looked up once when the process starts:
// they do not change during a run, and every progress line would otherwise ask again (a system
// call each; under Wine a round trip to its server).
struct StandardConsoles {
    bool known = false;
    HANDLE out = nullptr;
    HANDLE err = nullptr;
};
StandardConsoles standardConsoles;

HANDLE consoleOf(std::FILE* stream) {
    if (standardConsoles.known) {
        if (stream == stdout) return standardConsoles.out;
        if (stream == stderr) return standardConsoles.err;
    }
    return lookUpConsoleOf(stream);
}

// The longest name kept for an interrupt, its terminating zero included: the longest path that the
// system's wide functions take in the "\\?\" form.
constexpr std::size_t kLongestKeptName = 32768;

// The temporary files that an interrupt removes, by their names as the system is given them.
constinit InterruptCleanup<wchar_t, kLongestKeptName, kInterruptibleSaves> interruptibleFiles;

// Ctrl+C, Ctrl+Break and the console window closed: the temporary files in flight are removed, and
// the next handler, the system's own, ends the process as it would have without this one. The
// system runs this on a thread of its own while the program goes on; a file still open is removed
// when the process ends and its handle is closed (it is created shared for deletion).
BOOL WINAPI removeTemporaryFilesOnControlEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
        interruptibleFiles.removeAll([](const wchar_t* name) { ::DeleteFileW(name); });
    return FALSE;
}

struct LocalFreer {
    void operator()(LPWSTR* list) const { ::LocalFree(list); }
};

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFreer> list(::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!list) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(utf8FromWide(list.get()[i]));
    return arguments;
}

void initialiseProcess() {
    // The console output already carries "\r\n"; text mode would make it "\r\r\n".
    setBinaryMode(stdin);
    setBinaryMode(stdout);
    setBinaryMode(stderr);
    standardConsoles = {true, lookUpConsoleOf(stdout), lookUpConsoleOf(stderr)};
    // Redirected to a file or a pipe, standard output is buffered as on other systems; left to
    // itself the C runtime may write it a character at a time, a system call each, which for the
    // progress lines of a large world costs seconds. A console keeps its writes as they come.
    if (consoleOf(stdout) == nullptr) std::setvbuf(stdout, nullptr, _IOFBF, kRedirectedOutputBuffer);
    ::SetConsoleCtrlHandler(removeTemporaryFilesOnControlEvent, TRUE);
}

std::string shortPathName(const std::string& path) {
    // The lookup gives the 8.3 name of every component that has one and keeps the others (all of
    // them on a volume that keeps no short names). A "\\?\" form stays absolute in the answer.
    const std::wstring query = systemPath(path);
    const DWORD needed = ::GetShortPathNameW(query.c_str(), nullptr, 0);
    if (needed == 0) return {};
    std::wstring shortPath(needed, L'\0');
    const DWORD length = ::GetShortPathNameW(query.c_str(), shortPath.data(), needed);
    if (length == 0 || length >= needed) return {};
    shortPath.resize(length);
    return utf8FromWide(withoutLongPrefix(std::move(shortPath)));
}

bool isTerminal(std::FILE* stream) { return consoleOf(stream) != nullptr; }

void writeText(std::FILE* stream, std::string_view text) {
    if (stream == nullptr || text.empty()) return;
    const HANDLE console = consoleOf(stream);
    if (console == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    // What the C runtime still holds goes out first, so that the order stays as written.
    std::fflush(stream);
    const std::wstring wide = wideFromUtf8(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        // Old consoles refuse very long writes; a line of this program is far below this.
        constexpr std::size_t kChunkChars = 8192;
        const auto chunk = static_cast<DWORD>(std::min(kChunkChars, wide.size() - done));
        DWORD written = 0;
        if (::WriteConsoleW(console, wide.data() + done, chunk, &written, nullptr) == 0 || written == 0) return;
        done += written;
    }
}

bool ownsConsoleWindow() {
    std::array<DWORD, 2> processes{};
    return ::GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size())) == 1;
}

std::string absolutePath(const std::string& path) {
    return utf8FromWide(withoutLongPrefix(fullPath(wideFromUtf8(path))));
}

ReadableFile::~ReadableFile() {
    if (descriptor_ >= 0) ::_close(descriptor_);
}

bool ReadableFile::open(const std::string& path, FileKind& kind, std::uint64_t& size) {
    // Through the C runtime, whose reasons ("No such file or directory") the reports give. Opening
    // does not wait: a pipe connects or fails at once, and a device (CON, COM1) opens at once.
    descriptor_ = ::_wopen(systemPath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (descriptor_ < 0) return false;
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor_));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    // A folder cannot be opened here at all, so a file on a disk is a regular file.
    const DWORD type = ::GetFileType(handle);
    kind = type == FILE_TYPE_DISK ? FileKind::Regular
           : type == FILE_TYPE_CHAR ? FileKind::CharacterDevice
           : type == FILE_TYPE_PIPE ? FileKind::Pipe
                                    : FileKind::Other;
    size = 0;
    if (kind != FileKind::Regular) return true;
    LARGE_INTEGER bytes{};
    if (::GetFileSizeEx(handle, &bytes) == 0) {
        errno = EIO;
        return false;
    }
    size = bytes.QuadPart > 0 ? static_cast<std::uint64_t>(bytes.QuadPart) : 0;
    return true;
}

std::int64_t ReadableFile::read(void* into, std::size_t count) {
    // _read takes an unsigned int and returns an int.
    constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
    return ::_read(descriptor_, into, static_cast<unsigned>(std::min(count, kMostAtOnce)));
}

CreatedFile createNewFile(const std::string& path) {
    const std::wstring name = systemPath(path);
    // CREATE_NEW fails on any name that exists; a reparse point (a link) there is not followed.
    // Shared for deletion, so that an interrupt can remove the file while it is being written.
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return {nullptr, error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS, systemMessage(error)};
    }
    // The C runtime's stream over the handle; the handle is then the stream's.
    errno = 0;
    const int descriptor = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    std::FILE* file = descriptor >= 0 ? ::_fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr) {
        const int error = errno != 0 ? errno : EMFILE;
        if (descriptor >= 0)
            ::_close(descriptor);
        else
            ::CloseHandle(handle);
        ::DeleteFileW(name.c_str());
        return {nullptr, false, std::strerror(error)};
    }
    return {file, false, {}};
}

TemporaryFile::~TemporaryFile() {
    if (!exists_) return;
    // A slot that cannot be claimed is an interrupt's, which removes the file.
    if (slot_ >= 0 && !interruptibleFiles.claim(slot_)) return;
    ::DeleteFileW(systemPath(path_).c_str());
    if (slot_ >= 0) interruptibleFiles.release(slot_);
}

// The console control handler runs on a thread of its own: nothing to hold off on this one. (An
// event in the moment between the create and the arm leaves the file; arming the name before the
// create could instead remove a file that someone else had put under it.)
CreatedFile TemporaryFile::create(const std::string& path) {
    CreatedFile created = createNewFile(path);
    if (created.file == nullptr) return created;
    const std::wstring name = systemPath(path);
    slot_ = interruptibleFiles.arm(name);
    if (slot_ == interruptibleFiles.kEnding) {
        slot_ = -1;
        std::fclose(created.file);
        ::DeleteFileW(name.c_str());
        return {nullptr, false, "the program is being interrupted"};
    }
    path_ = path;
    exists_ = true;
    return created;
}

std::string TemporaryFile::moveOnto(const std::string& to) {
    if (slot_ >= 0 && !interruptibleFiles.claim(slot_)) {
        exists_ = false;  // an interrupt is removing it
        return "the program is being interrupted";
    }
    std::string reason = replaceFile(path_, to);
    if (!reason.empty()) ::DeleteFileW(systemPath(path_).c_str());
    exists_ = false;
    if (slot_ >= 0) interruptibleFiles.release(slot_);
    slot_ = -1;
    return reason;
}

std::string syncFile(std::FILE* file) {
    if (std::fflush(file) != 0) return std::strerror(errno);
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return std::strerror(EBADF);
    if (::FlushFileBuffers(handle) == 0) return systemMessage(::GetLastError());
    return {};
}

// A replace by MoveFileExW with MOVEFILE_WRITE_THROUGH is durable when it returns; the folder
// needs nothing more.
void syncFolderOf(const std::string&) {}

bool mayOverwrite(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    return (attributes & FILE_ATTRIBUTE_READONLY) == 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string replaceFile(const std::string& from, const std::string& to) {
    if (::MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return systemMessage(::GetLastError());
}

}  // namespace bsp::platform
