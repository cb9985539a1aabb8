#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bspconvert/bspconvert.h"
#include "bspconvert/file_names.h"
#include "reports/failure_report.h"

namespace bsp {

using bspconvert::ByteBuffer;

// How many of a file's first bytes a FileCheck sees: as many as the library's check of a world
// file looks at.
inline constexpr std::size_t kFileHeadBytes = bspconvert::kFileHeadBytes;

// Looks at a file before its content is read: its size, as the system reported it when the file
// was opened, and its first bytes (kFileHeadBytes of them, fewer in a shorter file). It refuses
// the file by throwing.
using FileCheck = std::function<void(std::uint64_t size, std::span<const std::uint8_t> head)>;

// The whole content of a regular file (a link is followed to one). Only regular files are read: a
// device, a pipe, a socket or anything else is refused at once, without a read and without
// waiting for a writer. The file is read as far as the size that the system reported when it was
// opened and no further (a file that grows meanwhile is read that far), so a file can never make
// memory run away. Fails with a FileError of step Open that names the absolute path
// and the system's reason ("No such file or directory", "Is a directory", ...) or "it is not a regular file (a
// character device)"; and with whatever `check` throws.
ByteBuffer readWholeFile(const std::string& path, const FileCheck& check = {});

// The steps of a save, in order.
enum class SaveStep { Create, Write, Flush, Close, Replace };

// A test seam: called before each step of a save. A non-empty text makes that step fail with the
// text as the system's reason; the hook may also stop the process there.
using SaveStepHook = std::function<std::string(SaveStep)>;

// A test seam: the path of the temporary file that try `attempt` (from 0) of a save creates, in
// place of a random name beside the output.
using TemporaryNameHook = std::function<std::string(unsigned attempt)>;

// How many names a save tries for its temporary file before it gives up.
inline constexpr unsigned kTemporaryNameTries = 8;

// Writes `bytes` as the file `path`: first into a temporary file beside it, forced to the disk,
// then renamed into place and the rename forced to the disk too, so that a failed, interrupted or
// power-cut save never leaves a partial or empty file and an existing file is replaced only by a
// complete one. The temporary file has a random name ("<path>.tmp-" and 16 hexadecimal digits,
// so a folder run never takes it for a world) and is created only where nothing has that name:
// a file or link that someone else put there is left alone and another name is tried, so the
// bytes never go anywhere but into a new file of this save. The output gets the permissions of a
// new file (the umask decides them). An existing file that this user could not overwrite in place
// (read-only for them) is not replaced. Fails with a FileError of step Create that
// names the absolute path and the system's reason; the temporary file is removed on every failure,
// and by an interrupt of the console program (platform::initialiseProcess) while the save is in
// flight.
void writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        const SaveStepHook& hook = {}, const TemporaryNameHook& temporaryName = {});

// The same save with its bytes given in pieces, as they are made: the checks and the temporary
// file come with the first piece (so a save whose bytes never come touches nothing), each piece is
// written as it comes, and commit() forces the file to the disk and puts it in place. A
// replacement that is destroyed before commit() has returned (a failure on the way) removes its
// temporary file and leaves the output as it was. The errors are writeFileReplacing's.
class FileReplacement {
public:
    explicit FileReplacement(std::string path, SaveStepHook hook = {}, TemporaryNameHook temporaryName = {});
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    void write(std::span<const std::uint8_t> bytes);
    void commit();

private:
    struct Temporary;
    void step(SaveStep next) const;
    void create();

    std::string path_;
    SaveStepHook hook_;
    TemporaryNameHook temporaryName_;
    std::unique_ptr<Temporary> temporary_;
    bool committed_ = false;
};

}  // namespace bsp
