/*
 * Exercises MThread's start, stop and restart cycle and MThreadQueue's worker loop, using
 * subclasses that record what run() or process() saw. PollingThread and SelfReleasing drive a
 * plain thread through stopping, restarting and destruction, including destruction from its own
 * thread. RecordingQueue and SelfReleasingQueue do the same for the queue through pushes, kept
 * entries, stops in the middle of process() and destruction. Tests order themselves with atomic
 * wait/notify, promises and a Gate rather than sleeps, so each interleaving they check is forced,
 * not timed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MThread.h"
#include "MThreadQueue.h"
#include "ThreadTestUtil.h"

namespace {

using Entry = std::shared_ptr<int>;

// Polls its state as a subclass's own loop must.
class PollingThread : public MThread {
public:
    // Stopping and joining here, before the atomics below are destroyed, keeps the worker from
    // reading them after they are gone.
    ~PollingThread() override { stopAndWait(); }
    std::atomic<int> runs{0};
    std::atomic<int> stateOnEntry{0};

protected:
    void run() override
    {
        // Records the state seen on entry and bumps runs, then notifies so a test blocked in
        // runs.wait(0) wakes; the loop below spins until stop() moves state off kRunning.
        stateOnEntry = state();
        ++runs;
        runs.notify_all();
        while (state() == kRunning) std::this_thread::yield();
    }
};

TEST(MThread, StartStopAndRestart)
{
    PollingThread t;
    t.stop();  // idle stays idle
    EXPECT_EQ(t.state(), MThread::kIdle);

    ASSERT_TRUE(t.start());
    EXPECT_FALSE(t.start());  // no second thread while running
    // Blocks until runs is no longer 0, so stop() meets a thread that is really inside run()
    // instead of racing start().
    t.runs.wait(0);
    t.stop();
    // Only "not running" is checked, since after stop() alone the worker may not have returned
    // yet.
    EXPECT_NE(t.state(), MThread::kRunning);
    t.stopAndWait();
    EXPECT_EQ(t.state(), MThread::kIdle);
    EXPECT_EQ(t.stateOnEntry.load(), MThread::kRunning);

    ASSERT_TRUE(t.start());  // a stopped thread starts again once run() has returned
    t.stopAndWait();
    // A second stopAndWait on an idle thread must return at once; runs reaching 2 shows the
    // restart entered run() again.
    t.stopAndWait();
    EXPECT_EQ(t.runs.load(), 2);
}

TEST(MThread, DestroyingARunningThreadJoinsIt)
{
    auto t = std::make_unique<PollingThread>();
    ASSERT_TRUE(t->start());
    // Destroying the object while run() spins relies on ~PollingThread's stopAndWait to end the
    // loop and join.
    t.reset();  // must neither hang nor leave the thread touching freed memory
}

// The last owner of a thread object may let it go on the object's own thread.
class SelfReleasing : public MThread {
public:
    std::unique_ptr<SelfReleasing>* owner = nullptr;
    std::promise<void>* released = nullptr;
    ~SelfReleasing() override { stopAndWait(); }

protected:
    void run() override
    {
        // The pointer is copied first because owner->reset() destroys this object, after which the
        // released member can no longer be read.
        std::promise<void>* done = released;  // the object is gone after the reset
        owner->reset();
        done->set_value();
    }
};

TEST(MThread, DestroyedOnItsOwnThreadLetsThatThreadFinish)
{
    std::promise<void> released;
    auto t = std::make_unique<SelfReleasing>();
    t->owner = &t;
    t->released = &released;
    ASSERT_TRUE(t->start());
    // The test sees t as null only after the worker thread has reset it and set the promise.
    released.get_future().wait();
    EXPECT_EQ(t, nullptr);
}

TEST(MThread, SleepUnits)
{
    using namespace std::chrono;
    auto t0 = steady_clock::now();
    MThread::msleep(50);
    auto t1 = steady_clock::now();
    MThread::sleep(1);
    auto t2 = steady_clock::now();
    // Only lower bounds are checked; sleep counts seconds and msleep milliseconds.
    EXPECT_GE(t1 - t0, milliseconds(50));
    EXPECT_GE(t2 - t1, seconds(1));
}

// Records every entry it gets; can hold the worker inside process() and keep an entry queued.
class RecordingQueue : public MThreadQueue<Entry> {
public:
    ~RecordingQueue() override { stopAndWait(); }

    Recorder<int> seen;
    std::atomic<int> nullEntries{0};
    int keepFirstTimes = 0;  // process() returns 2 this many times
    Gate* holdIn = nullptr;  // process() waits here on its first call
    std::promise<void> inProcess;
    std::atomic<int> initCalls{0};

protected:
    void init() override { ++initCalls; }
    int process(Entry& entry) override
    {
        // Null entries are counted but never recorded, so the tests can tell whether a stop's
        // wake-up entry reached process().
        if (!entry) {
            ++nullEntries;
            return 0;
        }
        // m_calls is touched only by the worker thread, so it needs no atomic.
        bool first = m_calls++ == 0;
        seen.add(*entry);
        if (first && holdIn) {
            inProcess.set_value();
            holdIn->wait();
        }
        // Each call counts keepFirstTimes down; with 2, the first two calls return kKeepEntry, so
        // entry 1 is handed back twice before its third call returns 0.
        return keepFirstTimes-- > 0 ? kKeepEntry : 0;
    }

private:
    int m_calls = 0;
};

Entry make(int v)
{
    return std::make_shared<int>(v);
}

TEST(MThreadQueue, PushOnlyWhileRunning)
{
    RecordingQueue q;
    EXPECT_FALSE(q.push(make(1)));
    EXPECT_EQ(q.size(), 0u);

    ASSERT_TRUE(q.start());
    EXPECT_FALSE(q.start());
    EXPECT_TRUE(q.push(make(2)));
    q.seen.waitFor(1);
    q.stopAndWait();
    EXPECT_FALSE(q.push(make(3)));
    EXPECT_EQ(q.seen.snapshot(), std::vector<int>{2});
    EXPECT_EQ(q.initCalls.load(), 1);
}

TEST(MThreadQueue, IdleStopLeavesWakeUpEntryThatStartRemoves)
{
    RecordingQueue q;
    q.stop();
    EXPECT_EQ(q.state(), MThread::kIdle);
    // Stopping an idle queue still queues one wake-up entry, and start() removes it before the
    // worker runs.
    EXPECT_EQ(q.size(), 1u);
    ASSERT_TRUE(q.start());
    EXPECT_EQ(q.size(), 0u);
    q.stopAndWait();
    EXPECT_EQ(q.nullEntries.load(), 0);
}

TEST(MThreadQueue, WaitingWorkerStopsWithoutProcessingWakeUpEntry)
{
    RecordingQueue q;
    ASSERT_TRUE(q.start());
    q.push(make(1));
    q.seen.waitFor(1);
    q.stopAndWait();  // the worker now waits on an empty queue
    EXPECT_EQ(q.state(), MThread::kIdle);
    EXPECT_EQ(q.nullEntries.load(), 0);
    EXPECT_EQ(q.size(), 1u);  // the wake-up entry stays until the next start
}

TEST(MThreadQueue, KeptEntryComesBackBeforeLaterEntries)
{
    RecordingQueue q;
    Gate gate;
    q.holdIn = &gate;
    q.keepFirstTimes = 2;
    ASSERT_TRUE(q.start());
    q.push(make(1));
    q.inProcess.get_future().wait();
    q.push(make(2));  // pushed while entry 1 is being processed
    gate.open();
    q.seen.waitFor(4);
    q.stopAndWait();
    // Entry 1 is seen three times (two keeps, then the final call) before entry 2, although 2 was
    // queued during the first call.
    EXPECT_EQ(q.seen.snapshot(), (std::vector<int>{1, 1, 1, 2}));
}

TEST(MThreadQueue, StopDuringProcessFinishesThatCallOnly)
{
    const struct {
        int keep;
        size_t left;  // entries queued afterwards, besides the wake-up entries of both stops
    } cases[] = {{0, 1}, {1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        RecordingQueue q;
        Gate gate;
        q.holdIn = &gate;
        q.keepFirstTimes = c.keep;
        ASSERT_TRUE(q.start());
        q.push(make(1));
        q.inProcess.get_future().wait();
        q.push(make(2));
        q.stop();
        gate.open();
        q.stopAndWait();
        EXPECT_EQ(q.seen.snapshot(), std::vector<int>{1});
        EXPECT_EQ(q.size(), c.left + 2);
    }
}

TEST(MThreadQueue, ManyProducersEachEntryProcessedOnceInPerProducerOrder)
{
    RecordingQueue q;
    ASSERT_TRUE(q.start());
    constexpr int kProducers = 4, kEach = 200;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(q.push(make(p * kEach + i)));
        });
    for (auto& t : producers) t.join();
    q.seen.waitFor(kProducers * kEach);
    q.stopAndWait();

    std::vector<int> seen = q.seen.snapshot();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kProducers * kEach));
    std::vector<int> lastOf(kProducers, -1);
    for (int v : seen) {
        // v / kEach recovers the producer, e.g. 437 / 200 = 2. Strictly rising values per
        // producer, together with the total count, show each entry ran once and in that producer's
        // order.
        EXPECT_GT(v, lastOf[v / kEach]);
        lastOf[v / kEach] = v;
    }
}

TEST(MThreadQueue, DestroyingARunningQueueReleasesItsEntries)
{
    Entry kept = make(7);
    {
        RecordingQueue q;
        Gate gate;
        q.holdIn = &gate;
        ASSERT_TRUE(q.start());
        q.push(make(1));
        q.inProcess.get_future().wait();
        q.push(kept);
        gate.open();
    }
    // A use count of 1 means the destroyed queue released its copy of kept.
    EXPECT_EQ(kept.use_count(), 1);
}

class SelfReleasingQueue : public MThreadQueue<Entry> {
public:
    std::unique_ptr<SelfReleasingQueue>* owner = nullptr;
    std::promise<void>* released = nullptr;
    std::shared_future<void> posted;  // the test's own call has returned
    ~SelfReleasingQueue() override { stopAndWait(); }

protected:
    int process(Entry&) override
    {
        // Waiting here keeps the object from being destroyed while the test thread is still inside
        // push().
        posted.wait();
        std::promise<void>* done = released;
        owner->reset();
        done->set_value();
        return 0;
    }
};

TEST(MThreadQueue, DestroyedInsideProcessLeavesTheLoopAlone)
{
    std::promise<void> released;
    auto q = std::make_unique<SelfReleasingQueue>();
    q->owner = &q;
    q->released = &released;
    std::promise<void> posted;
    q->posted = posted.get_future().share();
    ASSERT_TRUE(q->start());
    ASSERT_TRUE(q->push(make(1)));
    posted.set_value();
    released.get_future().wait();
    EXPECT_EQ(q, nullptr);
}

}  // namespace
