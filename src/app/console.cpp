/*
 * Sends the converter's text to a C stream, or to a Transcript that holds it for later. The
 * transcript is tested first, and with neither the text is dropped.
 */
#include "app/console.h"

#include <string>

#include "app/transcript.h"
#include "platform/platform.h"

namespace bsp {

Console::Console(std::FILE* out, std::FILE* in)
    : Console(out, in, platform::isTerminal(out)) {}

Console::Console(std::FILE* out, std::FILE* in, bool interactive)
    : out_(out), in_(in), flushEveryWrite_(interactive) {}

Console::Console(Transcript& transcript, bool interactive)
    : out_(nullptr), in_(nullptr), transcript_(&transcript), flushEveryWrite_(interactive) {}

void Console::writeText(std::string_view text) {
    if (transcript_ != nullptr) {
        transcript_->add(Transcript::Stream::Console, text);
        return;
    }
    if (out_ == nullptr) return;
    platform::writeText(out_, text);
    if (flushEveryWrite_) std::fflush(out_);
}

void Console::writeLine(std::string_view text) {
    if (out_ == nullptr && transcript_ == nullptr) return;
    std::string line(text);
    line += "\r\n";
    // Text and line end go out in one write, hence with one flush on a terminal.
    writeText(line);
}

void Console::waitForLine() {
    if (in_ == nullptr) return;
    // The end of the input also stops the loop, so a closed input cannot hang it.
    for (int c = std::fgetc(in_); c != EOF && c != '\n'; c = std::fgetc(in_)) {
    }
}

void Console::flush() {
    // Recorded as an entry, so the flush keeps its place among the texts.
    if (transcript_ != nullptr) transcript_->add(Transcript::Stream::ConsoleFlush, {});
    if (out_ != nullptr) std::fflush(out_);
}

}  // namespace bsp
