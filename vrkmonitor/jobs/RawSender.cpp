#include "RawSender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include "log.h"

namespace {

long msSinceBoot()
{
    using namespace std::chrono;
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Closes a descriptor when the scope ends.
struct FdGuard {
    int fd;
    ~FdGuard()
    {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

RawSender::RawSender(Sleeper sleeper) : m_sleeper(std::move(sleeper))
{
    if (!m_sleeper) m_sleeper = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

std::chrono::seconds RawSender::closingPause(uint64_t fileSize)
{
    const uint64_t hundreds = fileSize / 104857600ull;
    const uint64_t pause = hundreds > 11 ? 60 : 5 * hundreds + 5;
    return std::chrono::seconds(std::clamp<uint64_t>(pause, 10, 60));
}

int RawSender::waitWritable(int sock) const
{
    pollfd pfd{sock, POLLOUT, 0};
    int rc;
    do {
        rc = ::poll(&pfd, 1, static_cast<int>(m_waitLimit.count()));
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int RawSender::connectTo(const std::string& address, int port) const
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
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
    if (waitWritable(sock) <= 0) {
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

bool RawSender::sendAll(int sock, const char* data, size_t len) const
{
    while (len > 0) {
        const ssize_t n = ::send(sock, data, len, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // An error or hang-up shows up as a failed send on the next pass.
            if (const int rc = waitWritable(sock); rc <= 0) {
                LOG_ERROR("Select failed. %d", rc);
                return false;
            }
            continue;
        }
        LOG_ERROR("Send failed. errno = %d", errno);
        return false;
    }
    return true;
}

bool RawSender::sendFile(int sock, int fd, uint64_t size, unsigned passes) const
{
    // One chunk of memory whatever the file size.
    std::unique_ptr<char[]> buf(new char[kChunkBytes]);
    for (unsigned pass = 0; pass < passes; ++pass) {
        uint64_t left = size;
        off_t offset = 0;
        while (left > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunkBytes));
            const ssize_t got = ::pread(fd, buf.get(), want, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                LOG_ERROR("Read file failed. errno = %d", got < 0 ? errno : 0);
                return false;
            }
            if (!sendAll(sock, buf.get(), static_cast<size_t>(got))) return false;
            offset += got;
            left -= static_cast<uint64_t>(got);
        }
    }
    return true;
}

bool RawSender::send(const std::string& address, int port, const std::string& path, unsigned passes) const
{
    FdGuard sock{connectTo(address, port)};
    if (sock.fd < 0) return false;

    FdGuard file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        LOG_ERROR("Open file failed. %s", path.c_str());
        return false;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    LOG_INFO("Try to send data, size = %llu(kb)", static_cast<unsigned long long>(size / 1024));
    LOG_INFO("send start %ld", msSinceBoot());
    if (!sendFile(sock.fd, file.fd, size, passes)) return false;
    LOG_INFO("send end %ld", msSinceBoot());

    m_sleeper(closingPause(size));
    LOG_INFO("Finish send data");
    return true;
}
