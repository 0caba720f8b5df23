#pragma once
// Synchronisation helpers for the thread tests: waits are on conditions, never on time.
#include <condition_variable>
#include <mutex>
#include <vector>

// What a worker saw, in order; the test waits until enough has arrived.
template <typename V>
class Recorder {
public:
    void add(const V& v)
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(v);
        m_changed.notify_all();
    }
    void waitFor(size_t n)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_items.size() >= n; });
    }
    std::vector<V> snapshot()
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<V> m_items;
};

// A one-shot gate the test opens to let a blocked worker go on.
class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};
