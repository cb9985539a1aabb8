#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The one form of the program's reports on standard error: "bspconvert: <kind>: <message>".

namespace bsp {

class Transcript;

// Where reports go: standard error (or another stream) at once, or the transcript of a file that
// is converted beside others, to be written out in its turn.
class ReportStream {
public:
    ReportStream(std::FILE* errors) : errors_(errors) {}
    ReportStream(Transcript& transcript) : transcript_(&transcript) {}

    // Writes `text` (a whole report, with its line end) and flushes it.
    void write(const std::string& text) const;

private:
    std::FILE* errors_ = nullptr;
    Transcript* transcript_ = nullptr;
};

void writeReport(ReportStream errors, std::string_view kind, const std::string& message);

// Reports the error that is being handled (call it inside a catch block). Reports of file errors
// name the file already; the others get the input's path in front of their message.
void reportCurrentError(ReportStream errors, const std::string& inputPath);

}  // namespace bsp
