#include "app/transcript.h"

#include "app/console.h"
#include "platform/platform.h"

namespace bsp {

void Transcript::add(Stream stream, std::string_view text) {
    const std::lock_guard lock(mutex_);
    // Each piece stays a write of its own, so that the buffering of the streams (and with it the
    // order in which text and reports meet in one terminal or file) is that of a file converted alone.
    Entry entry{stream, std::string(text)};
    if (console_ != nullptr)
        write(entry);
    else
        entries_.push_back(std::move(entry));
}

void Transcript::goLive(Console& console, std::FILE* errors, std::FILE* out) {
    const std::lock_guard lock(mutex_);
    console_ = &console;
    errors_ = errors;
    out_ = out;
    for (const Entry& entry : entries_) write(entry);
    entries_.clear();
    entries_.shrink_to_fit();
}

void Transcript::write(const Entry& entry) const {
    switch (entry.stream) {
        case Stream::Console: console_->writeText(entry.text); break;
        case Stream::ConsoleFlush: console_->flush(); break;
        case Stream::Errors:
            platform::writeText(errors_, entry.text);
            std::fflush(errors_);
            break;
        case Stream::Output: platform::writeText(out_, entry.text); break;
        case Stream::OutputFlush: std::fflush(out_); break;
    }
}

}  // namespace bsp
