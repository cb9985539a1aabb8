#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>

#include "platform/platform.h"
#include "platform/utf8_path.h"

namespace bsp {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The system's reason for a failure that left `error` in errno (a failure without one is an I/O error).
std::string reasonOf(int error) { return std::strerror(error != 0 ? error : EIO); }

[[noreturn]] void failOpen(const std::string& path, const std::string& reason) {
    throw FileError(FileError::Step::Open, "Cannot open file \"" + platform::absolutePath(path) + "\": " + reason);
}

[[noreturn]] void failCreate(const std::string& path, const std::string& reason) {
    throw FileError(FileError::Step::Create,
                    "Cannot create file \"" + platform::absolutePath(path) + "\": " + reason);
}

// Why a file that is not a regular one is not read: "it is not a regular file (a pipe)".
std::string notRegular(platform::FileKind kind) {
    switch (kind) {
        case platform::FileKind::CharacterDevice: return "it is not a regular file (a character device)";
        case platform::FileKind::BlockDevice: return "it is not a regular file (a block device)";
        case platform::FileKind::Pipe: return "it is not a regular file (a pipe)";
        case platform::FileKind::Socket: return "it is not a regular file (a socket)";
        default: return "it is not a regular file";
    }
}

// Reads into `into` until `count` bytes are there or the file ends; the number read.
std::size_t readUpTo(platform::ReadableFile& file, std::uint8_t* into, std::size_t count, const std::string& path) {
    std::size_t done = 0;
    while (done < count) {
        errno = 0;
        const std::int64_t got = file.read(into + done, count - done);
        if (got < 0) failOpen(path, reasonOf(errno));
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// splitmix64's finaliser: every input bit moves every output bit.
std::uint64_t mixed(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
    return value ^ (value >> 31);
}

// 64 bits that no other process can predict, new on every call. std::random_device gives the
// processor's or the system's random numbers (getrandom; on Windows the C runtime's rand_s, which
// msvcrt.dll loads itself, so the program imports no further DLL). The clock and a count are mixed
// in, so that every call gives a new name even where it fails; the exclusive create keeps a
// guessed name harmless.
std::uint64_t unpredictableBits() {
    static std::atomic<std::uint64_t> count{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::uint64_t bits = mixed(mixed(now) + ++count);
    try {
        std::random_device source;
        bits ^= std::uint64_t{source()} << 32 | source();
    } catch (const std::exception&) {
    }
    return bits;
}

// A temporary name beside `path` that nobody can know before the save: 64 random bits.
std::string randomTemporaryNameBeside(const std::string& path) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::uint64_t bits = unpredictableBits();
    std::string suffix(16, '0');
    for (char& digit : suffix) {
        digit = kDigits[bits & 0xF];
        bits >>= 4;
    }
    return path + ".tmp-" + suffix;
}

}  // namespace

ByteBuffer readWholeFile(const std::string& path, const FileCheck& check) {
    platform::ReadableFile file;
    platform::FileKind kind = platform::FileKind::Other;
    std::uint64_t size = 0;
    errno = 0;
    if (!file.open(path, kind, size)) failOpen(path, reasonOf(errno));
    if (kind == platform::FileKind::Directory) failOpen(path, reasonOf(EISDIR));
    // A device or a pipe may give bytes without end, or wait for them for ever.
    if (kind != platform::FileKind::Regular) failOpen(path, notRegular(kind));

    // The size reported now is as far as the file is read.
    std::array<std::uint8_t, kFileHeadBytes> head{};
    const std::size_t headBytes =
        readUpTo(file, head.data(), static_cast<std::size_t>(std::min<std::uint64_t>(size, head.size())), path);
    if (check) check(size, std::span<const std::uint8_t>(head.data(), headBytes));
    if (size > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();

    ByteBuffer bytes;
    bytes.resizeUninitialized(static_cast<std::size_t>(size));
    std::copy_n(head.data(), headBytes, bytes.data());
    std::size_t got = headBytes;
    // A file that shrank meanwhile ends early: what it held is what was read.
    if (headBytes == head.size()) got += readUpTo(file, bytes.data() + got, bytes.size() - got, path);
    bytes.resizeUninitialized(got);
    return bytes;
}

// The temporary file of a save: its name, removed unless the save went through (and by an
// interrupt of the program), and the open file.
struct FileReplacement::Temporary {
    platform::TemporaryFile name;  // declared first, so that the file is closed before it is removed
    FileHandle file;
};

FileReplacement::FileReplacement(std::string path, SaveStepHook hook, TemporaryNameHook temporaryName)
    : path_(std::move(path)), hook_(std::move(hook)), temporaryName_(std::move(temporaryName)) {}

FileReplacement::~FileReplacement() = default;

void FileReplacement::step(SaveStep next) const {
    if (!hook_) return;
    const std::string reason = hook_(next);
    if (!reason.empty()) failCreate(path_, reason);
}

void FileReplacement::create() {
    // A rename would replace even a read-only file; the user's protection is kept.
    if (!platform::mayOverwrite(path_)) failCreate(path_, reasonOf(EACCES));
    step(SaveStep::Create);
    // A name that is taken (a file or a link planted there) is never opened: another is tried.
    for (unsigned attempt = 0;; ++attempt) {
        if (attempt == kTemporaryNameTries)
            failCreate(path_, "no temporary file could be created beside it: the " +
                                  std::to_string(kTemporaryNameTries) + " names tried were all taken");
        const std::string name = temporaryName_ ? temporaryName_(attempt) : randomTemporaryNameBeside(path_);
        auto temporary = std::make_unique<Temporary>();
        platform::CreatedFile created = temporary->name.create(name);
        if (created.file == nullptr) {
            if (!created.nameTaken) failCreate(path_, created.reason);
            continue;
        }
        temporary->file.reset(created.file);
        temporary_ = std::move(temporary);
        break;
    }
    step(SaveStep::Write);
}

void FileReplacement::write(std::span<const std::uint8_t> bytes) {
    if (committed_) throw std::logic_error("a save was written to after it was committed");
    if (!temporary_) create();
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), temporary_->file.get()) != bytes.size())
        failCreate(path_, reasonOf(errno));
}

void FileReplacement::commit() {
    if (!temporary_) create();
    step(SaveStep::Flush);
    errno = 0;
    if (const std::string reason = platform::syncFile(temporary_->file.get()); !reason.empty())
        failCreate(path_, reason);
    step(SaveStep::Close);
    errno = 0;
    if (std::fclose(temporary_->file.release()) != 0) failCreate(path_, reasonOf(errno));
    step(SaveStep::Replace);
    if (const std::string reason = temporary_->name.moveOnto(path_); !reason.empty()) failCreate(path_, reason);
    committed_ = true;
    platform::syncFolderOf(path_);
}

void writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes, const SaveStepHook& hook,
                        const TemporaryNameHook& temporaryName) {
    FileReplacement save(path, hook, temporaryName);
    save.write(bytes);
    save.commit();
}

}  // namespace bsp
