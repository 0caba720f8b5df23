#pragma once
// Waits of the job threads. They run on an injectable clock and sleeper (tests run the long ones
// in no time) and end early when the thread is asked to stop, so stopping never waits them out.
#include <chrono>
#include <functional>

#include "toolkit.h"

// Sleeps for the duration in slices, while keepGoing holds; false when it stopped early.
inline bool sleepWhile(const WaitClock& clock, std::chrono::milliseconds duration,
                       const std::function<bool()>& keepGoing)
{
    constexpr std::chrono::milliseconds kSlice{100};
    auto until = clock.now() + duration;
    while (keepGoing()) {
        auto now = clock.now();
        if (now >= until) return true;
        clock.sleep(std::min<std::chrono::milliseconds>(
            kSlice, std::chrono::duration_cast<std::chrono::milliseconds>(until - now)));
    }
    return false;
}
