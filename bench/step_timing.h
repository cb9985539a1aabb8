#pragma once

// Wall and CPU time of the benchmarks' steps.

#include <chrono>
#include <cstddef>
#include <ctime>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and CPU time of one step, and the size of what it made.
struct Timing {
    double seconds = 0;
    double cpuSeconds = 0;
    std::size_t bytes = 0;
};

// Runs `step`, which returns the size of what it made, and times it.
template <typename Step>
Timing timeStep(Step step) {
    const auto start = Clock::now();
    const double cpuStart = processCpuSeconds();
    Timing timing;
    timing.bytes = step();
    timing.cpuSeconds = processCpuSeconds() - cpuStart;
    timing.seconds = secondsSince(start);
    return timing;
}

}  // namespace bench
