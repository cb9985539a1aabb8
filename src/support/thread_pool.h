#pragma once

#ifndef BSP_ENGINE_INTERNALS
#error "engine header included from a front end: front ends use only the public headers (bspconvert/*.h); engine code is a bsp_engine_part or links bsp_engine_internals (doc/development.md)"
#endif

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace bsp {

// The most workers a pool runs (and that --threads accepts).
inline constexpr unsigned kMaxWorkers = 256;

// The number of worker threads for a run: `requested` as asked, even past the machine's cores
// (whoever asks for them gets them), at most kMaxWorkers; 0 asks for one per core
// (std::thread::hardware_concurrency, or one where that is not known).
unsigned workerCountFor(unsigned requested);

// The run's one pool of worker threads, 1 to kMaxWorkers of them. The threads start when the first
// task is submitted, so a run that never hands out work (a small world) starts none; they end when
// the pool is destroyed, after the tasks already submitted have run.
class ThreadPool {
public:
    explicit ThreadPool(unsigned workers);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    unsigned workers() const { return workers_; }
    // The threads started so far: 0 until the first submit, then workers().
    std::size_t startedThreads() const;

    // Runs `task` on a worker. The future delivers its end, or the exception that it threw.
    std::future<void> submit(std::function<void()> task);

private:
    void startThreads();
    void work();

    const unsigned workers_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace bsp
