/*
 * Keeps one console line up to date while a world is compressed, each text ending in a carriage
 * return so that the next overwrites it.
 */
#include "app/compressing_line.h"

#include <string_view>

namespace bsp {
namespace {

constexpr std::string_view kCompressing = "Compressing file...";
// The line is as wide as the progress lines that it overwrites.
constexpr std::size_t kLineWidth = 68;

}  // namespace

std::string compressingLineText(std::optional<unsigned> percent) {
    std::string text(kCompressing);
    if (percent) {
        const std::string number = std::to_string(*percent);
        // Right-aligns the number in four columns: 7 gets three spaces, 42 two and 100 one.
        text += std::string(number.size() < 3 ? 4 - number.size() : 1, ' ') + number + "%";
    }
    // A carriage return erases nothing, so the padding must cover the older text.
    text.resize(kLineWidth, ' ');
    return text + "\r";
}

CompressingLine::CompressingLine(Console& console) : console_(console) {
    console_.writeText(compressingLineText());
}

void CompressingLine::finish() {
    if (percentShown_) console_.writeText(compressingLineText());
    percentShown_ = false;
}

CompressionProgress CompressingLine::progress() {
    if (!console_.interactive()) return {};
    // The callback holds `this`, so it must not be called after this object is gone.
    return [this](unsigned percent) {
        console_.writeText(compressingLineText(percent));
        percentShown_ = true;
    };
}

}  // namespace bsp
