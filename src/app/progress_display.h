#pragma once

#include <optional>
#include <string>

#include "app/console.h"
#include "bspconvert/bspconvert.h"

namespace bsp {

// "Processing:  42 % complete" and a carriage return: the progress line of the conversion.
std::string processingLineText(unsigned percent);

// The "Compressing file..." line, 68 characters and a carriage return: the plain text, or with the
// share compressed so far ("Compressing file...  42%").
std::string compressingLineText(std::optional<unsigned> percent = std::nullopt);

// Shows a conversion's progress on the console: the progress lines as the slots go by, then the
// plain "Compressing file..." line when compression begins. On an interactive console the share
// compressed is then rewritten in place as chunks complete, and finish() brings the plain line
// back, so that the next line covers it whole. Redirected output gets the plain line once.
class ProgressDisplay {
public:
    explicit ProgressDisplay(Console& console) : console_(console) {}
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void show(const bspconvert::Progress& progress);
    // After a conversion that went well.
    void finish();

private:
    Console& console_;
    bool percentShown_ = false;
};

}  // namespace bsp
