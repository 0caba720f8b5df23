#include "LogThrottle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(LogThrottle, TheFirstFewThenACountPerInterval)
{
    std::chrono::steady_clock::time_point now{};
    std::vector<std::string> counts;
    LogThrottle throttle("pushes", 3, 10s, [&](const std::string& line) { counts.push_back(line); }, [&] { return now; });

    int logged = 0;
    for (int i = 0; i < 1000; ++i) logged += throttle.admit();
    EXPECT_EQ(logged, 3);
    EXPECT_TRUE(counts.empty());

    // Still within the interval: nothing more, not even the count.
    now += 9s;
    EXPECT_FALSE(throttle.admit());
    EXPECT_TRUE(counts.empty());

    // The next line after the interval brings the count and a fresh allowance.
    now += 2s;
    EXPECT_TRUE(throttle.admit());
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0], "998 more pushes not logged in the last 11 s");
    EXPECT_TRUE(throttle.admit());
    EXPECT_TRUE(throttle.admit());
    EXPECT_FALSE(throttle.admit());

    // A quiet interval with nothing held back writes no count.
    now += 60s;
    counts.clear();
    throttle.admit();
    now += 60s;
    throttle.admit();
    EXPECT_EQ(counts.size(), 1u);  // the one held back before the first quiet interval
    EXPECT_EQ(counts[0], "1 more pushes not logged in the last 60 s");
}

}  // namespace
