#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support/byte_buffer.h"

namespace bsp {

// The whole content of a file. Fails with a FileOpen error that names the absolute path and the
// system's reason ("No such file or directory", "Is a directory", ...).
ByteBuffer readWholeFile(const std::string& path);

// The steps of a save, in order.
enum class SaveStep { Create, Write, Flush, Close, Replace };

// A test seam: called before each step of a save. A non-empty text makes that step fail with the
// text as the system's reason; the hook may also stop the process there.
using SaveStepHook = std::function<std::string(SaveStep)>;

// Writes `bytes` as the file `path`: first into a temporary file beside it, forced to the disk,
// then renamed into place and the rename forced to the disk too, so that a failed, interrupted or
// power-cut save never leaves a partial or empty file and an existing file is replaced only by a
// complete one. An existing file that this user could not overwrite in place (read-only for
// them) is not replaced. Fails with a FileCreate error that names the absolute path and the
// system's reason; the temporary file is removed on every failure.
void writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes,
                        const SaveStepHook& hook = {});

}  // namespace bsp
