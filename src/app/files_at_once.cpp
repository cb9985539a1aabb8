#include "app/files_at_once.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8_path.h"

namespace bsp {
namespace {

// A world smaller than this is compressed on the calling thread alone; a larger one keeps about one
// thread busy for each chunk of this many bytes.
constexpr std::uint64_t kOneThreadWorldBytes = std::uint64_t{4} << 20;
constexpr std::uint64_t kBytesPerThread = std::uint64_t{1} << 20;
// The worlds worked on at once hold at most about this much together (a larger world is worked on
// alone), so that a folder of large worlds takes the memory of a few of them.
constexpr std::uint64_t kWorldBytesAtOnce = std::uint64_t{256} << 20;

}  // namespace

unsigned runThreads(unsigned requested) {
    if (requested != 0) return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

FilesAtOnceLimits filesAtOnceLimits(unsigned threads) {
    // Each file in flight may hold a temporary file that an interrupt must find and remove.
    const auto files = static_cast<unsigned>(std::min<std::size_t>(threads, platform::kInterruptibleSaves));
    return {threads, kWorldBytesAtOnce, files};
}

unsigned threadsForWorld(std::uint64_t bytes, unsigned threads) {
    if (bytes < kOneThreadWorldBytes) return 1;
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, (bytes + kBytesPerThread - 1) / kBytesPerThread));
}

FileShare worldFileShare(const std::string& path, unsigned threads) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(pathFromUtf8(path), unknown);
    const std::uint64_t bytes = unknown ? 0 : static_cast<std::uint64_t>(size);
    return {threadsForWorld(bytes, threads), bytes};
}

void workOnFilesAtOnce(std::size_t count, const FilesAtOnceLimits& limits,
                       const std::function<FileShare(std::size_t)>& share,
                       const std::function<std::function<void()>(std::size_t)>& start,
                       const std::function<void(std::size_t)>& finish) {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<char> done(count, 0);
    std::vector<FileShare> taken(count);
    FileShare inUse{0, 0};
    unsigned filesInFlight = 0;
    std::size_t nextToFinish = 0;
    auto release = [&](std::size_t index) {
        const std::lock_guard lock(mutex);
        done[index] = 1;
        inUse.threads -= taken[index].threads;
        inUse.bytes -= taken[index].bytes;
        --filesInFlight;
        ended.notify_all();
    };
    std::vector<std::thread> threads(count);
    // Whatever ends this early, no thread is left running with this frame's state.
    struct JoinAll {
        std::vector<std::thread>& threads;
        ~JoinAll() {
            for (std::thread& thread : threads)
                if (thread.joinable()) thread.join();
        }
    } joinAll{threads};

    // Under the lock: finishes, in order, the files whose work has ended; the lock is let go
    // meanwhile so that the others' work goes on.
    auto finishEnded = [&](std::unique_lock<std::mutex>& lock) {
        while (nextToFinish < count && done[nextToFinish]) {
            const std::size_t index = nextToFinish++;
            lock.unlock();
            if (threads[index].joinable()) threads[index].join();  // its work has ended
            finish(index);
            lock.lock();
        }
    };

    for (std::size_t index = 0; index < count; ++index) {
        FileShare wanted = share(index);
        wanted.threads = std::clamp(wanted.threads, 1u, std::max(limits.threads, 1u));
        {
            std::unique_lock lock(mutex);
            for (;;) {
                finishEnded(lock);
                const bool fits = filesInFlight == 0 ||
                                  (filesInFlight < limits.files && inUse.threads + wanted.threads <= limits.threads &&
                                   inUse.bytes + wanted.bytes <= limits.bytes);
                if (fits) break;
                ended.wait(lock);
            }
            taken[index] = wanted;
            inUse.threads += wanted.threads;
            inUse.bytes += wanted.bytes;
            ++filesInFlight;
        }
        std::function<void()> work = start(index);
        if (!work) {
            release(index);
            continue;
        }
        try {
            threads[index] = std::thread([&release, index, work] {
                work();
                release(index);
            });
        } catch (const std::system_error&) {
            // No thread to be had: the work is done here.
            work();
            release(index);
        }
    }
    std::unique_lock lock(mutex);
    for (;;) {
        finishEnded(lock);
        if (nextToFinish == count) break;
        ended.wait(lock);
    }
}

}  // namespace bsp
