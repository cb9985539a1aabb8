#include "support/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <vector>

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

// Each of `count` tasks waits until all have started: a pool that ran fewer at once would leave
// them waiting until their deadline. Returns how many met all the others.
int tasksThatMetAllOthers(ThreadPool& pool, int count) {
    std::atomic<int> started = 0;
    std::atomic<int> met = 0;
    std::vector<std::future<void>> done;
    for (int i = 0; i < count; ++i) {
        done.push_back(pool.submit([&started, &met, count] {
            ++started;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (started.load() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            if (started.load() == count) ++met;
        }));
    }
    for (auto& task : done) task.get();
    return met.load();
}

TEST(ThreadPool, WorkersRunTasksAtTheSameTime) {
    ThreadPool pool(2);
    EXPECT_EQ(tasksThatMetAllOthers(pool, 2), 2);
}

// The workers asked for all run, even more than the machine has cores.
TEST(ThreadPool, RunsEveryWorkerAskedForPastTheCores) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::min(cores + 3, kMaxWorkers);
    ThreadPool pool(workers);
    EXPECT_EQ(tasksThatMetAllOthers(pool, static_cast<int>(workers)), static_cast<int>(workers));
    EXPECT_EQ(pool.startedThreads(), workers);
}

TEST(ThreadPool, DestructionRunsTheTasksAlreadySubmitted) {
    std::atomic<int> ran = 0;
    {
        ThreadPool pool(1);
        for (int i = 0; i < 50; ++i) pool.submit([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

// As asked, past the cores too, up to kMaxWorkers; 0 is one per core.
TEST(ThreadPool, WorkerCountIsWhatWasAskedUpToTheMost) {
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
    const std::pair<unsigned, unsigned> cases[] = {
        {0, cores},  {1, 1},     {2, 2},     {3, 3},         {cores, cores}, {cores + 5, std::min(cores + 5, kMaxWorkers)},
        {255, 255}, {256, 256}, {257, 256}, {1000000, 256},
    };
    for (const auto& [requested, workers] : cases) EXPECT_EQ(workerCountFor(requested), workers) << requested;
    EXPECT_EQ(kMaxWorkers, 256u);
}

TEST(ThreadPool, HasOneToTheMostWorkers) {
    const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {7, 7}, {256, 256}, {257, 256}, {100000, 256}};
    for (const auto& [asked, workers] : cases) EXPECT_EQ(ThreadPool(asked).workers(), workers) << asked;
}

}  // namespace
}  // namespace bsp
