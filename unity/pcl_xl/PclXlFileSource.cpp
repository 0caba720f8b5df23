/*
 * Reads PCL XL bytes from a file descriptor, either a path it opened itself or standard input,
 * which it never closes. Skips become seeks when the descriptor is a seekable regular file and
 * otherwise fall back to reading into a scratch buffer.
 */
#include "PclXlFileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

PclXlFileSource::~PclXlFileSource() { close(); }

void PclXlFileSource::close()
{
    // Only a descriptor this object opened is closed; standard input is left alone.
    if (m_owned && m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_owned = false;
    m_seekable = -1;
}

bool PclXlFileSource::open(const std::string& path)
{
    close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    m_owned = m_fd >= 0;
    if (m_fd < 0) return false;
    struct stat st {};
    // Opening a directory read-only can succeed, so it is rejected here rather than failing at the
    // first read.
    if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close();
        return false;
    }
    return true;
}

void PclXlFileSource::useStandardInput()
{
    close();
    m_fd = STDIN_FILENO;
}

ssize_t PclXlFileSource::read(uint8_t* out, size_t size)
{
    for (;;) {
        ssize_t n = ::read(m_fd, out, size);
        // A read cut short by a signal is retried; any other failure, or the end, is passed on.
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool PclXlFileSource::seekable()
{
    if (m_seekable < 0) {
        struct stat st {};
        m_seekable = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(m_fd, 0, SEEK_CUR) >= 0;
    }
    return m_seekable == 1;
}

int64_t PclXlFileSource::skip(uint64_t count)
{
    if (!seekable()) return skipByReading(count);
    off_t here = ::lseek(m_fd, 0, SEEK_CUR);
    struct stat st {};
    if (here < 0 || ::fstat(m_fd, &st) != 0) return -1;
    // Clamped to what remains of the file: size 100, position 90, count 50 seeks 10 and returns
    // 10, which the caller reads as the end.
    uint64_t left = st.st_size > here ? static_cast<uint64_t>(st.st_size - here) : 0;
    uint64_t n = std::min(count, left);
    if (n && ::lseek(m_fd, static_cast<off_t>(n), SEEK_CUR) < 0) return -1;
    return static_cast<int64_t>(n);
}

int64_t PclXlFileSource::skipByReading(uint64_t count)
{
    uint8_t scratch[65536];
    uint64_t done = 0;
    while (done < count) {
        ssize_t n = read(scratch, static_cast<size_t>(std::min<uint64_t>(sizeof scratch, count - done)));
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    return static_cast<int64_t>(done);
}
