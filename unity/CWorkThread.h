#pragma once
// A worker thread that calls Process() once per posted item (queue mode, 0) or again and again
// at a fixed interval (periodic mode, 1), and can be paused without ending the thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Milliseconds on a steady clock since the program started.
int64_t processUptimeMs();

template <typename T>
class CWorkThread {
public:
    using NowFn = std::function<int64_t()>;        // milliseconds on a steady clock
    using SleepFn = std::function<void(int64_t)>;  // sleeps about the given milliseconds

    static constexpr int kQueueMode = 0;
    static constexpr int kPeriodicMode = 1;
    static constexpr int64_t kPollMs = 100;

    CWorkThread() = default;
    // Last resort only: a derived class calls Stop() in its own destructor, because Process()
    // belongs to the derived part. Destroyed on its own worker (Process() ended up deleting its
    // owner), it lets the worker finish on its own: a thread cannot join itself.
    virtual ~CWorkThread()
    {
        endWorker();
        std::lock_guard lock(m_mutex);
        if (!m_worker.joinable()) return;
        *m_destroyed = true;
        m_worker.detach();
    }
    CWorkThread(const CWorkThread&) = delete;
    CWorkThread& operator=(const CWorkThread&) = delete;

    // Launches the worker; false while one is alive or for an unknown mode.
    virtual bool Start()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_alive) return false;
        }
        endWorker();  // joins a worker that ended itself
        std::lock_guard lock(m_mutex);
        if (m_worker.joinable() || (m_mode != kQueueMode && m_mode != kPeriodicMode)) return false;
        m_running = true;
        m_alive = true;
        m_worker = std::thread([this, destroyed = m_destroyed] {
            m_mode == kQueueMode ? queueLoop(*destroyed) : periodicLoop(*destroyed);
        });
        return true;
    }

    // Ends the worker after a Process() call in progress and drops the queued items. Called on
    // the worker's own thread it only asks the worker to end.
    virtual bool Stop()
    {
        endWorker();
        return true;
    }

    virtual bool Pause()
    {
        m_running = false;
        return true;
    }

    virtual bool Resume()
    {
        m_running = true;
        return true;
    }

    virtual bool IsRunning() { return m_alive && m_running; }

    // Queues the item while the worker is alive (paused or not); false and dropped otherwise.
    virtual bool Post(const T& item)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_alive) return false;
            m_queue.push_back(item);
        }
        m_cond.notify_one();
        return true;
    }

    virtual int QueueSize()
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_queue.size());
    }

    // Replaces the clock and the sleeper of the periodic and pause loops (tests run long
    // intervals in virtual time). Set before Start().
    void setTimeSource(NowFn now, SleepFn sleep)
    {
        std::lock_guard lock(m_mutex);
        m_now = std::move(now);
        m_sleep = std::move(sleep);
    }

protected:
    virtual void Process(T& item) = 0;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_alive{false};
    int m_mode = kPeriodicMode;
    int64_t m_interval = 20000;

private:
    // A worker asked to end from its own thread stays joinable until the next Start(), Stop()
    // or the destructor joins it.
    void endWorker()
    {
        std::thread worker;
        {
            std::lock_guard lock(m_mutex);
            if (!m_worker.joinable()) return;
            m_alive = false;
            m_cond.notify_all();
            if (m_worker.get_id() == std::this_thread::get_id()) return;
            worker = std::move(m_worker);
        }
        worker.join();
        std::lock_guard lock(m_mutex);
        m_queue.clear();
    }

    int64_t now() { return m_now ? m_now() : processUptimeMs(); }

    void pollSleep()
    {
        if (m_sleep) {
            m_sleep(kPollMs);
            return;
        }
        std::unique_lock lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return !m_alive; });
    }

    // destroyed is the worker's own copy of the flag: after a call out, this may be gone.
    void queueLoop(const std::atomic<bool>& destroyed)
    {
        while (m_alive) {
            {
                std::unique_lock lock(m_mutex);
                if (m_queue.empty() && m_alive) m_cond.wait(lock);
            }
            if (!m_running) {
                pollSleep();
                continue;
            }
            std::unique_lock lock(m_mutex);
            if (m_queue.empty()) continue;
            T item = m_queue.front();
            lock.unlock();
            Process(item);
            if (destroyed || !m_alive) return;  // the item stays queued; Stop() drops it
            lock.lock();
            m_queue.pop_front();
        }
    }

    void periodicLoop(const std::atomic<bool>& destroyed)
    {
        int64_t last = 0;
        while (m_alive) {
            if (m_running && now() - last >= m_interval) {
                T none{};
                Process(none);
                if (destroyed) return;
                last = now();
            } else {
                pollSleep();
            }
        }
    }

    std::deque<T> m_queue;
    std::mutex m_mutex;  // the queue, the worker handle and the time source
    std::thread m_worker;
    std::condition_variable m_cond;
    const std::shared_ptr<std::atomic<bool>> m_destroyed = std::make_shared<std::atomic<bool>>(false);
    NowFn m_now;
    SleepFn m_sleep;
};
