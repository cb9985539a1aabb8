#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program's machine-readable output (--json with a conversion, --import-gltf or --gltf): JSON
// Lines on standard output, one object per line, each with an "event" member naming what it
// tells, flushed as it is written so that a wrapper sees a run's progress live. The events and
// their members are a stable interface, described by doc/events.schema.json:
//   start    {input}
//   progress {input, stage ("converting" or "compressing"), percent}
//   remark   {input, word ("warning" or "note"), text}
//   saved    {input, output, bytes, and replacedBlocks (--import-gltf) or meshes, vertices and
//             triangles (--gltf)}
//   failed   {input, kind, message, and file when the report names another file than the input:
//             the .glb of --import-gltf}
//   done     {files, saved, failed, exitStatus}
// Text that is not UTF-8 (a file name) is written with U+FFFD in place of its bad bytes.

namespace bsp {

class Transcript;

// A block that the import replaced, as the saved event lists it.
struct ReplacedBlockEvent {
    std::int64_t slot = 0;
    std::uint64_t offset = 0;
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
};

// The counts of a .glb written by --gltf.
struct ExportCounts {
    std::uint64_t meshes = 0;
    std::uint64_t vertices = 0;
    std::uint64_t triangles = 0;
};

// What the saved event tells of one output.
struct SavedEvent {
    std::string input;
    std::string output;
    std::uint64_t bytes = 0;  // written to the output
    std::optional<std::vector<ReplacedBlockEvent>> replacedBlocks;  // --import-gltf
    std::optional<ExportCounts> exportCounts;                       // --gltf
};

class JsonEvents {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Progress of one stage of a file is told at most once in this time, apart from the stage's
    // first share and 100, which are always told.
    static constexpr std::chrono::milliseconds kProgressInterval{100};

    // Writes to `out`; `clock` paces the progress events (a test gives its own).
    explicit JsonEvents(std::FILE* out, Clock clock = &std::chrono::steady_clock::now);
    // The events of one file converted beside others, held in its transcript until its turn.
    explicit JsonEvents(Transcript& transcript, Clock clock = &std::chrono::steady_clock::now);

    void start(std::string_view input);
    // A share of the file `input` done in `stage`. Told only when it moves on: a share lower than or
    // equal to the last one told for the stage is dropped. One that comes sooner than
    // kProgressInterval after the last is held back, unless it is the stage's first or 100; the
    // last one held back is told when the file's next stage begins, so that each stage is seen to
    // end where it ended.
    void progress(std::string_view input, std::string_view stage, unsigned percent);
    void remark(std::string_view input, std::string_view word, std::string_view text);
    void saved(const SavedEvent& saved);
    // `file`: the file that the report names, when it is not `input` (the .glb of --import-gltf).
    void failed(std::string_view input, std::string_view kind, std::string_view message,
                std::string_view file = {});
    // The last event: the files (one saved or failed event each, as told before) and the status the
    // run ends with.
    void done(int exitStatus);
    // Counts the files told by `other` (the events of one file, written out through its
    // transcript) as told here, for done().
    void countFilesOf(const JsonEvents& other);

private:
    void writeProgress(std::string_view input, std::string_view stage, unsigned percent);
    // Writes one event's line (its JSON text, without the line end) and flushes it.
    void writeLine(const std::string& line);

    std::FILE* out_ = nullptr;
    Transcript* transcript_ = nullptr;
    Clock clock_;
    std::uint64_t saved_ = 0;
    std::uint64_t failed_ = 0;
    // The progress told last: its file and stage, share and time.
    std::string progressInput_;
    std::string progressStage_;
    unsigned progressPercent_ = 0;
    std::chrono::steady_clock::time_point progressTime_{};
    unsigned heldPercent_ = 0;  // a later share of that stage held back by the pace, or 0
};

// Tells the failure being handled (call it inside a catch block) as the failed event of `input`,
// with the kind and the message of its report on standard error, and the file that report names
// (`reported`) when it is not the input.
void tellCurrentFailure(JsonEvents& events, std::string_view input, std::string_view reported = {});

}  // namespace bsp
