/*
 * Every lock form goes through acquire, which first drops any held lock, opens the lock file
 * (created with mode 0600, never through a symlink) and flocks it; the descriptor stays open while
 * the lock is held, and unlock releases and closes it.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool FileLock::lock(const std::string& path) { return acquire(path, true); }

bool FileLock::tryLock(const std::string& path) { return acquire(path, false); }

bool FileLock::lockWithin(const std::string& path, int waitMs)
{
    // flock has no time-out: poll the non-blocking form.
    constexpr int kStepMs = 10;
    for (int waited = 0;; waited += kStepMs) {
        if (acquire(path, false)) return true;
        // Any error but EWOULDBLOCK ends the wait at once; only sleeps count, so waitMs=25 tries
        // at 0, 10, 20 and 30 ms.
        if (m_error != EWOULDBLOCK || waited >= waitMs) return false;
        ::usleep(kStepMs * 1000);
    }
}

bool FileLock::acquire(const std::string& path, bool wait)
{
    unlock();
    m_error = 0;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        m_error = errno;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void FileLock::unlock()
{
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace platform
