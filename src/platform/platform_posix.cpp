#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"

namespace bsp::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void initialiseProcess() {
    // A write past RLIMIT_FSIZE then fails with EFBIG instead of killing the process, so a full
    // disk or a size limit ends in the usual error report.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string shortPathName(const std::string& path) { return path; }

bool isTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) != 0; }

void writeText(std::FILE* stream, std::string_view text) {
    if (stream != nullptr) std::fwrite(text.data(), 1, text.size(), stream);
}

// A terminal here belongs to the shell that started the program and stays open after it.
bool ownsConsoleWindow() { return false; }

std::string absolutePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

std::string temporaryNameBeside(const std::string& path) {
    return path + ".tmp-" + std::to_string(::getpid());
}

std::FILE* openFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string syncFile(std::FILE* file) {
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) return std::strerror(errno);
    return {};
}

void syncFolderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;  // the rename has happened; only its durability is not forced
    ::fsync(descriptor);
    ::close(descriptor);
}

bool mayOverwrite(const std::string& path) {
    // access() answers for the real user, and root passes it as an overwrite would.
    return ::access(path.c_str(), W_OK) == 0 || errno == ENOENT;
}

bool removeFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::string replaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::strerror(errno);
}

}  // namespace bsp::platform
