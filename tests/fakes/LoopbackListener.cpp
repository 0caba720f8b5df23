/*
 * Opens IPv4 listening sockets for the raw fakes and finds ports that are free now for a program
 * started later.
 */
#include "LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace fakes {

int listenOn(const std::string& address, int port, int& boundPort, int backlog)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    // Only a numeric IPv4 address is accepted; a host name fails here.
    if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    socklen_t len = sizeof sa;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return -1;
    }
    // Read back through getsockname, so with port 0 the kernel's choice is reported.
    boundPort = ntohs(sa.sin_port);
    return fd;
}

std::vector<int> freePorts(const std::string& address, size_t n)
{
    constexpr int kLow = 10000, kSpan = 10000;
    // Mixing the process ID with the clock gives parallel test processes different starting points
    // in the scan.
    const auto seed = static_cast<unsigned long>(::getpid()) * 7919u +
                      static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const int start = static_cast<int>(seed % kSpan);
    std::vector<int> ports, fds;
    for (int i = 0; i < kSpan && ports.size() < n; ++i) {
        int port = 0;
        // Scans 10000 to 19999 from start and wraps: with start 9998 it tries 19998, 19999, 10000
        // and on.
        const int fd = listenOn(address, kLow + (start + i) % kSpan, port);
        if (fd < 0) continue;
        fds.push_back(fd);
        ports.push_back(port);
    }
    // Each found port stays bound until all are found, so no port is returned twice; fewer than n
    // come back if the range runs out.
    for (int fd : fds) ::close(fd);
    return ports;
}

}  // namespace fakes
