#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace bsp {

// What one file takes while it is worked on: compression threads and the bytes of its world.
struct FileShare {
    unsigned threads = 1;
    std::uint64_t bytes = 0;
};

// How much the files worked on at once may take together. A file that takes more than all of it
// alone is worked on alone.
struct FilesAtOnceLimits {
    unsigned threads = 1;
    std::uint64_t bytes = 0;
    unsigned files = 1;
};

// The threads of a run: `requested` (--threads), or one per core for 0.
unsigned runThreads(unsigned requested);

// The limits of a run on `threads` threads: those threads, the worlds of a few files at once in
// memory, and no more files at once than the temporary files that an interrupt can find.
FilesAtOnceLimits filesAtOnceLimits(unsigned threads);

// The threads that a world of `bytes` keeps busy in its conversion, at most `threads`: one for a
// small world, about one for each MiB of a larger one. Only the number of files worked on at once
// depends on this, never an output.
unsigned threadsForWorld(std::uint64_t bytes, unsigned threads);

// The share of the world file `path` (UTF-8) in a conversion on at most `threads` threads: its
// threads and its length (0 when it cannot be known; reading it will tell why).
FileShare worldFileShare(const std::string& path, unsigned threads);

// Works on `count` files, several at once within `limits`, and finishes them in their order:
//  - share(i) tells what file i takes (called on the calling thread, in order);
//  - start(i), on the calling thread in order once the file has room, begins its work and returns
//    what is left to do on a thread of its own (or nothing when the file is done already);
//  - finish(i), on the calling thread, in order, once the file's work has ended: where its output is
//    written out. Files are started in order, so a file never waits for one that comes after it.
// start and finish must not throw; the work returned by start must not throw either.
void workOnFilesAtOnce(std::size_t count, const FilesAtOnceLimits& limits,
                       const std::function<FileShare(std::size_t)>& share,
                       const std::function<std::function<void()>(std::size_t)>& start,
                       const std::function<void(std::size_t)>& finish);

}  // namespace bsp
