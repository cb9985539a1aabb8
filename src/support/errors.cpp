#include "support/errors.h"

#include <cstdio>

namespace bsp {

const char* errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::StreamRead: return "stream read error";
        case ErrorKind::FileOpen: return "file open error";
        case ErrorKind::FileCreate: return "file create error";
        case ErrorKind::CompressedData: return "compressed data error";
        case ErrorKind::InvalidOperation: return "invalid floating-point operation";
        case ErrorKind::Overflow: return "floating-point overflow";
        case ErrorKind::BadBlock: return "invalid geometry block";
        case ErrorKind::BadWorld: return "invalid world";
    }
    return "error";
}

std::string hexOffset(std::uint64_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

void rethrowWithLocation(const ConvertError& error, const std::string& where) {
    throw ConvertError(error.kind(), where + ": " + error.what());
}

}  // namespace bsp
