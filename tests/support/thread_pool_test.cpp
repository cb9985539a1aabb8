#include "support/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>

namespace bsp {
namespace {

TEST(ThreadPool, StartsItsThreadsOnlyForTheFirstTask) {
    ThreadPool pool(3);
    EXPECT_EQ(pool.workers(), 3u);
    EXPECT_EQ(pool.startedThreads(), 0u);
    pool.submit([] {}).get();
    EXPECT_EQ(pool.startedThreads(), 3u);
}

TEST(ThreadPool, RunsEveryTaskOnItsWorkersAndHandsBackExceptions) {
    ThreadPool pool(2);
    std::atomic<int> sum = 0;
    std::vector<std::future<void>> done;
    for (int i = 1; i <= 100; ++i) done.push_back(pool.submit([&sum, i] { sum += i; }));
    std::future<void> failing = pool.submit([] { throw std::runtime_error("chunk failed"); });
    for (auto& task : done) task.get();
    EXPECT_EQ(sum.load(), 5050);
    EXPECT_THROW(
        {
            try {
                failing.get();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "chunk failed");
                throw;
            }
        },
        std::runtime_error);
    // The pool goes on after a task failed, on threads other than the caller's.
    std::thread::id worker;
    pool.submit([&worker] { worker = std::this_thread::get_id(); }).get();
    EXPECT_NE(worker, std::this_thread::get_id());
}

// Each task waits until both have started: a pool that ran its tasks one after the other would
// leave the first waiting until its deadline.
TEST(ThreadPool, WorkersRunTasksAtTheSameTime) {
    ThreadPool pool(2);
    std::atomic<int> started = 0;
    const auto meetTheOther = [&started] {
        ++started;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (started.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return started.load() == 2;
    };
    bool firstMet = false;
    bool secondMet = false;
    std::future<void> first = pool.submit([&] { firstMet = meetTheOther(); });
    std::future<void> second = pool.submit([&] { secondMet = meetTheOther(); });
    first.get();
    second.get();
    EXPECT_TRUE(firstMet);
    EXPECT_TRUE(secondMet);
}

TEST(ThreadPool, DestructionRunsTheTasksAlreadySubmitted) {
    std::atomic<int> ran = 0;
    {
        ThreadPool pool(1);
        for (int i = 0; i < 50; ++i) pool.submit([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(ThreadPool, WorkerCountIsBoundByTheCores) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(workerCountFor(0), cores);
    EXPECT_EQ(workerCountFor(1), 1u);
    EXPECT_EQ(workerCountFor(cores), cores);
    EXPECT_EQ(workerCountFor(cores + 5), cores);
    EXPECT_EQ(workerCountFor(1000000), cores);
}

}  // namespace
}  // namespace bsp
