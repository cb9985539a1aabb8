#include "support/console.h"

#include "support/platform.h"

namespace bsp {

Console::Console(std::FILE* out, std::FILE* in)
    : Console(out, in, platform::isTerminal(out)) {}

Console::Console(std::FILE* out, std::FILE* in, bool interactive)
    : out_(out), in_(in), flushEveryWrite_(interactive) {}

void Console::writeText(std::string_view text) {
    if (out_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), out_);
    if (flushEveryWrite_) std::fflush(out_);
}

void Console::writeLine(std::string_view text) {
    if (out_ == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fwrite("\r\n", 1, 2, out_);
    if (flushEveryWrite_) std::fflush(out_);
}

void Console::waitForLine() {
    if (in_ == nullptr) return;
    for (int c = std::fgetc(in_); c != EOF && c != '\n'; c = std::fgetc(in_)) {
    }
}

void Console::flush() {
    if (out_ != nullptr) std::fflush(out_);
}

}  // namespace bsp
