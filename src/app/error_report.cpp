#include "app/error_report.h"

#include <exception>
#include <new>

#include "support/errors.h"
#include "platform/platform.h"

namespace bsp {

void writeReport(std::FILE* errors, const std::string& kind, const std::string& message) {
    // On a Windows console through the wide API, so that names in any script show as typed.
    platform::writeText(errors, "bspconvert: " + kind + ": " + message + "\r\n");
    std::fflush(errors);
}

void reportCurrentError(std::FILE* errors, const std::string& inputPath) {
    try {
        throw;
    } catch (const ConvertError& error) {
        const bool namesTheFile = error.kind() == ErrorKind::FileOpen || error.kind() == ErrorKind::FileCreate;
        writeReport(errors, errorKindName(error.kind()),
                    namesTheFile ? std::string(error.what()) : inputPath + ": " + error.what());
    } catch (const std::bad_alloc&) {
        writeReport(errors, "out of memory", inputPath + ": the world does not fit in memory");
    } catch (const std::exception& error) {
        writeReport(errors, "error", inputPath + ": " + error.what());
    }
}

}  // namespace bsp
