// The local server's socket loop, on a real loopback connection: the input's first byte picks the
// size of the writes (1 to 64 bytes, or all at once), the rest is what the peer sends before it
// closes its side. Whatever it sent, the connection closes in time with at most one answer, a
// status line first: pipelined or smuggled requests never get a second one. A peer that sent
// something but line ends gets that answer, unless its connection was reset.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Alarm.h"
#include "MHttpServer.h"

namespace {

// Answers every whole request the loop hands on with a body no status line can be read in;
// "/produce" takes POST only, as the production server's does.
class Server : public MHttpServer {
public:
    Server() : MHttpServer("127.0.0.1", 0) {}
    ~Server() override { stopAndWait(); }

protected:
    std::string allowedMethods(const std::string& path) const override
    {
        return path == "/produce" ? "POST" : std::string();
    }
    int onRequest(const std::string&, const std::string&, const HttpFields&, const HttpFields&, const std::string&,
                  int& status, HttpFields&, std::string& body) override
    {
        status = 200;
        body = "ok";
        return 0;
    }
};

Server& server()
{
    static Server* s = [] {
        auto* s = new Server;
        if (!s->listening()) std::abort();
        s->setRequestDeadline(1000);
        fuzzsupport::withoutAlarm([&] { s->start(); });
        return s;
    }();
    return *s;
}

int connectToServer()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(server().port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::abort();
    // Well past the loop's own deadline: no answer by then is a hang.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// Sends in pieces; false when the server closed first (it answered before the end).
bool sendInPieces(int fd, const std::string& sent, size_t piece)
{
    for (size_t at = 0; at < sent.size(); at += piece)
        if (::send(fd, sent.data() + at, std::min(piece, sent.size() - at), MSG_NOSIGNAL) < 0) return false;
    return true;
}

struct Answer {
    std::string bytes;  // what the server sent until it closed
    bool reset = false;     // the close came as a reset (the server closed on bytes it did not read)
    bool timedOut = false;  // it neither answered in full nor closed
};

Answer answerOf(int fd)
{
    Answer got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) return got;
        if (n < 0) {
            got.timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
            got.reset = !got.timedOut;
            return got;
        }
        got.bytes.append(buf, static_cast<size_t>(n));
    }
}

size_t statusLines(const std::string& answer)
{
    size_t count = 0;
    for (size_t at = answer.find("HTTP/1."); at != std::string::npos; at = answer.find("HTTP/1.", at + 1)) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    fuzzsupport::alarmToFuzzingThread();
    server();
    const std::string sent(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t piece = data[0] < 64 ? 1 + data[0] : sent.size() + 1;
    const int fd = connectToServer();
    const bool whole = sendInPieces(fd, sent, piece);
    ::shutdown(fd, SHUT_WR);
    const Answer answer = answerOf(fd);
    ::close(fd);
    if (answer.timedOut) std::abort();
    if (answer.bytes.empty()) {
        // Only a peer that sent nothing goes without a word (empty lines before a request line are
        // skipped, so line ends alone are nothing), or one whose connection was reset: a refusal
        // sent while it was still sending can be lost to the reset its further bytes draw.
        const bool nothing = sent.find_first_not_of("\r\n") == std::string::npos;
        if (!nothing && whole && !answer.reset) std::abort();
        return 0;
    }
    if (answer.bytes.compare(0, 9, "HTTP/1.1 ") != 0 || statusLines(answer.bytes) != 1) std::abort();
    return 0;
}
