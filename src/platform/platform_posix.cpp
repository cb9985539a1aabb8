#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

// Built for Node.js (the JavaScript package's bin), the standard streams are Node's own
// descriptors, but the C library takes every one of them for a terminal: Node.js is asked.
EM_JS(int, bsp_node_isatty, (int descriptor), { return require('tty').isatty(descriptor) ? 1 : 0; });

// emscripten's fsync does nothing on Node.js's file system: the file's Node.js descriptor is forced
// to the disk here. 0, or the error number (EIO where Node.js names none that the C library knows).
EM_JS(int, bsp_node_fsync, (int descriptor), {
    try {
        require('fs').fsyncSync(FS.getStream(descriptor).nfd);
        return 0;
    } catch (error) {
        return (typeof ERRNO_CODES !== 'undefined' && ERRNO_CODES[error.code]) || 29;
    }
});
#endif

#include "platform/interrupt_cleanup.h"
#include "platform/platform.h"

namespace bsp::platform {

namespace {

// The longest name kept for an interrupt, its terminating zero included (Linux's PATH_MAX; a longer
// path cannot be opened by its name anyway).
constexpr std::size_t kLongestKeptName = 4096;

// The temporary files that an interrupt removes.
constinit InterruptCleanup<char, kLongestKeptName, kInterruptibleSaves> interruptibleFiles;

// The signals that interrupt the program: Ctrl+C, kill's default, the terminal gone, and the reader
// of a pipe gone (a write to standard output or error after `| head -1` has stopped reading).
constexpr std::array<int, 4> kInterruptSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t interruptSignalSet() {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : kInterruptSignals) ::sigaddset(&signals, signal);
    return signals;
}

// Keeps the interrupt signals off this thread while it lives (they wait, or go to another thread).
class InterruptsHeld {
public:
    InterruptsHeld() {
        const sigset_t signals = interruptSignalSet();
        ::pthread_sigmask(SIG_BLOCK, &signals, &previous_);
    }
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;
    ~InterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_{};
};

#if !defined(__EMSCRIPTEN__)
// Removes the temporary files in flight, then lets the signal end the process as it would have:
// the default action restored, and the signal raised again, delivered as this handler returns.
// Only async-signal-safe calls: lock-free atomics, unlink, sigaction and raise.
void removeTemporaryFilesAndEnd(int signal) {
    interruptibleFiles.removeAll([](const char* name) { ::unlink(name); });
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void removeTemporaryFilesOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = removeTemporaryFilesAndEnd;
    // One handler at a time per thread; another thread's waits in removeAll for this one.
    action.sa_mask = interruptSignalSet();
    for (const int signal : kInterruptSignals) {
        // A signal ignored from the start (nohup, a background job of a script) stays ignored.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}
#else
// Built for Node.js, the program leaves its signals to Node.js.
void removeTemporaryFilesOnInterrupt() {}
#endif

// Forces a descriptor's file to the disk: 0, or -1 with errno set.
int forceToDisk(int descriptor) {
#if defined(__EMSCRIPTEN__)
    const int error = bsp_node_fsync(descriptor);
    if (error == 0) return 0;
    errno = error;
    return -1;
#else
    return ::fsync(descriptor);
#endif
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void initialiseProcess() {
    // A write past RLIMIT_FSIZE then fails with EFBIG instead of killing the process, so a full
    // disk or a size limit ends in the usual error report.
    std::signal(SIGXFSZ, SIG_IGN);
    removeTemporaryFilesOnInterrupt();
}

std::string shortPathName(const std::string& path) { return path; }

#if defined(__EMSCRIPTEN__)
bool isTerminal(std::FILE* stream) { return stream != nullptr && bsp_node_isatty(::fileno(stream)) != 0; }
#else
bool isTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) != 0; }
#endif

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

ReadableFile::~ReadableFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

namespace {

FileKind kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return FileKind::Regular;
        case S_IFDIR: return FileKind::Directory;
        case S_IFCHR: return FileKind::CharacterDevice;
        case S_IFBLK: return FileKind::BlockDevice;
        case S_IFIFO: return FileKind::Pipe;
        case S_IFSOCK: return FileKind::Socket;
        default: return FileKind::Other;
    }
}

}  // namespace

bool ReadableFile::open(const std::string& path, FileKind& kind, std::uint64_t& size) {
    // O_NONBLOCK: without it, a named pipe with no writer would hold the open for ever. O_NOCTTY:
    // a terminal named here never becomes the program's controlling terminal.
    struct stat facts {};
#if defined(__EMSCRIPTEN__)
    // Built for Node.js, files are opened by Node.js, without O_NONBLOCK: a named pipe would hold
    // the open until a writer came. So what the path is (links followed) is asked first, and only a
    // regular file or a folder is opened.
    if (::stat(path.c_str(), &facts) == 0 && !S_ISREG(facts.st_mode) && !S_ISDIR(facts.st_mode)) {
        kind = kindOf(facts.st_mode);
        size = 0;
        return true;
    }
#endif
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor_ < 0) {
        // A socket cannot be opened (ENXIO); what it is is told by its path then.
        const int error = errno;
        if (error == ENXIO && ::stat(path.c_str(), &facts) == 0 && S_ISSOCK(facts.st_mode)) {
            kind = FileKind::Socket;
            size = 0;
            return true;
        }
        errno = error;
        return false;
    }
    if (::fstat(descriptor_, &facts) != 0) return false;
    kind = kindOf(facts.st_mode);
    size = kind == FileKind::Regular && facts.st_size > 0 ? static_cast<std::uint64_t>(facts.st_size) : 0;
    if (kind == FileKind::Regular) {
        const int flags = ::fcntl(descriptor_, F_GETFL);
        if (flags < 0 || ::fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    }
    return true;
}

std::int64_t ReadableFile::read(void* into, std::size_t count) {
    // Linux reads at most about 2 GiB at a time.
    constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
    for (;;) {
        const ssize_t got = ::read(descriptor_, into, std::min(count, kMostAtOnce));
        if (got >= 0 || errno != EINTR) return got;
    }
}

CreatedFile createNewFile(const std::string& path) {
    // Mode 0666, as fopen creates files: the umask and a default ACL of the folder take from it.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) return {nullptr, errno == EEXIST, std::strerror(errno)};
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(path.c_str());
        return {nullptr, false, std::strerror(error)};
    }
    return {file, false, {}};
}

TemporaryFile::~TemporaryFile() {
    if (!exists_) return;
    const InterruptsHeld held;
    // A slot that cannot be claimed is an interrupt's, which removes the file.
    if (slot_ >= 0 && !interruptibleFiles.claim(slot_)) return;
    ::unlink(path_.c_str());
    if (slot_ >= 0) interruptibleFiles.release(slot_);
}

CreatedFile TemporaryFile::create(const std::string& path) {
    // From the moment the file exists an interrupt knows its name.
    const InterruptsHeld held;
    CreatedFile created = createNewFile(path);
    if (created.file == nullptr) return created;
    slot_ = interruptibleFiles.arm(path);
    if (slot_ == interruptibleFiles.kEnding) {
        slot_ = -1;
        std::fclose(created.file);
        ::unlink(path.c_str());
        return {nullptr, false, "the program is being interrupted"};
    }
    path_ = path;
    exists_ = true;
    return created;
}

std::string TemporaryFile::moveOnto(const std::string& to) {
    const InterruptsHeld held;
    if (slot_ >= 0 && !interruptibleFiles.claim(slot_)) {
        exists_ = false;  // an interrupt is removing it
        return "the program is being interrupted";
    }
    std::string reason = replaceFile(path_, to);
    if (!reason.empty()) ::unlink(path_.c_str());
    exists_ = false;
    if (slot_ >= 0) interruptibleFiles.release(slot_);
    slot_ = -1;
    return reason;
}

std::string syncFile(std::FILE* file) {
    if (std::fflush(file) != 0 || forceToDisk(::fileno(file)) != 0) return std::strerror(errno);
    return {};
}

void syncFolderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;  // the rename has happened; only its durability is not forced
    forceToDisk(descriptor);
    ::close(descriptor);
}

bool mayOverwrite(const std::string& path) {
    // access() answers for the real user, and root passes it as an overwrite would.
    return ::access(path.c_str(), W_OK) == 0 || errno == ENOENT;
}

std::string replaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::strerror(errno);
}

}  // namespace bsp::platform
