#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "support/errors.h"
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
    throw ConvertError(ErrorKind::FileOpen, "Cannot open file \"" + platform::absolutePath(path) + "\": " + reason);
}

[[noreturn]] void failCreate(const std::string& path, const std::string& reason) {
    throw ConvertError(ErrorKind::FileCreate,
                       "Cannot create file \"" + platform::absolutePath(path) + "\": " + reason);
}

// Removes the temporary file unless the save went through.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!kept_) platform::removeFile(path_);
    }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

}  // namespace

ByteBuffer readWholeFile(const std::string& path) {
    FileHandle file(platform::openFile(path, "rb"));
    if (!file) failOpen(path, reasonOf(errno));
    ByteBuffer bytes;
    // Room for the file as it is now; a file that grows meanwhile is read to its end all the same.
    std::error_code ignored;
    const std::uintmax_t expected = std::filesystem::file_size(pathFromUtf8(path), ignored);
    if (!ignored && expected < (std::uintmax_t{1} << 40)) bytes.reserve(static_cast<std::size_t>(expected) + 1);
    constexpr std::size_t kChunkBytes = 1 << 20;
    for (;;) {
        const std::size_t used = bytes.size();
        const std::size_t room = std::max(bytes.capacity() - used, kChunkBytes);
        bytes.resizeUninitialized(used + room);
        const std::size_t got = std::fread(bytes.data() + used, 1, room, file.get());
        bytes.resizeUninitialized(used + got);
        if (got < room) break;
    }
    if (std::ferror(file.get())) failOpen(path, reasonOf(errno));
    return bytes;
}

void writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes, const SaveStepHook& hook) {
    auto step = [&](SaveStep next) {
        if (!hook) return;
        const std::string reason = hook(next);
        if (!reason.empty()) failCreate(path, reason);
    };
    // A rename would replace even a read-only file; the user's protection is kept.
    if (!platform::mayOverwrite(path)) failCreate(path, reasonOf(EACCES));

    step(SaveStep::Create);
    TemporaryFile temporary(platform::temporaryNameBeside(path));
    errno = 0;
    FileHandle file(platform::openFile(temporary.path(), "wb"));
    if (!file) failCreate(path, reasonOf(errno));
    step(SaveStep::Write);
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) failCreate(path, reasonOf(errno));
    step(SaveStep::Flush);
    errno = 0;
    if (const std::string reason = platform::syncFile(file.get()); !reason.empty()) failCreate(path, reason);
    step(SaveStep::Close);
    errno = 0;
    if (std::fclose(file.release()) != 0) failCreate(path, reasonOf(errno));
    step(SaveStep::Replace);
    if (const std::string reason = platform::replaceFile(temporary.path(), path); !reason.empty())
        failCreate(path, reason);
    temporary.keep();
    platform::syncFolderOf(path);
}

}  // namespace bsp
