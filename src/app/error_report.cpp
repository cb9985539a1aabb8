#include "app/error_report.h"

#include <exception>

#include "app/transcript.h"
#include "bspconvert/bspconvert.h"
#include "platform/platform.h"
#include "reports/failure_report.h"

namespace bsp {

void ReportStream::write(const std::string& text) const {
    if (transcript_ != nullptr) {
        transcript_->add(Transcript::Stream::Errors, text);
        return;
    }
    // On a Windows console through the wide API, so that names in any script show as typed.
    platform::writeText(errors_, text);
    std::fflush(errors_);
}

void writeReport(ReportStream errors, std::string_view kind, const std::string& message) {
    errors.write("bspconvert: " + std::string(kind) + ": " + message + "\r\n");
}

void reportCurrentError(ReportStream errors, const std::string& inputPath) {
    const Failure failure = failureOf(std::current_exception());
    writeReport(errors, failure.kind, failure.namesItsFile ? failure.message : inputPath + ": " + failure.message);
}

}  // namespace bsp
