#pragma once
// One instance of T per deliverable, made on first use and kept until the process ends.
#include <atomic>
#include <mutex>

template <class T>
class MSingleton {
public:
    virtual ~MSingleton() = default;

    static T* instance()
    {
        T* p = s_instance.load(std::memory_order_acquire);
        if (p) return p;
        std::lock_guard lock(s_mutex);
        p = s_instance.load(std::memory_order_relaxed);
        if (!p) {
            p = new T;
            s_instance.store(p, std::memory_order_release);
        }
        return p;
    }

private:
    inline static std::atomic<T*> s_instance{nullptr};
    inline static std::mutex s_mutex;
};
