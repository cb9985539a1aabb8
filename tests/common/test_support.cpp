/*
 * Supplies what the tests need around the converter: scratch folders, file and zlib access, a
 * runner for child processes and the texts that a run is expected to print. runProgram carries the
 * most logic: it sets up pipes, forks, prepares the child, drains both outputs and only then
 * collects the exit status. For an unprivileged run it also keeps a TempDir with a copy of the
 * program until the run is over. The expected texts build on each other, oneFileRunText joining
 * the banner to the text for one file, with the progress lines passed in ready-made.
 */
#include "common/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <zlib.h>

#include "support/byte_order.h"
#include "worldgen/world_builder.h"

namespace bsp::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bspconvert-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and the real name is known only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    path_ = pattern;
    // mkdtemp makes the folder with mode 0700. This opens it to 0755, without which a program run
    // as another user could not enter it.
    std::filesystem::permissions(path_, std::filesystem::perms::all &
                                            ~(std::filesystem::perms::group_write | std::filesystem::perms::others_write));
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken away its own write permission on the folder, and then the entries
    // could not be removed. Both calls use an error code because an exception must not leave a
    // destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::size_t entriesIn(const std::filesystem::path& folder) {
    // Counts one level only: a subfolder is one entry whatever it holds, and "." and ".." are not
    // counted.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> zlibInflate(const std::vector<std::uint8_t>& zlibData) {
    // A first guess that the loop doubles as needed: 100 compressed bytes start with room for
    // 1424, then 2848.
    std::vector<std::uint8_t> out(zlibData.size() * 4 + 1024);
    for (;;) {
        // uncompress takes the room from length and writes the inflated size back into it, so it
        // must be set again for each attempt.
        uLongf length = static_cast<uLongf>(out.size());
        const int status = ::uncompress(out.data(), &length, zlibData.data(), static_cast<uLong>(zlibData.size()));
        if (status == Z_OK) {
            out.resize(length);
            return out;
        }
        if (status != Z_BUF_ERROR) throw std::runtime_error("zlib uncompress failed");
        out.resize(out.size() * 2);
    }
}

std::vector<std::uint8_t> zlibDeflate(const std::vector<std::uint8_t>& bytes, int level) {
    // compressBound gives the worst case for this input, so one call is enough and the buffer is
    // cut to the real length afterwards.
    uLongf length = ::compressBound(static_cast<uLong>(bytes.size()));
    std::vector<std::uint8_t> out(length);
    if (::compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()), level) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.resize(length);
    return out;
}

std::vector<std::uint8_t> containerOf(const std::vector<std::uint8_t>& world) {
    // Eight header bytes come first, the tag and then the uncompressed length, with the zlib
    // stream directly behind them.
    std::vector<std::uint8_t> file(8);
    storeU32(file.data(), fourCC("YVRK"));
    storeU32(file.data() + 4, static_cast<std::uint32_t>(world.size()));
    const auto payload = zlibDeflate(world);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

CapturedOutput::CapturedOutput() : file_(std::tmpfile()) {
    if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
}

CapturedOutput::~CapturedOutput() { std::fclose(file_); }

std::string CapturedOutput::text() const {
    // A stream that was last written to must be flushed or repositioned before it is read. As
    // reading starts from the beginning, a second call returns the whole text again.
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) text.push_back(static_cast<char>(c));
    return text;
}

namespace {

// Reads until the end of the pipe, which comes only once no process holds its write end. That is
// why the parent closes its own copies of the write ends before draining. Takes over fd and closes
// it.
std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramOptions& options) {
    // Another user may not reach the build folder (a checkout under /root, or made by mktemp -d):
    // such a run gets a copy of the program in a folder that everyone may enter.
    std::optional<TempDir> reachableCopy;
    std::string runnable = program;
    if (options.asUnprivilegedUser && ::getuid() == 0) {
        reachableCopy.emplace();
        const auto copy = reachableCopy->path() / std::filesystem::path(program).filename();
        std::filesystem::copy_file(program, copy);
        runnable = copy.string();
    }
    int outPipe[2];
    int errPipe[2];
    // With a preparation, the child waits for a byte on this pipe before the program starts. A
    // byte, not the end of the pipe: a child forked meanwhile by another thread holds copies of the
    // write end until it starts its own program.
    int startPipe[2] = {-1, -1};
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || (options.beforeStart && ::pipe2(startPipe, O_CLOEXEC) != 0))
        throw std::system_error(errno, std::generic_category());
    std::vector<std::string> argv{runnable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argv, so argv must not change between here and
    // execv. The list ends with a null pointer, as execv requires.
    std::vector<char*> cArgv;
    for (auto& a : argv) cArgv.push_back(a.data());
    cArgv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category());
    if (pid == 0) {
        if (startPipe[0] >= 0) {
            char ignored = 0;
            while (::read(startPipe[0], &ignored, 1) < 0 && errno == EINTR) {
            }
        }
        ::close(0);  // standard input closed
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        // The child leaves with a status of its own for each failed step: 126 for the folder, 125
        // for the change of user, 127 when the program could not be started. _exit is used so that
        // buffered output inherited from the parent is not written a second time.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
        if (options.fileSizeLimit >= 0) {
            // Soft and hard limit are the same, so an unprivileged program cannot raise the limit
            // again.
            rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // An ignored signal stays ignored across execv, whereas a handler would be reset. With
        // SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending the
        // program.
        for (const int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
        if (options.asUnprivilegedUser && ::getuid() == 0) {
            // The group has to go first: once the user is no longer root, setgid to this group
            // would be refused.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
        }
        ::execv(cArgv[0], cArgv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (options.beforeStart) {
        ::close(startPipe[0]);
        // The program starts when the byte goes out, also when the preparation fails.
        const std::unique_ptr<int, void (*)(int*)> start(&startPipe[1], [](int* end) {
            const char go = 1;
            while (::write(*end, &go, 1) < 0 && errno == EINTR) {
            }
            ::close(*end);
        });
        options.beforeStart(static_cast<int>(pid));
    }
    ProgramResult result;
    // Both pipes must be drained at the same time. If only standard output were read, a program
    // that fills the error pipe would block there, never close its output, and the run would hang.
    std::thread errReader([&] { result.err = drain(errPipe[0]); });
    std::thread watcher;
    if (options.whileRunning) watcher = std::thread([&] { options.whileRunning(static_cast<int>(pid)); });
    result.out = drain(outPipe[0]);
    errReader.join();
    if (watcher.joinable()) watcher.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Just one of the two is set from the status: a program that exits with 3 gives exitStatus 3
    // and signal 0, one ended by SIGKILL gives -1 and 9.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

std::string converterPath() { return BSPCONVERT_EXE; }

std::string reportFor(const std::string& input, const std::string& kindAndMessage) {
    // Splits at the first ": " only, so later colons stay in the message. Without one, the text is
    // taken as a bare kind and the input goes last.
    const std::size_t colon = kindAndMessage.find(": ");
    if (colon == std::string::npos) return "bspconvert: " + kindAndMessage + ": " + input;
    return "bspconvert: " + kindAndMessage.substr(0, colon) + ": " + input + kindAndMessage.substr(colon);
}

std::vector<std::uint8_t> worldWithoutPs2Blocks() {
    worldgen::GeneratedWorld image;
    const std::uint32_t block = image.append(std::vector<std::uint8_t>(96, 0x33));
    // Both records get the offset of the same block, so the block has to be appended before them,
    // and the table after them.
    const std::uint32_t slots[] = {image.appendRecord(block), image.appendRecord(block)};
    image.appendTable(slots);
    return image.bytes;
}

std::string noPs2BlockNote(const std::string& input) {
    return "bspconvert: note: " + input + ": no PS2 geometry block was found; the world is saved unchanged in the PC "
                                          "container\r\n";
}

std::string bannerText() {
    // 75 dashes between two plus signs make 77 characters, the width of the text rows too.
    const std::string border = "+" + std::string(75, '-') + "+\r\n";
    return border + "|                       Vortalin PS2 to PC BSP Converter                    |\r\n" +
           "|                                version 1.0                                |\r\n" +
           "|                         Developed by SLATECOVE_9                          |\r\n" + border;
}

std::string progressLines(std::initializer_list<int> percents) {
    std::string text;
    for (const int percent : percents) {
        char line[40];
        // The number is padded to three places, so 5 prints as two blanks and a 5. A line for 0 to
        // 100 takes 27 characters and the final zero, well within the buffer.
        std::snprintf(line, sizeof line, "Processing: %3d %% complete\r", percent);
        text += line;
    }
    return text;
}

std::string convertedFileText(const std::string& input, const std::string& progress, const std::string& output) {
    // The message has 19 characters and 49 blanks follow, 68 in all, enough to cover a progress
    // line on the same row. It ends in a bare carriage return, so the next line is printed over
    // it.
    return "Opened File: " + input + "\r\n" + progress + "Compressing file..." + std::string(49, ' ') + "\r" +
           "File saved as: " + output + "\r\n";
}

std::string oneFileRunText(const std::string& input, const std::string& progress, const std::string& output) {
    return bannerText() + convertedFileText(input, progress, output) + "\r\nDone! Press Enter.\r\n";
}

void closeDescriptor(int descriptor) { ::close(descriptor); }

}  // namespace bsp::test
