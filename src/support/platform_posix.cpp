#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "support/platform.h"

namespace bsp::platform {

void initialiseProcess() {
    // A write past RLIMIT_FSIZE then fails with EFBIG instead of killing the process, so a full
    // disk or a size limit ends in the usual error report.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string shortPathName(const std::string& path) { return path; }

bool isTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) != 0; }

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

void adviseLargeBuffer(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    // madvise wants a page-aligned start; the part before the first page boundary is left out.
    const auto pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + pageBytes - 1) / pageBytes * pageBytes;
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

bool lowerCasesWholeOutputPath() { return false; }

}  // namespace bsp::platform
