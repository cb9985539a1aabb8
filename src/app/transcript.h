#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace bsp {

class Console;

// What one file's conversion writes, held while the file is converted beside others and written
// out whole once it is its turn: its console text, the flushes of the console that keep the text
// in front of a report, its reports on standard error, and what it writes straight to standard
// output (the events, the lines of --info and --gltf) with its flushes, in the order they came.
// Once it is its turn, the file's writing goes on live (goLive), so that the first file of those
// in flight shows its progress as it goes. Written by one thread at a time; goLive may come from
// another.
class Transcript {
public:
    enum class Stream { Console, ConsoleFlush, Errors, Output, OutputFlush };

    Transcript() = default;
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    void add(Stream stream, std::string_view text);
    // Writes everything held, in order, as it would have been written at once: the console text
    // through `console`, the reports to `errors` (each flushed), the rest to `out`; what comes
    // later is written there at once.
    void goLive(Console& console, std::FILE* errors, std::FILE* out);

private:
    struct Entry {
        Stream stream;
        std::string text;
    };
    void write(const Entry& entry) const;

    std::mutex mutex_;
    std::vector<Entry> entries_;
    Console* console_ = nullptr;  // once live
    std::FILE* errors_ = nullptr;
    std::FILE* out_ = nullptr;
};

}  // namespace bsp
