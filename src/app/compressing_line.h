#pragma once

#include <optional>
#include <string>

#include "container/parallel_deflate.h"
#include "support/console.h"

namespace bsp {

// The "Compressing file..." line, 68 characters and a carriage return: the plain text, or with the
// share compressed so far ("Compressing file...  42%").
std::string compressingLineText(std::optional<unsigned> percent = std::nullopt);

// Shows the compression of one world. The plain line is printed when it starts; on an interactive
// console the percentage is then rewritten in place as chunks complete, and finish() brings the
// plain line back, so that the next line covers it whole. Redirected output gets the plain line
// once, as it always has.
class CompressingLine {
public:
    explicit CompressingLine(Console& console);
    CompressingLine(const CompressingLine&) = delete;
    CompressingLine& operator=(const CompressingLine&) = delete;

    // The progress callback for CompressionSettings: empty when the console is not interactive.
    CompressionProgress progress();
    // After a compression that went well.
    void finish();

private:
    Console& console_;
    bool percentShown_ = false;
};

}  // namespace bsp
