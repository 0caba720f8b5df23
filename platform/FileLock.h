#pragma once
// An exclusive flock on a lock file; the kernel releases it when the process dies.
#include <string>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Blocks until the lock is held; false when the lock file cannot be opened.
    bool lock(const std::string& path);
    // Takes the lock only when it is free.
    bool tryLock(const std::string& path);
    // Waits at most `waitMs` for the lock; lastError() is EWOULDBLOCK when another holder kept it.
    bool lockWithin(const std::string& path, int waitMs);
    void unlock();
    bool held() const { return m_fd >= 0; }
    // errno of the last failed lock or tryLock: EWOULDBLOCK when another holder has the lock.
    int lastError() const { return m_error; }
    int fd() const { return m_fd; }

private:
    bool acquire(const std::string& path, bool wait);
    int m_fd = -1;
    int m_error = 0;
};

}  // namespace platform
