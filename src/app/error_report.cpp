#include "app/error_report.h"

#include <exception>
#include <new>

#include "bspconvert/bspconvert.h"
#include "platform/platform.h"

namespace bsp {

void writeReport(std::FILE* errors, std::string_view kind, const std::string& message) {
    // On a Windows console through the wide API, so that names in any script show as typed.
    platform::writeText(errors, "bspconvert: " + std::string(kind) + ": " + message + "\r\n");
    std::fflush(errors);
}

void reportCurrentError(std::FILE* errors, const std::string& inputPath) {
    using bspconvert::ErrorKind;
    try {
        throw;
    } catch (const bspconvert::Error& error) {
        const bool namesTheFile = error.code() == ErrorKind::FileOpen || error.code() == ErrorKind::FileCreate;
        writeReport(errors, error.kind(), namesTheFile ? std::string(error.what()) : inputPath + ": " + error.what());
    } catch (const std::bad_alloc&) {
        writeReport(errors, bspconvert::errorKindName(ErrorKind::OutOfMemory),
                    inputPath + ": the world does not fit in memory");
    } catch (const std::exception& error) {
        writeReport(errors, bspconvert::errorKindName(ErrorKind::Other), inputPath + ": " + error.what());
    }
}

}  // namespace bsp
