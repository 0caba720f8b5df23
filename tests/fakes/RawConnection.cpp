/*
 * A test client for a loopback TCP port: connects in the constructor, sends whole strings and
 * collects replies until the peer closes or a deadline passes.
 */
#include "RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>

namespace fakes {

RawConnection::RawConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // m_connected is false when either the socket or the connect failed; later calls still use the
    // descriptor.
    m_connected = m_fd.get() >= 0 && ::connect(m_fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

bool RawConnection::send(const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE;
        // partial sends are resumed.
        const ssize_t n = ::send(m_fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string RawConnection::readAll(int waitMs)
{
    std::string reply;
    // waitMs bounds the whole read, not each wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (char buf[4096];;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{m_fd.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(m_fd.get(), buf, sizeof buf, 0);
        // Ends on the peer's close or a receive error, returning what was read so far.
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    return reply;
}

bool RawConnection::waitingForAnswer() const
{
    pollfd p{m_fd.get(), POLLIN, 0};
    // A zero timeout polls once: nothing readable, neither data nor a close, counts as still
    // waiting.
    return ::poll(&p, 1, 0) == 0;
}

}  // namespace fakes
