#include "support/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "support/errors.h"
#include "support/platform.h"

namespace bsp {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void failOpen(const std::string& path, int error) {
    throw ConvertError(ErrorKind::FileOpen, "Cannot open file \"" + platform::absolutePath(path) +
                                                "\": " + std::strerror(error));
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
        if (!kept_) std::remove(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

}  // namespace

ByteBuffer readWholeFile(const std::string& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) failOpen(path, errno);
    ByteBuffer bytes;
    // Room for the file as it is now; a file that grows meanwhile is read to its end all the same.
    std::error_code ignored;
    const std::uintmax_t expected = std::filesystem::file_size(path, ignored);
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
    if (std::ferror(file.get())) failOpen(path, errno != 0 ? errno : EIO);
    return bytes;
}

void writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes) {
    TemporaryFile temporary(platform::temporaryNameBeside(path));
    {
        errno = 0;
        FileHandle file(std::fopen(temporary.path().c_str(), "wb"));
        if (!file) failCreate(path, std::strerror(errno));
        errno = 0;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                             std::fflush(file.get()) == 0;
        if (!written) failCreate(path, std::strerror(errno != 0 ? errno : EIO));
        if (std::fclose(file.release()) != 0) failCreate(path, std::strerror(errno));
    }
    const std::string reason = platform::replaceFile(temporary.path(), path);
    if (!reason.empty()) failCreate(path, reason);
    temporary.keep();
}

}  // namespace bsp
