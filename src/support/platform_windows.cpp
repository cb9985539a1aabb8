#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <io.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "support/platform.h"

// Arguments are passed on as the system gives them: no wildcard expansion by the C runtime
// (a dropped file name is never a pattern).
extern "C" {
int _dowildcard = 0;
}

namespace bsp::platform {
namespace {

constexpr DWORD kShortPathBufferBytes = 260;

void setBinaryMode(std::FILE* stream) {
    if (stream != nullptr) ::_setmode(::_fileno(stream), _O_BINARY);
}

// The system's text for an error code, without the line break it ends with.
std::string systemMessage(DWORD code) {
    std::array<char, 512> buffer{};
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                         buffer.data(), static_cast<DWORD>(buffer.size()), nullptr);
    std::string text(buffer.data(), length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "system error " + std::to_string(code);
    return text;
}

}  // namespace

void initialiseProcess() {
    // The console output already carries "\r\n"; text mode would make it "\r\r\n".
    setBinaryMode(stdin);
    setBinaryMode(stdout);
    setBinaryMode(stderr);
}

std::string shortPathName(const std::string& path) {
    std::array<char, kShortPathBufferBytes> buffer{};
    const DWORD length = ::GetShortPathNameA(path.c_str(), buffer.data(), kShortPathBufferBytes);
    if (length == 0 || length >= kShortPathBufferBytes) return {};
    return std::string(buffer.data(), length);
}

bool isTerminal(std::FILE* stream) { return stream != nullptr && ::_isatty(::_fileno(stream)) != 0; }

std::string absolutePath(const std::string& path) {
    const DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::string absolute(needed, '\0');
    const DWORD length = ::GetFullPathNameA(path.c_str(), needed, absolute.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    absolute.resize(length);
    return absolute;
}

std::string temporaryNameBeside(const std::string& path) {
    return path + ".tmp-" + std::to_string(::GetCurrentProcessId());
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string syncFile(std::FILE* file) {
    if (std::fflush(file) != 0) return std::strerror(errno);
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (!::FlushFileBuffers(handle)) return systemMessage(::GetLastError());
    return {};
}

void syncFolderOf(const std::string&) {}

bool mayOverwrite(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool removeFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::string replaceFile(const std::string& from, const std::string& to) {
    if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return systemMessage(::GetLastError());
}

void adviseLargeBuffer(void*, std::size_t) {}

bool lowerCasesWholeOutputPath() { return true; }

}  // namespace bsp::platform
