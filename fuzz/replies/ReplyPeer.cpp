/*
 * Keeps one process-wide fake HTTP server whose fallback hands each request to the answer the
 * current input installed. A mutex-guarded count lets the n-th request get the n-th reply.
 * answer(body) turns NUL-separated pieces into such an answer, and replyOf reads a status from
 * each piece. Installing an answer resets the count.
 */
#include "ReplyPeer.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "Alarm.h"
#include "Files.h"

ReplyPeer& ReplyPeer::instance()
{
    // The peer is never deleted, so the exit hook can still stop its server through instance().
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
    // Requests past the list reuse the last piece: with three pieces, n = 7 reads pieces[2].
    return pieces[std::min(n, pieces.size() - 1)];
}

fakes::Reply ReplyPeer::replyOf(const std::string& piece, const std::string& contentType)
{
    if (piece.size() < 2 || piece[0] != kStatusMark) return fakes::Reply::text(piece, 200, contentType);
    // 0: a whole status line and head, then the body breaks off.
    static const int kStatuses[] = {0, 400, 401, 403, 404, 408, 429, 500, 502, 503, 504};
    // A second byte of 5 picks kStatuses[5 % 11] = 408; 0 or 11 picks the cut-off 200.
    const int status = kStatuses[static_cast<unsigned char>(piece[1]) % std::size(kStatuses)];
    const std::string body = piece.substr(2);
    if (status != 0) return fakes::Reply::text(body, status, contentType);
    // A 10-byte body is sent with a whole head, then cut after 5 bytes.
    return fakes::Reply::text(body, 200, contentType).cutAfter(body.size() / 2);
}

void ReplyPeer::answer(const std::string& body)
{
    answer([cut = fuzzsupport::splitAtNul(body)](const fakes::RecordedRequest&, size_t n) {
        return replyOf(piece(cut, n));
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
    // Without an answer every request gets an empty 404, and m_served does not count it.
    return m_answer ? m_answer(request, m_served++) : fakes::Reply::text("", 404);
}
