/*
 * Tests platform::canConnect against real loopback TCP sockets. A listening socket must count as
 * reachable. A refused port or any malformed host string must not. An attempt nobody answers must
 * give up near the given time limit instead of waiting for the connect to end by itself.
 * LoopbackSocket supplies the endpoints and closes them when it goes out of scope, and
 * connectBlocking fills a listener's accept queue so later attempts go unanswered.
 */
#include "platform/Net.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

// A TCP socket bound to 127.0.0.1 on a free port, listening or not.
struct LoopbackSocket {
    int fd = -1;
    uint16_t port = 0;
    explicit LoopbackSocket(int backlog)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
        // The address was bound with port 0, so the kernel picked a free port; getsockname reads
        // back which one, with len as an in/out size.
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port = ntohs(a.sin_port);
        // A negative backlog leaves the socket bound but not listening, so connection attempts to
        // its port are refused.
        if (backlog >= 0) {
            EXPECT_EQ(::listen(fd, backlog), 0);
        }
    }
    ~LoopbackSocket() { ::close(fd); }
};

// The socket is opened non-blocking, so connect returns at once and its result is ignored; the
// handshake goes on in the background while the listener's queue has room.
int connectBlocking(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

TEST(NetTest, ListeningPortIsReachable)
{
    LoopbackSocket server(8);
    EXPECT_TRUE(platform::canConnect("127.0.0.1", server.port));
}

TEST(NetTest, RefusedOrInvalidIsNot)
{
    uint16_t closedPort;
    {
        LoopbackSocket bound(-1);  // bound but never listening: refused
        closedPort = bound.port;
        EXPECT_FALSE(platform::canConnect("127.0.0.1", closedPort));
    }
    // Each string here is something other than an exact dotted-quad IPv4 literal, and each must be
    // rejected; the port is closed by now, as its socket was destroyed at the end of the block
    // above.
    for (const char* bad : {"", "localhost", "127.0.0", "127.0.0.1 ", "::1", "300.1.1.1"})
        EXPECT_FALSE(platform::canConnect(bad, closedPort)) << bad;
}

TEST(NetTest, UnansweredConnectGivesUpAtTheLimit)
{
    // A listener whose accept queue is full drops further connection attempts unanswered.
    LoopbackSocket server(0);
    std::vector<int> fillers;
    // Eight pending connects are meant to fill the backlog-0 queue so the timed attempt goes
    // unanswered; if the kernel answers it anyway, the test skips instead of failing.
    for (int i = 0; i < 8; ++i) fillers.push_back(connectBlocking(server.port));
    auto start = std::chrono::steady_clock::now();
    bool reached = platform::canConnect("127.0.0.1", server.port, 300);
    auto took = std::chrono::steady_clock::now() - start;
    for (int fd : fillers) ::close(fd);
    if (reached) GTEST_SKIP() << "this kernel answered the connection despite the full queue";
    // The 300 ms limit must really be waited out, allowing 50 ms of timer slack below it.
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::seconds(30));  // wide: a connect left to itself waits minutes
}

}  // namespace
