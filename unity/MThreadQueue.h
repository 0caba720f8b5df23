#pragma once
// A thread that works through a queue of entries, one at a time, in the order pushed.
// T must be copyable and default-constructible; the default value is the wake-up entry that
// stop() appends (nullptr for pointer types) and is never handed to process().
#include <condition_variable>
#include <deque>
#include <mutex>

#include "MThread.h"

template <typename T>
class MThreadQueue : public MThread {
public:
    // process() returns this to keep the entry at the front and get it again.
    static constexpr int kKeepEntry = 2;

    MThreadQueue() = default;
    // Derived queues whose process() uses their own members call stopAndWait() in their
    // destructor; this one only guarantees that the loop has left the queue alone.
    ~MThreadQueue() override { stopAndWait(); }

    // The next stage of the pipeline; set by the owner, read only by derived process().
    MThreadQueue<T>* m_next = nullptr;

    // Queues the entry while the thread runs; false (nothing queued) otherwise.
    bool push(const T& entry)
    {
        {
            std::lock_guard lock(m_queueMutex);
            if (state() != kRunning) return false;
            m_queue.push_back(entry);
        }
        m_cond.notify_one();
        return true;
    }

    // Drops what an earlier run left queued, calls init() and launches the thread. Refused
    // (queue untouched) while a thread still runs or is stopping.
    bool start() override
    {
        std::lock_guard control(m_controlMutex);
        if (state() != kIdle) return false;
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.clear();
        }
        init();
        return MThread::start();
    }

    // Asks the loop to stop and wakes a worker waiting for entries.
    void stop() override
    {
        std::lock_guard control(m_controlMutex);
        MThread::stop();
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(T{});
        m_cond.notify_one();
    }

    size_t size()
    {
        std::lock_guard lock(m_queueMutex);
        return m_queue.size();
    }

protected:
    virtual void init() {}
    virtual int process(T& entry) = 0;

    void run() override
    {
        const auto destroyed = destroyedFlag();
        while (state() == kRunning) {
            T* front = nullptr;
            {
                std::unique_lock lock(m_queueMutex);
                m_cond.wait(lock, [this] { return !m_queue.empty() || state() != kRunning; });
                if (state() != kRunning) return;
                front = &m_queue.front();  // stays valid: only this thread removes entries
            }
            const int result = process(*front);
            if (*destroyed) return;
            if (result == kKeepEntry) continue;
            std::lock_guard lock(m_queueMutex);
            m_queue.pop_front();
        }
    }

private:
    std::mutex m_controlMutex;  // keeps start() and stop() whole against each other
    std::mutex m_queueMutex;
    std::condition_variable m_cond;
    std::deque<T> m_queue;
};
