#include "app/error_report.h"

#include <exception>

#include "bspconvert/bspconvert.h"
#include "platform/platform.h"
#include "reports/failure_report.h"

namespace bsp {

void writeReport(std::FILE* errors, std::string_view kind, const std::string& message) {
    // On a Windows console through the wide API, so that names in any script show as typed.
    platform::writeText(errors, "bspconvert: " + std::string(kind) + ": " + message + "\r\n");
    std::fflush(errors);
}

void reportCurrentError(std::FILE* errors, const std::string& inputPath) {
    const Failure failure = failureOf(std::current_exception());
    writeReport(errors, failure.kind, failure.namesItsFile ? failure.message : inputPath + ": " + failure.message);
}

}  // namespace bsp
