#include "ReplyPeer.h"

#include <cstdlib>
#include <stdexcept>

ReplyPeer& ReplyPeer::instance()
{
    static ReplyPeer* peer = new ReplyPeer;  // outlives every call; the server thread stays up
    return *peer;
}

ReplyPeer::ReplyPeer()
{
    for (int port = 24000; port < 24100 && !m_server; ++port) {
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
