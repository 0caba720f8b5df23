/*
 * Streams a file, repeated passes times, to a printer over plain TCP, and reports success only
 * once the printer has closed its side after acknowledging all data. send connects without
 * blocking and sizes an overall deadline from the total bytes through deadline(). It then drives a
 * Transfer: sendFile reads chunks with pread and hands them to sendAll, and finish half-closes and
 * waits for the printer's close. Every wait polls in slices, so cancellation is seen promptly, and
 * gives up at the deadline or after limits.idle without a sign of life.
 */
#include "RawSender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "log.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kSlice{250};  // how soon a stop request is noticed
constexpr size_t kBackChannelBytes = 64 * 1024;
constexpr int kBackChannelReads = 16;  // per wake-up, so a chatty printer cannot keep us reading
constexpr uint64_t kMiB = 1024 * 1024;

long msSinceBoot()
{
    using namespace std::chrono;
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Closes a descriptor when the scope ends.
struct FdGuard {
    // A negative fd, from a failed connect or open, is left alone.
    int fd;
    ~FdGuard()
    {
        if (fd >= 0) ::close(fd);
    }
};

long long secondsOf(milliseconds d)
{
    return static_cast<long long>(d.count() / 1000);
}

// Bytes (and our end-of-data mark) sent but not yet acknowledged by the printer.
uint64_t unacknowledged(int sock)
{
    int n = 0;
    return ::ioctl(sock, SIOCOUTQ, &n) == 0 && n > 0 ? static_cast<uint64_t>(n) : 0;
}

Clock::time_point deadlineFrom(Clock::time_point start, milliseconds d)
{
    // Saturates instead of overflowing when d is huge, such as the milliseconds::max() that
    // deadline returns on overflow.
    const auto room = std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - start);
    return d >= room ? Clock::time_point::max() : start + d;
}

// One connection's transfer. Every wait ends at the send's deadline, or when the printer has
// shown no sign of life (taking or acknowledging data, sending something, closing) for the idle
// limit. What the printer sends back is read and thrown away, so it never blocks on us.
class Transfer {
public:
    // Holds limits and cancelled by reference, so both must outlive the transfer, as the sender's
    // own members do.
    Transfer(int sock, const RawSender::Limits& limits, Clock::time_point deadline,
             const std::function<bool()>& cancelled)
        : m_sock(sock), m_limits(limits), m_deadline(deadline), m_cancelled(cancelled)
    {
    }

    bool sendAll(const char* data, size_t len)
    {
        while (len > 0) {
            // MSG_NOSIGNAL makes a closed connection fail with an error instead of raising
            // SIGPIPE. Each accepted byte counts as a sign of life.
            const ssize_t n = ::send(m_sock, data, len, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                len -= static_cast<size_t>(n);
                m_lastSign = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The socket is non-blocking, so a full send buffer waits for POLLOUT under the idle
            // and deadline rules.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!waitFor(POLLOUT, "the printer takes no more data")) return false;
                continue;
            }
            LOG_ERROR("Send failed. errno = %d", errno);
            return false;
        }
        return true;
    }

    // Ends our side and waits for the printer to end its own: it does so once it has read the
    // whole job. It counts only when the printer acknowledged every byte and did not reset.
    bool finish()
    {
        // Sends our end-of-data mark while the receive side stays open for the printer's close.
        if (::shutdown(m_sock, SHUT_WR) != 0) {
            LOG_ERROR("Shutdown failed. errno = %d", errno);
            return false;
        }
        // wait(0) returns after any back-channel read, so this loops until recv reports the
        // printer's end of data.
        while (!m_peerClosed)
            if (!waitFor(0, "the printer does not close the connection")) return false;
        int err = 0;
        socklen_t len = sizeof err;
        // Our end-of-data mark may still be on its way when a printer closes at once.
        if (::getsockopt(m_sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0 || unacknowledged(m_sock) > 1) {
            LOG_ERROR("The printer closed the connection before it had taken the whole job.");
            return false;
        }
        return true;
    }

private:
    enum class Wait { Ready, Idle, Deadline, Cancelled, Broken };

    bool waitFor(short events, const char* what)
    {
        switch (wait(events)) {
            case Wait::Ready:
                return true;
            case Wait::Idle:
                LOG_ERROR("Select failed: %s for %lld s.", what, secondsOf(m_limits.idle));
                return false;
            case Wait::Deadline:
                LOG_ERROR("Select failed: the send passed its deadline (%s).", what);
                return false;
            case Wait::Cancelled:
                LOG_WARNING("Send stopped: the program ends.");
                return false;
            case Wait::Broken:
                return false;
        }
        return false;
    }

    // Waits until `events` (0: until something comes from the printer).
    Wait wait(short events)
    {
        for (;;) {
            // Checked on every slice, so a stop is noticed within about kSlice.
            if (m_cancelled && m_cancelled()) return Wait::Cancelled;
            const auto now = Clock::now();
            if (now >= m_deadline) return Wait::Deadline;
            const uint64_t unacked = unacknowledged(m_sock);
            // A falling count of unacknowledged bytes means the printer is taking data, which
            // restarts the idle clock.
            if (unacked < m_unacked) m_lastSign = now;
            m_unacked = unacked;
            const auto idleEnd = deadlineFrom(m_lastSign, m_limits.idle);
            if (now >= idleEnd) return Wait::Idle;
            // Sleeps until the nearest of the deadline, the idle end and one slice.
            const auto left = std::min({m_deadline, idleEnd, now + kSlice}) - now;
            // POLLIN is dropped once the printer has ended its data, since a socket at end of file
            // stays readable and would wake poll at once forever.
            pollfd pfd{m_sock, static_cast<short>(events | (m_peerClosed ? 0 : POLLIN)), 0};
            // Rounded up so that a remainder under 1 ms does not become a zero timeout and spin.
            // left is at most kSlice, so the int cast holds.
            const int rc = ::poll(&pfd, 1, static_cast<int>(std::chrono::ceil<milliseconds>(left).count()));
            if (rc < 0 && errno != EINTR) {
                LOG_ERROR("Select failed. %d", errno);
                return Wait::Broken;
            }
            if (rc <= 0) continue;
            // After the printer's end of data, an error or hangup on the socket is treated as a
            // broken connection.
            if (m_peerClosed && (pfd.revents & (POLLERR | POLLHUP))) {
                LOG_ERROR("The printer reset the connection.");
                return Wait::Broken;
            }
            if ((pfd.revents & (POLLIN | POLLERR | POLLHUP)) && !m_peerClosed) {
                if (!readBackChannel()) return Wait::Broken;
                // When waiting only for the printer, any read counts as ready, and the caller
                // checks m_peerClosed.
                if (events == 0) return Wait::Ready;
            }
            if (pfd.revents & events) return Wait::Ready;
        }
    }

    // Reads what the printer sent; notes its end of data. False when the connection broke.
    bool readBackChannel()
    {
        if (!m_buffer) m_buffer.reset(new char[kBackChannelBytes]);
        // At most 16 reads of 64 KiB per wake-up; anything left over wakes the next poll.
        for (int i = 0; i < kBackChannelReads; ++i) {
            const ssize_t n = ::recv(m_sock, m_buffer.get(), kBackChannelBytes, MSG_DONTWAIT);
            if (n > 0) {
                m_lastSign = Clock::now();
                continue;
            }
            if (n == 0) {
                m_peerClosed = true;
                return true;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            LOG_ERROR("The printer broke the connection. errno = %d", errno);
            return false;
        }
        return true;
    }

    int m_sock;
    const RawSender::Limits& m_limits;
    Clock::time_point m_deadline;
    const std::function<bool()>& m_cancelled;
    // The idle count starts when the transfer is built.
    Clock::time_point m_lastSign = Clock::now();
    // Starting at 0, the first reading can never look like a drop.
    uint64_t m_unacked = 0;
    bool m_peerClosed = false;
    std::unique_ptr<char[]> m_buffer;
};

bool sendFile(Transfer& transfer, int fd, uint64_t size, unsigned passes)
{
    // One chunk of memory whatever the file size.
    std::unique_ptr<char[]> buf(new char[RawSender::kChunkBytes]);
    for (unsigned pass = 0; pass < passes; ++pass) {
        uint64_t left = size;
        off_t offset = 0;
        // pread by offset lets each pass restart at 0 without seeking. A read of 0 before size
        // bytes, as from a shrunk file, fails the send. A passes value of 0 sends nothing.
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, RawSender::kChunkBytes));
            const ssize_t got = ::pread(fd, buf.get(), want, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                LOG_ERROR("Read file failed. errno = %d", got < 0 ? errno : 0);
                return false;
            }
            if (!transfer.sendAll(buf.get(), static_cast<size_t>(got))) return false;
            offset += got;
            left -= static_cast<uint64_t>(got);
        }
    }
    return true;
}

}  // namespace

RawSender::RawSender(std::function<bool()> cancelled) : m_cancelled(std::move(cancelled)) {}

milliseconds RawSender::deadline(uint64_t bytes, const Limits& limits)
{
    // Bytes round up to whole MiB. Example: base 30000 ms, perMiB 2000 ms and 1.5 MiB give 2 MiB
    // and 34000 ms; 0 bytes give base alone.
    const uint64_t mib = bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0);
    const auto room = static_cast<uint64_t>(milliseconds::max().count() - limits.base.count());
    const auto per = static_cast<uint64_t>(std::max<milliseconds::rep>(limits.perMiB.count(), 0));
    // If mib * per would pass the room left after base, the deadline saturates to
    // milliseconds::max(), and a negative rate counts as 0.
    if (per != 0 && mib > room / per) return milliseconds::max();
    return limits.base + milliseconds(static_cast<milliseconds::rep>(mib * per));
}

int RawSender::connectTo(const std::string& address, int port) const
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    // Only a dotted IPv4 address and a port of 1 to 65535 are accepted.
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        LOG_ERROR("Bad printer address, ip = %s, port = %d", address.c_str(), port);
        return -1;
    }
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    if (::connect(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        // Refused at once (loopback) or unreachable: the pending error below reports it the same way.
        if (errno != ECONNREFUSED && errno != ENETUNREACH && errno != EHOSTUNREACH) {
            ::close(sock);
            return -1;
        }
    }
    pollfd pfd{sock, POLLOUT, 0};
    int rc;
    do {
        // Waits for the connection up to the idle limit, capped to what poll's int timeout holds;
        // a result of 0 means it timed out.
        rc = ::poll(&pfd, 1, static_cast<int>(std::min<milliseconds::rep>(m_limits.idle.count(), INT32_MAX)));
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) {
        LOG_ERROR("select failed.");
        ::close(sock);
        return -1;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        LOG_ERROR("getsockopt failed.");
        ::close(sock);
        return -1;
    }
    return sock;
}

bool RawSender::send(const std::string& address, int port, const std::string& path, unsigned passes) const
{
    // Taken before connecting, so the connect time counts against the deadline.
    const auto start = Clock::now();
    FdGuard sock{connectTo(address, port)};
    if (sock.fd < 0) return false;

    FdGuard file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        LOG_ERROR("Open file failed. %s", path.c_str());
        return false;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    // The total saturates at UINT64_MAX, which makes deadline return milliseconds::max(). A passes
    // value of 0 gives 0 and the base limit.
    const uint64_t total = passes != 0 && size > UINT64_MAX / passes ? UINT64_MAX : size * passes;
    const milliseconds limit = deadline(total, m_limits);
    LOG_INFO("Try to send data, size = %llu(kb)", static_cast<unsigned long long>(size / 1024));
    LOG_INFO("send start %ld", msSinceBoot());
    Transfer transfer(sock.fd, m_limits, deadlineFrom(start, limit), m_cancelled);
    if (!sendFile(transfer, file.fd, size, passes)) return false;
    LOG_INFO("send end %ld", msSinceBoot());
    // Only the printer's close after taking every byte counts as success.
    if (!transfer.finish()) return false;
    LOG_INFO("Finish send data");
    return true;
}
