#include "MHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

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
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, listenAddress.c_str(), &addr.sin_addr) != 1) {
        LOG_ERROR("http server: bad listen address %s", listenAddress.c_str());
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 5) != 0) {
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
    stopAndWait();
    if (m_listenFd >= 0) ::close(m_listenFd);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void MHttpServer::stop()
{
    MThread::stop();
    uint64_t one = 1;
    if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof one);
}

int MHttpServer::onRequest(const std::string&, const std::string&, const HttpFields&, const HttpFields&,
                           const std::string&, int&, HttpFields&, std::string&)
{
    return 0;
}

void MHttpServer::run()
{
    // Without a listening socket there is nothing to serve; never spin on a failing accept.
    if (m_listenFd < 0) return;
    // A wake-up left by an earlier stop (or a stop while idle) must not end this run at once;
    // a stop asked from here on has already changed the state the loop tests.
    uint64_t pending = 0;
    if (m_wakeFd >= 0) (void)!::read(m_wakeFd, &pending, sizeof pending);
    while (state() == kRunning) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents || state() != kRunning) break;
        if (!(fds[0].revents & POLLIN)) {
            msleep(100);  // an error on the listening socket must not turn into a busy loop
            continue;
        }
        sockaddr_in peer {};
        socklen_t len = sizeof peer;
        int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        char ip[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        serveConnection(fd, ip);
        ::close(fd);
    }
}

void MHttpServer::replyError(std::string& response, int status, const char* msg)
{
    std::string body = std::string("{\"code\":-1,\"msg\":\"") + msg + "\"}";
    buildHttpResponse(response, status,
                      {{"Content-Length", std::to_string(body.size())}, {"Content-Type", "text/plain"}}, body);
}

void MHttpServer::serveConnection(int fd, const std::string& clientAddress)
{
    std::string raw;
    std::string response;
    switch (readRequest(fd, raw)) {
    case ReadResult::Closed:
        return;
    case ReadResult::TooLarge:
        replyError(response, 413, "request too large");
        break;
    case ReadResult::BadRequest:
        replyError(response, 400, "bad request");
        break;
    case ReadResult::TimedOut:
        if (raw.empty()) return;
        replyError(response, 408, "request timeout");
        break;
    case ReadResult::Complete: {
        std::string path, body, responseBody;
        HttpFields query, headers, responseHeaders;
        parseHttpRequest(raw, path, query, headers, body);
        int status = 200;
        onRequest(clientAddress, path, query, headers, body, status, responseHeaders, responseBody);
        buildHttpResponse(response, status, responseHeaders, responseBody);
        break;
    }
    }
    sendAll(fd, response);
}

bool MHttpServer::waitReadable(int fd, long long deadline)
{
    while (state() == kRunning) {
        long long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || fds[1].revents) return false;
        return true;
    }
    return false;
}

// Reads up to the end of the headers, then Content-Length more bytes, within one deadline.
MHttpServer::ReadResult MHttpServer::readRequest(int fd, std::string& raw)
{
    const long long deadline = nowMs() + m_deadlineMs;
    size_t wanted = 0;  // total size once the headers are known
    char buf[65536];
    for (;;) {
        if (wanted == 0) {
            size_t headEnd = raw.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                std::string path, body;
                HttpFields query, headers;
                parseHttpRequest(raw, path, query, headers, body);
                long long length = contentLengthOf(headers);
                if (length == kContentLengthInvalid) return ReadResult::BadRequest;
                // Without a length the request is what has arrived; nothing of it is dropped.
                if (length == kContentLengthAbsent) length = static_cast<long long>(raw.size() - headEnd - 4);
                if (static_cast<unsigned long long>(length) > kMaxRequestBytes) return ReadResult::TooLarge;
                wanted = headEnd + 4 + static_cast<size_t>(length);
                if (wanted > kMaxRequestBytes + 65536) return ReadResult::TooLarge;
            } else if (raw.size() > kMaxRequestBytes) {
                return ReadResult::TooLarge;
            }
        }
        if (wanted != 0 && raw.size() >= wanted) {
            raw.resize(wanted);
            return ReadResult::Complete;
        }
        if (!waitReadable(fd, deadline)) return ReadResult::TimedOut;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return raw.empty() || n < 0 ? ReadResult::Closed : ReadResult::BadRequest;
        raw.append(buf, static_cast<size_t>(n));
    }
}

void MHttpServer::sendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    const long long deadline = nowMs() + m_deadlineMs;
    while (sent < data.size() && nowMs() < deadline) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        pollfd p {fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}
