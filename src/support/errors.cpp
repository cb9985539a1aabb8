#include "support/errors.h"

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

void rethrowWithLocation(const ConvertError& error, const std::string& where) {
    throw ConvertError(error.kind(), where + ": " + error.what());
}

}  // namespace bsp
