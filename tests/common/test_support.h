#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace bsp::test {

// A descriptor that the test holds, closed when it goes.
// Closes a descriptor (for Descriptor, so that this header needs no system header).
void closeDescriptor(int descriptor);

class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) closeDescriptor(descriptor_);
    }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};


// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
// How many entries a folder holds (a save must leave no temporary file behind).
std::size_t entriesIn(const std::filesystem::path& folder);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Inflates a zlib stream with zlib's one-call API, independently of the converter's codec.
std::vector<std::uint8_t> zlibInflate(const std::vector<std::uint8_t>& zlibData);
// Deflates with zlib's one-call API at the given level.
std::vector<std::uint8_t> zlibDeflate(const std::vector<std::uint8_t>& bytes, int level = 6);
// A whole container file for `world`, built by hand.
std::vector<std::uint8_t> containerOf(const std::vector<std::uint8_t>& world);

// Captures what is written to a FILE*: open it, hand out file(), read text() afterwards.
class CapturedOutput {
public:
    CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput();
    std::FILE* file() const { return file_; }
    std::string text() const;

private:
    std::FILE* file_;
};

struct ProgramResult {
    int exitStatus = -1;  // -1 when the program did not exit normally
    int signal = 0;       // the signal that ended the program, 0 when it exited
    std::string out;
    std::string err;
};

struct ProgramOptions {
    std::filesystem::path workingDirectory;
    bool asUnprivilegedUser = false;  // when run as root, run the program as "nobody"
    long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes, or -1 for none
    // Called with the program's process id after its process exists and before the program starts
    // in it (to prepare something named after the process id).
    std::function<void(int processId)> beforeStart = {};
    // Signals that the program starts with ignored, as nohup starts it with SIGHUP ignored.
    std::vector<int> ignoredSignals = {};
    // Called on a thread of its own with the program's process id while the program runs and its
    // output is read; the program is waited for only after this has returned, so the process id
    // stays the program's (to signal it) until then.
    std::function<void(int processId)> whileRunning = {};
};

// Runs `program` with `arguments` and standard input closed, capturing its output.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramOptions& options = {});

// The path of the converter built with the tests.
std::string converterPath();

// The start of the converter's report of an error in `input`, from "kind: message" (the text after
// "bspconvert: " when the input's name is left out): "bspconvert: kind: input: message".
std::string reportFor(const std::string& input, const std::string& kindAndMessage);

// A small world whose two entries lead to one block of another kind: no PS2 block.
std::vector<std::uint8_t> worldWithoutPs2Blocks();

// The note that the converter writes for a world without PS2 blocks, line end included.
std::string noPs2BlockNote(const std::string& input);

// The converter's banner, as it prints it.
std::string bannerText();

// The program's standard output, built in one place for every test that compares it:
// the progress lines for the shares `percents` ("Processing:  42 % complete\r" each);
std::string progressLines(std::initializer_list<int> percents);
// what a run prints for one converted file, from "Opened File: " to "File saved as: ";
std::string convertedFileText(const std::string& input, const std::string& progress, const std::string& output);
// and the whole output of a run that converts one file and waits.
std::string oneFileRunText(const std::string& input, const std::string& progress, const std::string& output);

}  // namespace bsp::test
