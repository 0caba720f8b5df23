/*
 * Implements the spool's file primitives on raw descriptors. Reads open the path without following
 * links and accept only a regular file. Writes go to a fresh dot-named temporary file beside the
 * target, which is renamed over it only after every byte and the close succeeded. Fd closes its
 * descriptor on each return path. FileStamp values from fstat or lstat let a caller insist that
 * the file copied is the one it stamped earlier.
 */
#include "platform/spool/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/FileIo.h"

namespace platform::spool {
namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::string tempNameFor(const std::string& path)
{
    // The pid and a per-thread random number keep the names of concurrent writers apart; O_EXCL in
    // replaceAtomically fails rather than reuse a name that exists.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%016llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(rng()));
    auto slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot keeps the temporary file out of every listing that looks for final names.
    return dir + "." + name + suffix;
}

FileStamp stampOfStat(const struct stat& st)
{
    // Nanoseconds in one number: 2 s and 5 ns give 2000000005.
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<unsigned long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

int openRegularForRead(const std::string& path, const std::optional<FileStamp>& expected = std::nullopt)
{
    // O_NOFOLLOW makes a link in the last component fail, and O_NONBLOCK keeps a FIFO from
    // blocking the open before S_ISREG rejects it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    // The stamp comes from the opened descriptor, so a file swapped in after the caller stamped
    // the path no longer matches and is refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (expected && stampOfStat(st) != *expected)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Streams what producer writes into a fresh temporary file and renames it over path.
template <typename Producer>
bool replaceAtomically(const std::string& path, mode_t mode, Producer produce)
{
    std::string temp = tempNameFor(path);
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.get() < 0) return false;
    bool ok = produce(out.get());
    // A failed close can be the first report of a lost write, so it also stops the rename.
    ok = ::close(out.release()) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace

bool writeFileAtomic(const std::string& path, const std::string& data, mode_t mode)
{
    return replaceAtomically(path, mode, [&](int fd) { return platform::writeAll(fd, data.data(), data.size()); });
}

bool copyFileAtomic(const std::string& src, const std::string& dst, mode_t mode,
                    const std::optional<FileStamp>& expected)
{
    // The source is opened and checked before any temporary file exists, so a mismatch leaves
    // nothing to clean up.
    Fd in(openRegularForRead(src, expected));
    if (in.get() < 0) return false;
    return replaceAtomically(dst, mode, [&](int fd) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            if (!platform::writeAll(fd, buffer, static_cast<size_t>(n))) return false;
        }
    });
}

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes)
{
    Fd in(openRegularForRead(path));
    if (in.get() < 0) return std::nullopt;
    std::string data;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        // Checked before appending: a file of exactly maxBytes is accepted, and one byte more
        // returns nullopt.
        if (data.size() + static_cast<size_t>(n) > maxBytes) return std::nullopt;
        data.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<FileStamp> stampOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return stampOfStat(st);
}

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool removeFile(const std::string& path)
{
    // errno is read only when unlink failed; a path that is already absent counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform::spool
