/*
 * Serves HTTP on one IPv4 socket. The MThread loop in run() polls the listening socket, every
 * connection still being read and an eventfd that stop() writes, and feeds each connection's bytes
 * to its message reader until a whole request goes to a bounded queue. A fixed pool of handler
 * threads started by run() takes requests from that queue under m_mutex, calls onRequest and sends
 * the answer. Refusals, timeouts and overload are answered on the loop thread with a short error
 * reply.
 */
#include "MHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "HttpMessageReader.h"
#include "log.h"

namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

MHttpServer::MHttpServer(const std::string& listenAddress, int port)
{
    // Nonblocking, so the drain at the start of run() never blocks when no wake-up is pending.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, listenAddress.c_str(), &addr.sin_addr) != 1) {
        LOG_ERROR("http server: bad listen address %s", listenAddress.c_str());
        // On any failure m_listenFd stays -1, so listening() is false and run() returns at once.
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        LOG_ERROR("http server: cannot listen on %s:%d: %s", listenAddress.c_str(), port, std::strerror(errno));
        ::close(fd);
        return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_listenFd = fd;
}

MHttpServer::~MHttpServer()
{
    // Joins the loop and its handlers first, so no thread polls or accepts on the descriptors
    // closed below.
    stopAndWait();
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void MHttpServer::stop()
{
    // The state changes before the wake-up is written, so the loop that the wake-up rouses already
    // sees the stop.
    MThread::stop();
    uint64_t one = 1;
    if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

int MHttpServer::onRequest(const std::string&, const std::string&, const HttpFields&, const HttpFields&,
                           const std::string&, int&, HttpFields&, std::string&)
{
    return 0;
}

void MHttpServer::onRefused(const std::string&, int, const char*) {}

std::string MHttpServer::allowedMethods(const std::string&) const { return {}; }

// The connection owns fd until the descriptor is closed, refused or handed on; deadline is an
// absolute steady-clock time in milliseconds.
struct MHttpServer::Connection {
    int fd;
    std::string clientAddress;
    long long deadline;
    HttpMessageReader reader{kMaxRequestBytes};
    long long acceptedAt = nowMs();
    bool methodChecked = false;
};

void MHttpServer::run()
{
    // Without a listening socket there is nothing to serve; never spin on a failing accept.
    if (m_listenFd < 0) return;
    // A wake-up left by an earlier stop (or a stop while idle) must not end this run at once;
    // a stop asked from here on has already changed the state the loop tests.
    uint64_t pending = 0;
    if (m_wakeFd >= 0) (void)!::read(m_wakeFd, &pending, sizeof pending);
    {
        std::lock_guard lock(m_mutex);
        m_serving = true;
    }
    std::vector<std::thread> handlers;
    for (size_t i = 0; i < kHandlerThreads; ++i) handlers.emplace_back([this] { serveRequests(); });

    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    while (state() == kRunning) {
        // Slot 0 is the wake-up, slot 1 the listening socket, and slot 2 + i is connection i.
        fds.assign({{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}});
        long long next = -1;
        for (const Connection& c : connections) {
            fds.push_back({c.fd, POLLIN, 0});
            next = next < 0 ? c.deadline : std::min(next, c.deadline);
        }
        // Waits until the earliest deadline, or without end when no connection is open. Example:
        // deadlines 300 and 1200 ms ahead give a timeout of 300; a deadline already passed gives
        // 0.
        int timeout = next < 0 ? -1 : static_cast<int>(std::clamp<long long>(next - nowMs(), 0, INT32_MAX));
        int n = ::poll(fds.data(), fds.size(), timeout);
        // EINTR falls through with no events set, so deadlines that have passed are still handled
        // below.
        if (n < 0 && errno != EINTR) {
            msleep(100);  // never a busy loop on a failing poll
            continue;
        }
        if (fds[0].revents || state() != kRunning) break;
        // fds[2 + i] belongs to connections[i] until new ones are accepted below.
        const long long now = nowMs();
        size_t kept = 0;
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            bool ready = i + 2 < fds.size() && fds[i + 2].revents != 0;
            bool open = true;
            if (ready) {
                open = readFrom(c);
            } else if (now >= c.deadline) {
                // A connection that sent nothing is dropped silently; a half-sent request gets
                // 408.
                if (c.reader.empty())
                    ::close(c.fd);
                else
                    replyErrorAndClose(c.fd, 408, "request timeout");
                open = false;
            }
            // Connections that ended have already closed or handed on their descriptor; the
            // survivors are packed to the front in their order.
            if (!open) continue;
            if (kept != i) connections[kept] = std::move(c);
            ++kept;
        }
        connections.resize(kept);
        if (n > 0 && (fds[1].revents & POLLIN)) acceptConnections(connections);
        // An error on the listening socket would wake poll at once on every round; the pause keeps
        // the loop from spinning.
        if (n > 0 && (fds[1].revents & (POLLERR | POLLNVAL))) msleep(100);
    }
    for (Connection& c : connections) ::close(c.fd);
    {
        std::lock_guard lock(m_mutex);
        m_serving = false;
        // Handlers see m_serving false, leave their wait and close what still waits in the queue;
        // they are joined after the lock is released so that they can take it.
        m_changed.notify_all();
    }
    for (std::thread& t : handlers) t.join();
}

void MHttpServer::acceptConnections(std::vector<Connection>& connections)
{
    // Accepts until accept4 fails, which on the nonblocking socket is also how an empty backlog
    // ends the loop.
    for (;;) {
        sockaddr_in peer {};
        socklen_t len = sizeof peer;
        int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (connections.size() >= kMaxConnections) {
            auto victim = evictionVictim(connections);
            replyErrorAndClose(victim->fd, 503, "busy");
            connections.erase(victim);
        }
        char ip[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        // The body limit is read at accept time, so setMaxBodyBytes affects only connections
        // accepted after it.
        Connection connection{fd, ip, nowMs() + m_deadlineMs, HttpMessageReader(m_maxBodyBytes)};
        // A short request has usually arrived with the connection: no poll round for it.
        if (readFrom(connection)) connections.push_back(std::move(connection));
    }
}

// Full: one connection makes room, so clients that hold theirs without a whole head (idle, or
// trickling a byte now and then) cannot lock everybody out until their deadlines. The one that has
// held its place longest without a whole head goes first; one waiting for its body only when no
// other is left. A client that has just come, its request not read yet, is the youngest and stays.
std::vector<MHttpServer::Connection>::iterator MHttpServer::evictionVictim(std::vector<Connection>& connections)
{
    // Ranks by (head read, accepted time) and takes the smallest. Example: A accepted at 100 with
    // its head read ranks (1, 100), B accepted at 200 without it ranks (0, 200); B is pushed out.
    auto rank = [](const Connection& c) { return std::make_pair(c.reader.headRead() ? 1 : 0, c.acceptedAt); };
    return std::min_element(connections.begin(), connections.end(),
                            [&](const Connection& a, const Connection& b) { return rank(a) < rank(b); });
}

bool MHttpServer::readFrom(Connection& c)
{
    char buf[65536];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
        if (n < 0 || c.reader.empty())
            ::close(c.fd);
        else
            replyErrorAndClose(c.fd, 400, "bad request");  // the peer stopped halfway
        return false;
    }
    using State = HttpMessageReader::State;
    const State state = c.reader.append(buf, static_cast<size_t>(n));
    // Checked before the state, so a wrong method is refused even when the same read completed the
    // request or hit another limit.
    if (refusedMethod(c)) return false;
    switch (state) {
    case State::Reading:
        return true;
    case State::TooLarge:
        refuse(c, 413, "request too large");
        return false;
    case State::HeadTooLarge:
        refuse(c, 431, "request head too large");
        return false;
    case State::BadRequest:
        refuse(c, 400, "bad request");
        return false;
    case State::LengthRequired:
        refuse(c, 411, "length required");
        return false;
    case State::NotImplemented:
        refuse(c, 501, "method not implemented");
        return false;
    case State::Complete:
        // The descriptor now belongs to the queued request; returning false drops the connection
        // without closing it.
        handOn({c.fd, std::move(c.clientAddress), c.reader.take()});
        return false;
    }
    return false;
}

bool MHttpServer::refusedMethod(Connection& c)
{
    if (c.methodChecked || !c.reader.headRead()) return false;
    c.methodChecked = true;
    const HttpRequest& head = c.reader.head();
    const std::string allowed = allowedMethods(head.path);
    if (allowed.empty()) return false;
    // Splits the list at ", " and needs an exact match. Example: for "GET, POST" and POST, the
    // piece at 0 is GET; at 5 end is clamped to 9 and POST matches.
    for (size_t at = 0; at <= allowed.size();) {
        const size_t end = std::min(allowed.find(", ", at), allowed.size());
        if (allowed.compare(at, end - at, head.method) == 0) return false;
        at = end + 2;
    }
    refuse(c, 405, "method not allowed", {{"Allow", allowed}});
    return true;
}

void MHttpServer::refuse(Connection& c, int status, const char* msg, const HttpFields& headers)
{
    onRefused(c.clientAddress, status, c.reader.fault() ? c.reader.fault() : msg);
    replyErrorAndClose(c.fd, status, msg, headers);
}

void MHttpServer::handOn(Request request)
{
    {
        std::lock_guard lock(m_mutex);
        // At most kMaxWaiting requests wait; past that the request is answered 503 on the loop
        // thread, after the lock is released.
        if (m_waiting.size() < kMaxWaiting) {
            m_waiting.push_back(std::move(request));
            m_changed.notify_one();
            return;
        }
    }
    replyErrorAndClose(request.fd, 503, "busy");
}

void MHttpServer::serveRequests()
{
    for (;;) {
        std::unique_lock lock(m_mutex);
        // Wakes for work or for the end of serving; the end wins even with requests still queued.
        m_changed.wait(lock, [this] { return !m_serving || !m_waiting.empty(); });
        if (!m_serving) break;
        Request request = std::move(m_waiting.front());
        m_waiting.pop_front();
        // The lock is released before answering, so other handlers keep taking requests while this
        // one waits in onRequest.
        lock.unlock();
        answer(request);
    }
    // Stopping: what still waits is not answered.
    std::lock_guard lock(m_mutex);
    // The first handler to get here closes every remaining request; the others find the queue
    // empty.
    for (Request& r : m_waiting) ::close(r.fd);
    m_waiting.clear();
}

void MHttpServer::answer(Request& request)
{
    std::string responseBody, response;
    HttpFields responseHeaders;
    const HttpRequest& in = request.parts;
    int status = 200;
    onRequest(request.clientAddress, in.path, in.query, in.headers, in.body, status, responseHeaders, responseBody);
    responseHeaders["Connection"] = "close";  // whatever the handler said: every connection ends here
    buildHttpResponse(response, status, responseHeaders, responseBody);
    sendAll(request.fd, response);
    ::close(request.fd);
}

// A short answer the socket buffer takes at once; a peer that does not read it loses it.
void MHttpServer::replyErrorAndClose(int fd, int status, const char* msg, const HttpFields& headers)
{
    // msg goes into the body unescaped; every caller passes fixed text without quotes or
    // backslashes.
    std::string body = std::string("{\"code\":-1,\"msg\":\"") + msg + "\"}";
    std::string response;
    HttpFields all = headers;
    all.insert({{"Connection", "close"}, {"Content-Length", std::to_string(body.size())}, {"Content-Type", "text/plain"}});
    buildHttpResponse(response, status, all, body);
    (void)!::send(fd, response.data(), response.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

void MHttpServer::sendAll(int fd, const std::string& data) const
{
    size_t sent = 0;
    const long long deadline = nowMs() + m_deadlineMs;
    while (sent < data.size() && nowMs() < deadline) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        // Any error other than a full buffer or an interrupt abandons the answer; the caller then
        // closes the socket.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        // A full buffer waits up to 100 ms for room, then the deadline is checked again.
        pollfd p {fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}
