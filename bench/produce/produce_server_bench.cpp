// Requests per second of the production server's 404 path from 8 clients at once, next to the
// same clients against a minimal loopback responder (one thread, blocking accept, one fixed
// answer) in the same run. Compare the items_per_second of the two.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "BenchFolder.h"
#include "LoopbackListener.h"
#include "jobs/HttpServer.h"

namespace {

const std::string kRequest = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// One request on a connection of its own, as the server's clients make them; false on a
// failure.
bool roundTrip(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kRequest.size());
    std::string answer;
    char buf[4096];
    for (ssize_t n; ok && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
    // Closed at once, so a long run leaves no client ports waiting.
    linger noWait {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noWait, sizeof noWait);
    ::close(fd);
    return ok && answer.rfind("HTTP/1.1 404", 0) == 0;
}

// The least an HTTP server can do: read up to the empty line, answer, close.
class MinimalResponder {
public:
    MinimalResponder()
    {
        m_fd = fakes::listenOn("127.0.0.1", 0, m_port, 128);
        m_thread = std::thread([this] { serve(); });
    }
    ~MinimalResponder()
    {
        m_stop = true;
        roundTrip(m_port);  // wakes the accept
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        const std::string answer = "HTTP/1.1 404  \r\nContent-Length: 29\r\nContent-Type: text/plain\r\n\r\n"
                                   R"({"code":-1,"msg":"unsupport"})";
        while (!m_stop) {
            int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            for (ssize_t n; request.find("\r\n\r\n") == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0;)
                request.append(buf, static_cast<size_t>(n));
            (void)!::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

HttpServer& productionServer()
{
    static BenchFolder folder;
    static HttpServer server(nullptr, [] {
        HttpServerConfig c;
        c.port = 0;
        c.tempDir = (folder.path / "temp").string();
        c.signKey = [] { return std::string("bench-produce-key-20"); };
        return c;
    }());
    return server;
}

void run(benchmark::State& state, int port)
{
    int failed = 0;
    for (auto _ : state)
        if (!roundTrip(port)) ++failed;
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(failed, benchmark::Counter::kAvgThreads);
}

void BM_ProductionServer404(benchmark::State& state) { run(state, productionServer().port()); }

void BM_MinimalResponder404(benchmark::State& state)
{
    static MinimalResponder responder;
    run(state, responder.port());
}

BENCHMARK(BM_ProductionServer404)->Threads(8)->UseRealTime();
BENCHMARK(BM_MinimalResponder404)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
