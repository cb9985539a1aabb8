#pragma once

#include <cstdio>
#include <string_view>

namespace bsp {

class Transcript;

// The converter's console, for UTF-8 text (shown character by character on a Windows console, see
// platform::writeText): whole lines end in CR LF and progress text in CR alone, on every
// platform. Output is flushed after every write when it goes to a terminal, so that text without
// a line end shows at once. A null output stream discards everything.
class Console {
public:
    Console(std::FILE* out, std::FILE* in);
    // A console that is, or is not, treated as interactive whatever `out` is (tests).
    Console(std::FILE* out, std::FILE* in, bool interactive);
    // A console whose text and flushes go to `transcript`, to be written out later through a
    // console that is `interactive` as this one says it is; it reads nothing.
    Console(Transcript& transcript, bool interactive);

    void writeLine(std::string_view text);
    // Text without a line end (progress lines carry their own carriage return).
    void writeText(std::string_view text);
    // Reads one line and discards it; returns at once at the end of the input.
    void waitForLine();
    void flush();
    // Whether the output is a terminal, where text rewritten in place is seen as it changes.
    bool interactive() const { return flushEveryWrite_; }

private:
    std::FILE* out_;
    std::FILE* in_;
    Transcript* transcript_ = nullptr;
    bool flushEveryWrite_;
};

}  // namespace bsp
