/*
 * Forks a child that opens the file (creating it if needed), takes an exclusive flock, reports the
 * outcome as one byte over a pipe, then pauses until it is killed. The constructor blocks on that
 * byte, so held() is settled when it returns. release() kills and reaps the child, and the lock
 * goes with the child's descriptor.
 */
#pragma once
// Another process holding an exclusive flock on a file until the object goes (or release()).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class HeldFileLock {
public:
    explicit HeldFileLock(const std::string& path)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // O_CLOEXEC stays out of the way here, since the child never execs.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? '1' : '0';
            (void)::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = '0';
        // The parent has already closed its write end, so a child that dies before writing gives
        // read() == 0 and held() false instead of a hang.
        m_held = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    ~HeldFileLock() { release(); }
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;

    bool held() const { return m_held; }
    void release()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        m_held = false;
    }

private:
    pid_t m_pid = -1;
    bool m_held = false;
};
