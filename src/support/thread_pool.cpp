#include "support/thread_pool.h"

#include <algorithm>
#include <utility>

namespace bsp {

unsigned workerCountFor(unsigned requested) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // WebAssembly without threads (a page opened from a file cannot have them): one worker, so
    // every world is compressed on the calling thread, to the same bytes.
    static_cast<void>(requested);
    return 1;
#endif
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
    return requested == 0 ? cores : std::min(requested, kMaxWorkers);
}

ThreadPool::ThreadPool(unsigned workers) : workers_(std::clamp(workers, 1u, kMaxWorkers)) {}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

std::size_t ThreadPool::startedThreads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

std::future<void> ThreadPool::submit(std::function<void()> task) {
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    {
        std::lock_guard lock(mutex_);
        if (threads_.empty()) startThreads();
        queue_.push_back(std::move(packaged));
    }
    wake_.notify_one();
    return done;
}

// Called with the mutex held. A thread that cannot be started leaves the ones already running
// to do the work; with none at all the error passes to the caller.
void ThreadPool::startThreads() {
    threads_.reserve(workers_);
    for (unsigned i = 0; i < workers_; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (threads_.empty()) throw;
            break;
        }
    }
}

void ThreadPool::work() {
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to run
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();  // a packaged_task keeps the task's exception for its future
    }
}

}  // namespace bsp
