#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "CWorkThread.h"
#include "ThreadTestUtil.h"

namespace {

// Time that only moves when the worker sleeps (or Process says so), so 20 s periods run at once.
struct VirtualTime {
    std::atomic<int64_t> now{0};
    std::atomic<int> sleeps{0};
    std::function<void()> onSleep;  // runs on the worker after each sleep

    void attach(CWorkThread<int>& w)
    {
        w.setTimeSource([this] { return now.load(); },
                        [this](int64_t ms) {
                            now += ms;
                            ++sleeps;
                            sleeps.notify_all();
                            if (onSleep) onSleep();
                            std::this_thread::yield();
                        });
    }
    void waitForSleeps(int n)
    {
        for (int s = sleeps.load(); s < n; s = sleeps.load()) sleeps.wait(s);
    }
};

class Worker : public CWorkThread<int> {
public:
    explicit Worker(int mode, int64_t interval = 20000)
    {
        m_mode = mode;
        m_interval = interval;
    }
    ~Worker() override { Stop(); }

    std::function<void(int)> onProcess;  // runs on the worker inside Process
    VirtualTime* time = nullptr;         // periodic calls record the virtual time

    Recorder<int64_t> calls;

protected:
    void Process(int& item) override
    {
        calls.add(time ? time->now.load() : item);
        if (onProcess) onProcess(item);
    }
};

TEST(CWorkThread, LifecycleAndPostingRules)
{
    Worker w(Worker::kQueueMode);
    EXPECT_TRUE(w.Stop());  // never started: nothing happens
    EXPECT_FALSE(w.Post(1));
    EXPECT_EQ(w.QueueSize(), 0);
    EXPECT_FALSE(w.IsRunning());

    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.Start());  // one worker at a time
    EXPECT_TRUE(w.IsRunning());
    w.Pause();
    EXPECT_FALSE(w.IsRunning());
    w.Resume();
    EXPECT_TRUE(w.IsRunning());
    EXPECT_TRUE(w.Post(5));
    w.calls.waitFor(1);

    EXPECT_TRUE(w.Stop());
    EXPECT_TRUE(w.Stop());
    EXPECT_FALSE(w.IsRunning());
    EXPECT_FALSE(w.Post(6));
    EXPECT_EQ(w.QueueSize(), 0);

    ASSERT_TRUE(w.Start());  // a stopped worker starts again
    EXPECT_TRUE(w.Post(7));
    w.calls.waitFor(2);
    EXPECT_EQ(w.calls.snapshot(), (std::vector<int64_t>{5, 7}));
}

TEST(CWorkThread, UnknownModeLaunchesNothing)
{
    Worker w(2);
    EXPECT_FALSE(w.Start());
    EXPECT_TRUE(w.Stop());
}

TEST(CWorkThread, PausedQueueKeepsItemsAndResumesInOrder)
{
    Worker w(Worker::kQueueMode);
    VirtualTime vt;
    vt.attach(w);
    ASSERT_TRUE(w.Start());
    w.Pause();
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(w.Post(i));
    vt.waitForSleeps(3);  // the worker has seen the items while paused, more than once
    EXPECT_TRUE(w.calls.snapshot().empty());
    EXPECT_EQ(w.QueueSize(), 3);

    w.Resume();
    w.calls.waitFor(3);
    EXPECT_EQ(w.calls.snapshot(), (std::vector<int64_t>{1, 2, 3}));
}

TEST(CWorkThread, StopFinishesTheCurrentCallAndDropsTheRest)
{
    Worker w(Worker::kQueueMode);
    std::promise<void> inside, release;
    auto released = release.get_future().share();
    w.onProcess = [&](int item) {
        if (item != 1) return;
        inside.set_value();
        released.wait();
    };
    ASSERT_TRUE(w.Start());
    w.Post(1);
    inside.get_future().wait();
    w.Post(2);
    w.Post(3);
    auto stopped = std::async(std::launch::async, [&] { return w.Stop(); });
    while (w.IsRunning()) std::this_thread::yield();  // Stop has asked; it now waits for the call
    release.set_value();
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(w.calls.snapshot(), std::vector<int64_t>{1});
    EXPECT_EQ(w.QueueSize(), 0);
}

TEST(CWorkThread, StopFromInsideProcessEndsTheWorker)
{
    Worker w(Worker::kQueueMode);
    w.onProcess = [&](int) { w.Stop(); };
    ASSERT_TRUE(w.Start());
    w.Post(1);
    while (w.IsRunning()) std::this_thread::yield();
    EXPECT_FALSE(w.Post(2));
    ASSERT_TRUE(w.Start());  // joins the worker that ended itself
    w.onProcess = nullptr;
}

TEST(CWorkThread, PeriodicCallsOneIntervalAfterTheEndOfTheLastCall)
{
    Worker w(Worker::kPeriodicMode);
    VirtualTime vt;
    vt.now = 20000;  // the program has been up for one interval: the first call comes at once
    vt.attach(w);
    w.time = &vt;
    w.onProcess = [&](int item) {
        EXPECT_EQ(item, 0);
        vt.now += 250;  // the call itself takes 250 ms
    };
    ASSERT_TRUE(w.Start());
    w.calls.waitFor(4);
    w.Stop();
    std::vector<int64_t> calls = w.calls.snapshot();
    EXPECT_EQ(calls[0], 20000);
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GE(calls[i] - calls[i - 1], 20250);
        EXPECT_LE(calls[i] - calls[i - 1], 20250 + Worker::kPollMs);
    }
}

TEST(CWorkThread, PeriodicWaitsForUptimeAndSkipsPausedTime)
{
    Worker w(Worker::kPeriodicMode);
    VirtualTime vt;  // the program has just started
    vt.attach(w);
    w.time = &vt;
    std::atomic<int64_t> resumeAt{INT64_MAX};
    w.onProcess = [&](int) {
        if (resumeAt != INT64_MAX) return;
        w.Pause();
        resumeAt = vt.now + 50000;
    };
    vt.onSleep = [&] {
        if (vt.now >= resumeAt && !w.IsRunning()) w.Resume();
    };
    ASSERT_TRUE(w.Start());
    w.calls.waitFor(2);
    w.Stop();
    std::vector<int64_t> calls = w.calls.snapshot();
    EXPECT_EQ(calls[0], 20000);
    EXPECT_EQ(calls[1], 70000);  // nothing while paused; overdue, so at once after Resume
}

TEST(CWorkThread, RealClockWorkerStopsAndDestroysCleanly)
{
    for (int mode : {Worker::kQueueMode, Worker::kPeriodicMode}) {
        auto w = std::make_unique<Worker>(mode, 0);
        ASSERT_TRUE(w->Start());
        w->Post(1);
        w->calls.waitFor(1);
        w->Pause();
        w->Post(2);
        w.reset();  // the destructor stops a paused, polling worker
    }
}

class SelfReleasingWorker : public CWorkThread<int> {
public:
    explicit SelfReleasingWorker(int mode)
    {
        m_mode = mode;
        m_interval = 0;
    }
    ~SelfReleasingWorker() override { Stop(); }
    std::unique_ptr<SelfReleasingWorker>* owner = nullptr;
    std::promise<void>* released = nullptr;
    std::shared_future<void> posted;  // the test's own call has returned

protected:
    void Process(int&) override
    {
        posted.wait();
        std::promise<void>* done = released;  // the object is gone after the reset
        owner->reset();
        done->set_value();
    }
};

// The last owner of a worker may let it go inside Process(), on the worker itself.
TEST(CWorkThread, DestroyedInsideProcessLetsTheWorkerFinish)
{
    for (int mode : {CWorkThread<int>::kQueueMode, CWorkThread<int>::kPeriodicMode}) {
        std::promise<void> released;
        auto w = std::make_unique<SelfReleasingWorker>(mode);
        w->owner = &w;
        w->released = &released;
        std::promise<void> posted;
        w->posted = posted.get_future().share();
        ASSERT_TRUE(w->Start());
        if (mode == CWorkThread<int>::kQueueMode) w->Post(1);
        posted.set_value();
        released.get_future().wait();
        EXPECT_EQ(w, nullptr) << mode;
    }
}

}  // namespace
