#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/WaitController.h"

namespace {

// Records the sessions it was asked to show instead of making windows.
struct Shown {
    std::vector<std::uint64_t> sessions;
    WaitController::ShowWindow fn()
    {
        return [this](WaitController&, std::uint64_t s) { sessions.push_back(s); };
    }
};

TEST(WaitController, DotsCycleAcrossWindowsAndTextChangesAtTheNextTick)
{
    Shown shown;
    WaitController wait(shown.fn());
    wait.open("请稍等");
    ASSERT_EQ(shown.sessions.size(), 1u);
    const auto s1 = shown.sessions[0];
    EXPECT_EQ(wait.tick(s1)->text, "请稍等. . ");
    EXPECT_EQ(wait.tick(s1)->text, "请稍等. . . ");
    wait.setText("正在连接");
    EXPECT_EQ(wait.tick(s1)->text, "正在连接. ");
    wait.windowClosed(s1);

    wait.open("again");  // a later window goes on from where the dots stopped
    const auto s2 = shown.sessions.at(1);
    EXPECT_EQ(wait.tick(s2)->text, "again. . ");
    EXPECT_FALSE(wait.tick(s1));  // an old window's tick is over
}

TEST(WaitController, CloseIsHonouredAtTheNextTickAndOnlyWhileOpen)
{
    Shown shown;
    WaitController wait(shown.fn());
    wait.close();  // nothing open: no effect on the next window
    wait.setText("ignored");
    EXPECT_FALSE(wait.isOpen());

    wait.open("m");
    wait.close();  // before the window has even ticked
    EXPECT_TRUE(wait.isOpen());
    const auto s = shown.sessions.at(0);
    const auto tick = wait.tick(s);
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->text.rfind("m", 0), 0u);
    EXPECT_TRUE(tick->close);
    wait.windowClosed(s);
    EXPECT_FALSE(wait.isOpen());
}

TEST(WaitController, AnOpenRightAfterAClosingTickGetsANewWindow)
{
    Shown shown;
    WaitController wait(shown.fn());
    wait.open("job one");
    wait.close();
    const auto s1 = shown.sessions.at(0);
    ASSERT_TRUE(wait.tick(s1)->close);
    wait.open("job two");  // the first window is closing but not yet gone
    ASSERT_EQ(shown.sessions.size(), 2u);
    const auto s2 = shown.sessions[1];
    wait.windowClosed(s1);  // the old window's end leaves the new one open
    EXPECT_TRUE(wait.isOpen());
    const auto tick = wait.tick(s2);
    ASSERT_TRUE(tick);
    EXPECT_FALSE(tick->close);
    EXPECT_EQ(tick->text.rfind("job two", 0), 0u);
}

TEST(WaitController, OpenWhileOpenReusesTheWindowAndClearsAnEarlierClose)
{
    Shown shown;
    WaitController wait(shown.fn());
    wait.open("one");
    wait.close();
    wait.open("two");
    EXPECT_EQ(shown.sessions.size(), 1u);
    const auto tick = wait.tick(shown.sessions[0]);
    EXPECT_FALSE(tick->close);
    EXPECT_EQ(tick->text.rfind("two", 0), 0u);
}

TEST(WaitController, WorkersMayDriveItConcurrently)
{
    Shown shown;
    WaitController wait(shown.fn());
    wait.open("start");
    const auto s = shown.sessions.at(0);
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&wait, i] {
            for (int n = 0; n < 500; ++n) {
                wait.setText("worker " + std::to_string(i));
                (void)wait.isOpen();
            }
        });
    for (int n = 0; n < 500; ++n) ASSERT_TRUE(wait.tick(s));
    for (auto& t : workers) t.join();
    wait.close();
    EXPECT_TRUE(wait.tick(s)->close);
}

}  // namespace

// A window opened for one caller is that caller's: a later caller gets a window of its own, and
// the first one's close, text or end never reach it.
TEST(WaitController, OwnWindowsAreNotClosedByAnEarlierCaller)
{
    Shown shown;
    WaitController wait(shown.fn());
    const auto first = wait.openOwn("first");
    const auto second = wait.openOwn("second");
    ASSERT_EQ(shown.sessions, (std::vector<std::uint64_t>{first, second}));
    EXPECT_FALSE(wait.isOpen(first));
    EXPECT_FALSE(wait.tick(first));  // the replaced window goes at its next tick
    wait.close(first);
    wait.setText(first, "stale");
    wait.windowClosed(first);
    EXPECT_TRUE(wait.isOpen(second));
    auto tick = wait.tick(second);
    ASSERT_TRUE(tick);
    EXPECT_FALSE(tick->close);
    EXPECT_EQ(tick->text.rfind("second", 0), 0u);
    wait.close(second);
    EXPECT_TRUE(wait.tick(second)->close);
    EXPECT_FALSE(wait.isOpen(second));
}
