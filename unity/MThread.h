#pragma once
// Base of the long-lived thread objects: one joinable thread runs run(), and a run state that
// the loop polls lets the owner ask it to stop cooperatively.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class MThread {
public:
    enum State : int { kIdle = -1, kRunning = 1, kStopAsked = -2 };

    MThread();
    // Last resort only: stops and joins, but by now the derived part is gone. A derived class
    // whose run() or process() touches its own members calls stopAndWait() in its destructor.
    // Destroyed on its own thread, it lets that thread finish on its own (a thread cannot
    // join itself).
    virtual ~MThread();
    MThread(const MThread&) = delete;
    MThread& operator=(const MThread&) = delete;

    // Launches the thread when idle; false while a thread runs or is still stopping.
    virtual bool start();
    // Asks the loop to stop (running -> stop asked) and returns at once.
    virtual void stop();
    // stop(), then waits until run() has returned. Safe to call more than once; called from
    // the object's own thread it only asks for the stop.
    void stopAndWait();

    int state() const { return m_state.load(); }

    static void msleep(int ms);
    static void sleep(int seconds);

protected:
    virtual void run() = 0;
    // Turns true when the object is destroyed on its own thread (run() ended up deleting its
    // owner). A loop that calls out copies it first and leaves at once when it is set.
    std::shared_ptr<const std::atomic<bool>> destroyedFlag() const { return m_destroyed; }

private:
    void joinThread();

    std::mutex m_mutex;      // run-state changes and the launch
    std::mutex m_joinMutex;  // one joiner at a time
    std::thread m_thread;
    std::atomic<int> m_state{kIdle};
    const std::shared_ptr<std::atomic<bool>> m_destroyed = std::make_shared<std::atomic<bool>>(false);
};
