// The timing of the cave benchmarks: the best of `runs` wall times. The
// machine is shared; the best run is the program's own pace.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

inline double bestSeconds(int runs, const std::function<void()>& work) {
    using Clock = std::chrono::steady_clock;
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}
