/*
 * Turns a run's events into JSON Lines: the event methods build an ordered object with "event"
 * first, lineOf makes it text, and writeLine sends it to the stream or into a file's transcript.
 * progress keeps the share last told and the one held back between calls, and start clears what
 * would tie the next file to them. saved and failed feed the two counters that done reports, so
 * done gives right totals only after them and after countFilesOf has added the counts of the
 * per-file instances.
 */
#include "app/json_events.h"

#include <nlohmann/json.hpp>

#include <exception>

#include "app/transcript.h"
#include "bspconvert/bspconvert.h"
#include "platform/platform.h"
#include "reports/failure_report.h"

namespace bsp {
namespace {

using Json = nlohmann::ordered_json;

// An event's object, its "event" member first.
Json eventObject(std::string_view event) {
    Json object = Json::object();
    object["event"] = event;
    return object;
}

// The event's line: compact, UTF-8 as it is (not escaped to ASCII), and a string that is not UTF-8
// (a file name) with U+FFFD in place of its bad bytes, instead of an exception.
std::string lineOf(const Json& event) { return event.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

JsonEvents::JsonEvents(std::FILE* out, Clock clock) : out_(out), clock_(std::move(clock)) {}

JsonEvents::JsonEvents(Transcript& transcript, Clock clock) : transcript_(&transcript), clock_(std::move(clock)) {}

void JsonEvents::writeLine(const std::string& line) {
    if (transcript_ != nullptr) {
        transcript_->add(Transcript::Stream::Output, line + "\n");
        transcript_->add(Transcript::Stream::OutputFlush, {});
        return;
    }
    // Through the console layer, as every text of the program; the line end is LF alone on every
    // platform, as JSON Lines has it.
    platform::writeText(out_, line + "\n");
    std::fflush(out_);
}

void JsonEvents::start(std::string_view input) {
    // With the remembered names cleared, the first share of a named input is told at once, even
    // when the same input is started twice in a run. A share still held for the earlier file is
    // dropped here.
    progressInput_.clear();
    progressStage_.clear();
    heldPercent_ = 0;
    Json event = eventObject("start");
    event["input"] = input;
    writeLine(lineOf(event));
}

void JsonEvents::progress(std::string_view input, std::string_view stage, unsigned percent) {
    // Read once, so that the time compared with the pace is also the time remembered for the next
    // call.
    const auto now = clock_();
    if (input == progressInput_ && stage == progressStage_) {
        if (percent <= progressPercent_) return;
        // With 10 told at 0 ms, 12 at 40 ms is held and 15 at 120 ms is written, which also clears
        // the held 12. A share of 100 passes whatever the time.
        if (percent < 100 && now - progressTime_ < kProgressInterval) {
            heldPercent_ = percent;
            return;
        }
    } else if (input == progressInput_ && heldPercent_ > progressPercent_) {
        // The stage's last share, held back by the pace, is told before the next stage begins.
        writeProgress(progressInput_, progressStage_, heldPercent_);
    }
    // Set only after the held share has gone out, since that line still needs the old stage and
    // percent. A change of input comes straight here, without telling what the previous file held
    // back.
    progressInput_ = input;
    progressStage_ = stage;
    progressPercent_ = percent;
    progressTime_ = now;
    heldPercent_ = 0;
    writeProgress(input, stage, percent);
}

void JsonEvents::writeProgress(std::string_view input, std::string_view stage, unsigned percent) {
    Json event = eventObject("progress");
    event["input"] = input;
    event["stage"] = stage;
    event["percent"] = percent;
    writeLine(lineOf(event));
}

void JsonEvents::remark(std::string_view input, std::string_view word, std::string_view text) {
    Json event = eventObject("remark");
    event["input"] = input;
    event["word"] = word;
    event["text"] = text;
    writeLine(lineOf(event));
}

void JsonEvents::saved(const SavedEvent& saved) {
    Json event = eventObject("saved");
    event["input"] = saved.input;
    event["output"] = saved.output;
    event["bytes"] = saved.bytes;
    // An unset list leaves the member out, while a set but empty one is written as an empty array.
    if (saved.replacedBlocks) {
        Json blocks = Json::array();
        for (const ReplacedBlockEvent& block : *saved.replacedBlocks) {
            Json object = Json::object();
            object["slot"] = block.slot;
            object["offset"] = block.offset;
            object["vertices"] = block.vertices;
            object["triangles"] = block.triangles;
            blocks.push_back(std::move(object));
        }
        event["replacedBlocks"] = std::move(blocks);
    }
    if (saved.exportCounts) {
        event["meshes"] = saved.exportCounts->meshes;
        event["vertices"] = saved.exportCounts->vertices;
        event["triangles"] = saved.exportCounts->triangles;
    }
    writeLine(lineOf(event));
    // Counted after the line is written, so an exception from the writing leaves the count as it
    // was.
    ++saved_;
}

void JsonEvents::failed(std::string_view input, std::string_view kind, std::string_view message,
                        std::string_view file) {
    Json event = eventObject("failed");
    event["input"] = input;
    event["kind"] = kind;
    event["message"] = message;
    // Left out when it is empty or the same text as the input, so that its presence alone tells a
    // reader that another file is meant.
    if (!file.empty() && file != input) event["file"] = file;
    writeLine(lineOf(event));
    ++failed_;
}

void JsonEvents::done(int exitStatus) {
    Json event = eventObject("done");
    // The sum of both outcomes: 3 saved and 1 failed give 4. An input with neither event is not in
    // it.
    event["files"] = saved_ + failed_;
    event["saved"] = saved_;
    event["failed"] = failed_;
    event["exitStatus"] = exitStatus;
    writeLine(lineOf(event));
}

void JsonEvents::countFilesOf(const JsonEvents& other) {
    // Adds the counters alone and writes nothing. Calling it twice for one instance would count
    // its files twice.
    saved_ += other.saved_;
    failed_ += other.failed_;
}

void tellCurrentFailure(JsonEvents& events, std::string_view input, std::string_view reported) {
    // std::current_exception is null once no exception is being handled, which is why the call
    // belongs inside the catch block.
    const Failure failure = failureOf(std::current_exception());
    events.failed(input, failure.kind, failure.message, reported);
}

}  // namespace bsp
