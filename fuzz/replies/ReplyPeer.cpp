#include "ReplyPeer.h"

#include <algorithm>
#include <cstdlib>

#include "Alarm.h"
#include "Files.h"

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
    // The server's threads never take libFuzzer's time-out.
    fuzzsupport::withoutAlarm([this] { m_server = std::make_unique<fakes::FakeHttpServer>(0); });
    m_server->setFallback([this](const fakes::RecordedRequest& request) { return reply(request); });
}

const std::string& ReplyPeer::piece(const std::vector<std::string>& pieces, size_t n)
{
    return pieces[std::min(n, pieces.size() - 1)];
}

void ReplyPeer::answer(const std::string& body)
{
    answer([cut = fuzzsupport::splitAtNul(body)](const fakes::RecordedRequest&, size_t n) {
        return fakes::Reply::text(piece(cut, n), 200, "application/json");
    });
}

void ReplyPeer::answer(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
    m_served = 0;
    m_server->clearRequests();  // the fake keeps what it received; nothing is read back here
}

size_t ReplyPeer::served()
{
    std::lock_guard lock(m_mutex);
    return m_served;
}

fakes::Reply ReplyPeer::reply(const fakes::RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    return m_answer ? m_answer(request, m_served++) : fakes::Reply::text("", 404);
}
