#include "ReplyPeer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// The fake's listener shares its port with any other that asks (SO_REUSEPORT), and the kernel
// would then spread connections over both: a plain bind first tells whether the port is free.
bool portFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return free;
}

}  // namespace

ReplyPeer& ReplyPeer::instance()
{
    static ReplyPeer* peer = [] {
        auto* p = new ReplyPeer;
        // The server thread ends before the process's statics go.
        std::atexit([] { instance().m_server->stop(); });
        return p;
    }();
    return *peer;
}

ReplyPeer::ReplyPeer()
{
    for (int port = 24000; port < 24100 && !m_server; ++port) {
        if (!portFree(port)) continue;
        try {
            m_server = std::make_unique<fakes::FakeHttpServer>(port);
        } catch (const std::exception&) {
        }
    }
    if (!m_server) std::abort();
    m_server->setFallback([this](const fakes::RecordedRequest& request) { return reply(request); });
}

void ReplyPeer::answer(std::string body)
{
    answer([body = std::move(body)](const fakes::RecordedRequest&) {
        return fakes::Reply::text(body, 200, "application/json");
    });
}

void ReplyPeer::answer(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
    m_server->clearRequests();  // the fake keeps what it received; nothing is read back here
}

fakes::Reply ReplyPeer::reply(const fakes::RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    return m_answer ? m_answer(request) : fakes::Reply::text("", 404);
}
