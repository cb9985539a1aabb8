#include "app/error_report.h"

#include <exception>

#include "bspconvert/bspconvert.h"
#include "platform/platform.h"

namespace bsp {

void writeReport(std::FILE* errors, std::string_view kind, const std::string& message) {
    // On a Windows console through the wide API, so that names in any script show as typed.
    platform::writeText(errors, "bspconvert: " + std::string(kind) + ": " + message + "\r\n");
    std::fflush(errors);
}

void reportCurrentError(std::FILE* errors, const std::string& inputPath) {
    const bspconvert::Error error = bspconvert::errorFrom(std::current_exception());
    const bool namesTheFile =
        error.code() == bspconvert::ErrorKind::FileOpen || error.code() == bspconvert::ErrorKind::FileCreate;
    writeReport(errors, error.kind(), namesTheFile ? std::string(error.what()) : inputPath + ": " + error.what());
}

}  // namespace bsp
