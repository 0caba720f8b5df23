/*
 * Binds a loopback listener on a free port and checks two things. PortHolder::of finds this very
 * process and describes it as "pid N (name)". For an unused port, an unbound loopback address, or
 * a host name, it finds nobody: pid 0 and an empty description.
 */
#include "PortHolder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "LoopbackListener.h"

namespace {

std::string ownName()
{
    // /proc/self/comm holds the kernel's short process name, which is what describe() is expected
    // to show.
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A listening socket on loopback, closed when it goes.
struct Listener {
    explicit Listener(int port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        // ok stays false if bind or listen fails, for example when the port was taken after
        // freePorts reported it free.
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0;
    }
    ~Listener() { ::close(fd); }
    int fd = -1;
    bool ok = false;
};

}  // namespace

TEST(PortHolder, NamesTheProcessThatListensOnThatAddressAndPort)
{
    // Two ports are asked for. The second is never bound and serves as a port nobody listens on.
    const std::vector<int> ports = fakes::freePorts("127.0.0.1", 2);
    ASSERT_EQ(ports.size(), 2u);
    Listener listener(ports[0]);
    ASSERT_TRUE(listener.ok);
    const PortHolder holder = PortHolder::of("127.0.0.1", ports[0]);
    EXPECT_EQ(holder.pid, ::getpid());
    EXPECT_EQ(holder.describe(), "pid " + std::to_string(::getpid()) + " (" + ownName() + ")");

    // Nobody on another port, on another loopback address, or for an address that is no address.
    for (const auto& [address, port] : std::vector<std::pair<std::string, int>>{
             {"127.0.0.1", ports[1]}, {"127.0.3.17", ports[0]}, {"localhost", ports[0]}}) {
        const PortHolder none = PortHolder::of(address, port);
        EXPECT_EQ(none.pid, 0) << address << ":" << port;
        EXPECT_EQ(none.describe(), "");
    }
}
