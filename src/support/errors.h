#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace bsp {

// What went wrong, as the error report names it.
enum class ErrorKind {
    StreamRead,        // a read that must be satisfied in full was not
    FileOpen,          // the input file cannot be opened or read
    FileCreate,        // the output file cannot be created or written
    CompressedData,    // the container is truncated, or its zlib stream corrupt, truncated or too large
    InvalidOperation,  // invalid floating-point operation while converting a vertex
    Overflow,          // floating-point overflow while converting a vertex
    BadBlock,          // a PS2 geometry block that cannot be converted
    BadWorld,          // a world layout that cannot be converted
};

// The text that names the kind in the error report.
const char* errorKindName(ErrorKind kind);

// The one error type of the converter. Layers below the driver throw it; nothing on the way
// catches it except to add where it happened (entry slot, block offset).
class ConvertError : public std::runtime_error {
public:
    ConvertError(ErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// An offset as error reports show it: "0x1A40".
std::string hexOffset(std::uint64_t offset);

// Rethrows `error` with `where` put in front of its message ("entry slot 3, block at offset 0x40: ...").
[[noreturn]] void rethrowWithLocation(const ConvertError& error, const std::string& where);

}  // namespace bsp
