#include "jobs/ProduceReplays.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(ProduceReplays, RemembersABoundedNumberOfRequestsForTenMinutes)
{
    std::chrono::steady_clock::time_point now{1h};
    ProduceReplays replays([&] { return now; }, 2);
    const auto a = replays.claim("a");
    EXPECT_TRUE(a.first);
    EXPECT_FALSE(replays.claim("a").first);
    EXPECT_EQ(replays.claim("a").ticket, a.ticket);

    // The oldest is dropped to make room: a flood of new requests never grows the memory.
    now += 1s;
    EXPECT_TRUE(replays.claim("b").first);
    EXPECT_TRUE(replays.claim("c").first);
    EXPECT_TRUE(replays.claim("a").first);
    EXPECT_FALSE(replays.claim("c").first);

    // A refused first sending is forgotten; forgetting an older ticket leaves a newer one.
    const auto d = replays.claim("d");
    replays.forget("d", d.ticket);
    const auto d2 = replays.claim("d");
    EXPECT_TRUE(d2.first);
    replays.forget("d", d.ticket);
    EXPECT_FALSE(replays.claim("d").first);
    // Room made for another drops the forgotten sending's place, not the one claimed after it.
    EXPECT_TRUE(replays.claim("e").first);
    EXPECT_FALSE(replays.claim("d").first);

    now += ProduceReplays::kWindow;
    EXPECT_TRUE(replays.claim("d").first);
}

}  // namespace
