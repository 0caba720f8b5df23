// What the normal mode's charge windows do between the login and the job window.
#include "shell/ModeWiring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "MoneyJournal.h"
#include "TestHome.h"
#include "core/WaitController.h"
#include "jobs/JobRun.h"
#include "log.h"
#include "platform/FileLock.h"

namespace {

using namespace std::chrono_literals;

// The wait window the program would show: the session it was asked to show.
std::atomic<std::uint64_t> g_shown{0};
void recordWindow(WaitController&, std::uint64_t session) { g_shown = session; }

// A notice of user 10086's money that program keeps in the journal.
MoneyJournal::Entry notice(const char* program)
{
    MoneyJournal::Entry e;
    e.id = MoneyJournal::newId();
    e.program = program;
    e.user = "10086";
    e.state = MoneyJournal::State::Notice;
    return e;
}

// The check of a former run's payments lasts (here: the journal held by another writer): a wait
// window stands meanwhile with words, and is gone before the notice of money in doubt shows and
// once the check is over.
TEST(ChargeWindows, TheCheckOfAFormerRunsPaymentsWaitsWithWordsAndLeavesBeforeItsNotice)
{
    TestHome home;
    initLog((home / "log").string());
    MoneyJournal journal;
    MoneyJournal::Entry told = notice(MoneyJournal::kVrkMonitor);
    told.order = "PO-77";
    told.amountFen = 300;
    ASSERT_TRUE(journal.put(told));

    platform::FileLock held;
    ASSERT_TRUE(held.lock(MoneyJournal::defaultPath() + ".lock"));
    WaitController::installWindows(&recordWindow);
    WaitController& wait = WaitController::instance();
    bool waitGoneAtNotice = false;
    std::string notice;
    const ChargeWindows::Notify notify = [&](const std::string& text) {
        waitGoneAtNotice = wait.closeDue(g_shown);  // what the window asks at its next check
        notice = text;
        return true;
    };
    UserInfo user;
    user.strUserId = "10086";
    auto check = std::async(std::launch::async, [&] { return chargeWindows().resumed(user, notify); });
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (!g_shown && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(wait.message(g_shown).value_or(""), "正在查询上次未完成的支付") << "the wait is said while the check lasts";
    held.unlock();
    EXPECT_TRUE(check.get().empty());
    EXPECT_TRUE(waitGoneAtNotice);
    EXPECT_NE(notice.find("PO-77"), std::string::npos) << notice;
    EXPECT_FALSE(wait.isOpen());
}

// A start asks for the login (and so looks at the money) when the job window left an entry, also
// one whose kept files are gone: it is told at the start, not only when another job is printed.
// Another program's entry is that program's to resume.
TEST(ChargeWindows, AStartLooksWhenTheJobWindowLeftAnEntryEvenWithoutItsFiles)
{
    TestHome home;
    initLog((home / "log").string());
    const ChargeWindows windows = chargeWindows();
    EXPECT_FALSE(windows.anyKept());
    MoneyJournal journal;
    ASSERT_TRUE(journal.put(notice(MoneyJournal::kCloudprint)));
    EXPECT_FALSE(windows.anyKept());
    ASSERT_TRUE(journal.put(notice(MoneyJournal::kVrkMonitor)));
    EXPECT_TRUE(windows.anyKept());
}

}  // namespace
