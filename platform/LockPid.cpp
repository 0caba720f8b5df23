/*
 * Writes this process's id into a held instance lock file, and finds or signals whichever process
 * holds that lock. Holding is tested by trying a shared flock on a fresh descriptor, and the id is
 * read back from the file. signalLockHolder opens a pidfd for that id, then checks again that the
 * lock is still held and still names the same id. The ownership and program checks and the signal
 * therefore all concern one pinned process.
 */
#include "platform/LockPid.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/UniqueFd.h"

namespace platform {

namespace {

// The id in the file: decimal digits and an optional line end, nothing else.
pid_t readPid(int fd)
{
    char buf[32];
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return -1;
    long value = 0;
    ssize_t i = 0;
    for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        value = value * 10 + (buf[i] - '0');
        if (value > 4194304) return -1;  // above the kernel's pid_max limit
    }
    // Only digits are accepted, either filling what was read or followed by one newline as the
    // last byte: "123\n" gives 123, while "123\n\n", "12a" and an empty file give -1.
    if (i == 0 || (i < n && !(buf[i] == '\n' && i + 1 == n))) return -1;
    return static_cast<pid_t>(value);
}

// True while some process holds the exclusive lock on the file.
bool lockHeld(int fd)
{
    // The shared lock is granted only while no exclusive lock exists, and it is dropped at once.
    // Any failure other than EWOULDBLOCK counts as not held.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

bool ownedByUs(pid_t pid)
{
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

bool runsProgram(pid_t pid, const std::string& exePath)
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return false;
    auto expected = std::filesystem::weakly_canonical(exePath, ec);
    return !ec && exe == expected;
}

}  // namespace

bool writeLockPid(int fd)
{
    // Truncating first matters: writing "987\n" over "12345\n" would leave "987\n5\n", which
    // readPid rejects.
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return false;
    const std::string text = std::to_string(::getpid()) + "\n";
    return ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

long lockHolderPid(const std::string& lockPath)
{
    UniqueFd lock(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (lock.get() < 0 || !lockHeld(lock.get())) return -1;
    const pid_t pid = readPid(lock.get());
    return pid > 0 ? pid : -1;
}

EndHolder signalLockHolder(const std::string& lockPath, const std::string& exePath, int sig)
{
    UniqueFd lock(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (lock.get() < 0 || !lockHeld(lock.get())) return EndHolder::NotRunning;
    const pid_t pid = readPid(lock.get());
    // Id 0, init and this process's own id are never signalled.
    if (pid <= 1 || pid == ::getpid()) return EndHolder::NotRunning;
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.get() < 0) return EndHolder::NotRunning;
    // Pinned now: the id still names the holder only when the lock is still held under it.
    if (!lockHeld(lock.get()) || readPid(lock.get()) != pid) return EndHolder::NotRunning;
    if (!ownedByUs(pid) || !runsProgram(pid, exePath)) return EndHolder::Refused;
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0) != 0) return EndHolder::NotRunning;
    return EndHolder::Signalled;
}

}  // namespace platform
