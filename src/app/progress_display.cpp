/*
 * Formats the progress lines and writes them to the console. Each ends in a carriage return
 * without a line feed, so the next text overwrites it in place. show writes the line for the
 * reported stage, and finish restores the plain compressing line if a share was shown on it.
 */
#include "app/progress_display.h"

#include <cstdio>
#include <string_view>

namespace bsp {
namespace {

constexpr std::string_view kCompressing = "Compressing file...";
// The line is as wide as the progress lines that it overwrites.
constexpr std::size_t kLineWidth = 68;

}  // namespace

std::string processingLineText(unsigned percent) {
    char text[40];
    // Even a ten-digit value takes 34 characters and the terminator, which fits the buffer.
    std::snprintf(text, sizeof text, "Processing: %3u %% complete\r", percent);
    return text;
}

std::string compressingLineText(std::optional<unsigned> percent) {
    std::string text(kCompressing);
    if (percent) {
        const std::string number = std::to_string(*percent);
        // Pads so that the shares end in one column: three spaces before "7", two before "42", one
        // before "100".
        text += std::string(number.size() < 3 ? 4 - number.size() : 1, ' ') + number + "%";
    }
    text.resize(kLineWidth, ' ');
    return text + "\r";
}

void ProgressDisplay::show(const bspconvert::Progress& progress) {
    using Stage = bspconvert::Progress::Stage;
    switch (progress.stage) {
        case Stage::Converting: console_.writeText(processingLineText(progress.percent)); break;
        case Stage::CompressionBegins: console_.writeText(compressingLineText()); break;
        case Stage::Compressing:
            // Redirected output keeps the plain line alone.
            if (!console_.interactive()) break;
            console_.writeText(compressingLineText(progress.percent));
            percentShown_ = true;
            break;
    }
}

void ProgressDisplay::finish() {
    if (percentShown_) console_.writeText(compressingLineText());
    // Cleared so that a second call writes nothing.
    percentShown_ = false;
}

}  // namespace bsp
