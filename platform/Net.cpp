/*
 * Probes an IPv4 TCP endpoint with a non-blocking connect bounded by one deadline.
 */
#include "platform/Net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform {

namespace {

// Waits for the pending connect to finish; true when it succeeded.
bool waitConnected(int fd, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The remaining time is recomputed after each interrupted poll, so EINTR retries never
        // stretch the total wait past the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0) return false;
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        int err = 0;
        socklen_t len = sizeof err;
        // POLLOUT only says the attempt finished; SO_ERROR tells whether it succeeded or was, for
        // example, refused.
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
}

}  // namespace

bool canConnect(const std::string& ip, uint16_t port, int timeoutMs)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = false;
    // A non-blocking connect may succeed at once. EINPROGRESS or EINTR leaves the attempt pending,
    // and any other errno counts as failure.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        ok = true;
    else if (errno == EINPROGRESS || errno == EINTR)
        ok = waitConnected(fd, timeoutMs);
    ::close(fd);
    return ok;
}

}  // namespace platform
