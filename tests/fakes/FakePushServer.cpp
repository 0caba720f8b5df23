/*
 * A websocket server on loopback built on blocking sockets and threads. acceptLoop polls the
 * listening socket and starts one serve thread per connection. That thread does the upgrade
 * handshake and sends "init", then reads frames and hands each complete text message to onText.
 * Client objects are shared by their serve thread, flood threads and the push methods. m_mutex
 * guards the client list, the threads and the recorded connections, logins and messages, while
 * each Client's writeMutex keeps frames on one socket whole. Test switches are atomics the threads
 * read as they run.
 */
#include "FakePushServer.h"

#include <json/json.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <poll.h>
#include <stdexcept>

#include "LoopbackListener.h"
#include "httpapi.h"
#include "platform/JsonFields.h"

namespace fakes {

namespace {

// Cap on one frame's payload and on a message joined from fragments; serve drops the connection
// past it.
constexpr size_t kMaxFrame = 1 << 20;
// Most bytes of request head read before the handshake goes on.
constexpr size_t kMaxHandshake = 16 * 1024;
// The fixed GUID the websocket handshake appends to the client's key.
const char* const kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Loops because recv may return fewer bytes than asked; false on close or error, leaving out
// partly filled.
bool readExact(int fd, void* out, size_t n)
{
    auto* p = static_cast<char*>(out);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// How many of the bytes the peer took before the connection failed.
size_t sendAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) break;
        done += static_cast<size_t>(sent);
    }
    return done;
}

bool writeAll(int fd, const std::string& bytes)
{
    return sendAll(fd, bytes) == bytes.size();
}

// Base64 of the SHA-1 of key plus GUID. SHA-1 gives 20 bytes, so the buffer is 4*((20+2)/3)+1 =
// 29; EVP_EncodeBlock writes 28 characters and a terminator, and resize keeps the 28.
std::string acceptKey(const std::string& key)
{
    const std::string text = key + kGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
    std::string out(4 * ((len + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(len))));
    return out;
}

// Finds the name in a lowercased copy but cuts the value from the original head, so the key keeps
// its case; name must be given in lower case. Requiring "\r\n" before it skips the request line.
// The value starts after the CRLF, the name and the colon, past any spaces.
std::string headerValue(const std::string& head, const std::string& name)
{
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    size_t start = at + name.size() + 3;
    const size_t end = head.find("\r\n", start);
    while (start < end && head[start] == ' ') ++start;
    return head.substr(start, end - start);
}

// A server frame: final, unmasked.
std::string frame(unsigned char opcode, const std::string& payload)
{
    std::string out(1, static_cast<char>(0x80 | opcode));
    const size_t n = payload.size();
    // Length forms: below 126 in the second byte; up to 65535 as 126 plus two big-endian bytes;
    // else 127 plus eight. A 300-byte payload gives 0x7E 0x01 0x2C.
    if (n < 126) {
        out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    return out + payload;
}

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

// One connection. fd becomes -1 once serve has closed it and is only changed under writeMutex, so
// send's check and write see the same socket. upgraded, loggedIn and userId are written under the
// server's m_mutex.
struct FakePushServer::Client {
    int fd = -1;
    std::mutex writeMutex;
    std::string clientId;
    std::string userId;
    bool upgraded = false;
    bool loggedIn = false;

    // Writes one whole frame under writeMutex so frames from serve, flood threads and pushes never
    // interleave; false once closed or when the write fails.
    bool send(const std::string& text, unsigned char opcode = 0x1)
    {
        std::lock_guard<std::mutex> lock(writeMutex);
        return fd >= 0 && writeAll(fd, frame(opcode, text));
    }
};

FakePushServer::FakePushServer(std::string signKey, int port) : m_signKey(std::move(signKey))
{
    // m_port receives the port actually bound, which differs from port when port is 0.
    m_listen = listenOn("127.0.0.1", port, m_port);
    if (m_listen < 0) throw std::runtime_error("push server: cannot listen on port " + std::to_string(port));
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FakePushServer::~FakePushServer()
{
    stop();
}

std::string FakePushServer::url() const
{
    return "ws://127.0.0.1:" + std::to_string(m_port) + "/wss";
}

// The sign is an MD5 over these exact bytes, so field order and formatting are fixed by hand here
// rather than left to a JSON writer.
std::string FakePushServer::loginText(const std::string& clientId, const std::string& userId, const std::string& last,
                                      const char* lastKey)
{
    return "{\"type\":\"login\",\"client_id\":\"" + escaped(clientId) + "\",\"user_id\":\"" + escaped(userId) +
           "\",\"only\":\"winpc\",\"" + lastKey + "\":\"" + escaped(last) + "\"}";
}

void FakePushServer::refuseLogins(bool refuse)
{
    m_refuseLogins = refuse;
}

void FakePushServer::rejectConnections(bool reject)
{
    m_rejectConnections = reject;
}

// The 100 ms poll lets m_stopping be noticed promptly. Every accepted connection is time-stamped,
// rejected ones included, and a rejected one is closed before any handshake. Others get the next
// "sim-client-<n>" id and their own serve thread, stored under m_mutex for stop to join.
void FakePushServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connectionTimes.push_back(std::chrono::steady_clock::now());
        if (m_rejectConnections) {
            ::close(fd);
                continue;
        }
        auto client = std::make_shared<Client>();
        client->fd = fd;
        client->clientId = "sim-client-" + std::to_string(m_nextClient++);
        m_clients.push_back(client);
        m_threads.emplace_back([this, client] { serve(client); });
    }
}

// Reads the head one byte at a time so no frame bytes past the blank line are consumed, stopping
// at the blank line or kMaxHandshake bytes. True only once the 101 reply is fully written.
bool FakePushServer::handshake(Client& client)
{
    std::string head;
    char c = 0;
    while (head.size() < kMaxHandshake && head.find("\r\n\r\n") == std::string::npos) {
        if (!readExact(client.fd, &c, 1)) return false;
        head += c;
    }
    if (m_endlessHandshake) {
        sendEndlessHead(client);
        return false;
    }
    const std::string key = headerValue(head, "sec-websocket-key");
    // Without a key the request gets 400 and the connection is closed.
    if (key.empty()) {
        writeAll(client.fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return false;
    }
    return writeAll(client.fd, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: " + acceptKey(key) + "\r\n\r\n");
}

// After the handshake it marks the client upgraded and sends init. It then starts at most one
// hostile mode, the burst checked first. An Unread flood runs in this thread, so nothing is read
// until it ends; a WhileReading flood gets its own thread while this one reads.
void FakePushServer::serve(std::shared_ptr<Client> client)
{
    if (handshake(*client)) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            client->upgraded = true;
        }
        Json::Value init;
        init["type"] = "init";
        init["data"]["client_id"] = client->clientId;
        client->send(compact(init));
        if (m_burstBytes > 0) {
            sendPingBurst(*client);
        } else if (m_pingFlood == PingFlood::Unread) {
            sendPingsWhileFlooding(*client);
        } else if (m_pingFlood == PingFlood::WhileReading) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // stop() takes the threads to join under this lock once it has set m_stopping.
            if (!m_stopping) m_threads.emplace_back([this, client] { sendPingsWhileFlooding(*client); });
        }
        std::string message;
        for (;;) {
            unsigned char head[2];
            // First byte holds FIN and opcode, second the mask bit and a 7-bit length; 126 or 127
            // means a 2- or 8-byte big-endian length follows.
            if (!readExact(client->fd, head, 2)) break;
            const unsigned char opcode = head[0] & 0x0F;
            uint64_t n = head[1] & 0x7F;
            if (n >= 126) {
                unsigned char ext[8];
                const size_t width = n == 126 ? 2 : 8;
                if (!readExact(client->fd, ext, width)) break;
                n = 0;
                for (size_t i = 0; i < width; ++i) n = (n << 8) | ext[i];
            }
            unsigned char mask[4] = {0, 0, 0, 0};
            if ((head[1] & 0x80) && !readExact(client->fd, mask, 4)) break;
            // Checked before allocating, so a huge declared length never reaches the string; also
            // caps fragments summed into message.
            if (n > kMaxFrame || message.size() + n > kMaxFrame) break;
            std::string payload(n, '\0');
            if (!readExact(client->fd, payload.data(), n)) break;
            // Unmasks in place; an unmasked frame keeps the zero mask, which XOR leaves unchanged.
            for (size_t i = 0; i < n; ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
            // A close frame is answered with its first two payload bytes, the status code if
            // present, and the loop ends.
            if (opcode == 0x8) {
                client->send(payload.substr(0, 2), 0x8);
                break;
            }
            // A ping gets a pong with the same payload; this and every non-text control or binary
            // frame is then skipped.
            if (opcode == 0x9) client->send(payload, 0xA);
            if (opcode != 0x1 && opcode != 0x0) continue;
            message += payload;
            // Continuation frames (opcode 0) append to message; it is handed on only at a frame
            // with FIN set.
            if (!(head[0] & 0x80)) continue;
            onText(*client, message);
            message.clear();
        }
    }
    // On every exit the client leaves m_clients first, then its fd is closed under writeMutex, so
    // a concurrent send never writes to a closed or reused descriptor. Locks are taken m_mutex
    // then writeMutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
    std::lock_guard<std::mutex> writing(client->writeMutex);
    ::close(client->fd);
    client->fd = -1;
}

void FakePushServer::floodPings(PingFlood mode)
{
    m_pingFlood = mode;
}

void FakePushServer::burstPings(size_t bytes, size_t payloadBytes)
{
    // Capped at 125 so each ping fits the one-byte length form.
    m_burstPayload = std::min<size_t>(payloadBytes, 125);
    m_burstBytes = bytes;
}

void FakePushServer::endlessHandshake(bool endless)
{
    m_endlessHandshake = endless;
}

// Keeps the largest count any single connection reported.
void FakePushServer::noteTaken(size_t& most, size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    most = std::max(most, bytes);
}

size_t FakePushServer::mostPingBytesTaken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mostPingBytes;
}

size_t FakePushServer::mostHandshakeBytesTaken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mostHandshakeBytes;
}

// Builds 8192 empty pings once (2 bytes each, 16384 bytes) and writes them repeatedly until the
// mode is Off, stop begins or a write fails. taken counts fully written blocks only.
void FakePushServer::sendPingsWhileFlooding(Client& client)
{
    std::string pings;
    for (int i = 0; i < 8192; ++i) pings += frame(0x9, "");
    size_t taken = 0;
    while (m_pingFlood != PingFlood::Off && !m_stopping) {
        std::lock_guard<std::mutex> lock(client.writeMutex);
        if (client.fd < 0 || !writeAll(client.fd, pings)) break;
        taken += pings.size();
    }
    noteTaken(m_mostPingBytes, taken);
}

// The ping is repeated to at least 64 KiB, then that block until burst reaches m_burstBytes, so
// the size rounds up to whole blocks. Empty pings make a 65536-byte block, and 100000 bytes sends
// 131072.
void FakePushServer::sendPingBurst(Client& client)
{
    const std::string ping = frame(0x9, std::string(m_burstPayload, 'p'));
    std::string block;
    while (block.size() < 64 * 1024) block += ping;
    std::string burst;
    burst.reserve(m_burstBytes + block.size());
    while (burst.size() < m_burstBytes) burst += block;
    size_t taken = 0;
    {
        // writeMutex stays held through the blocking write, so nothing else reaches this socket
        // until the burst is taken or fails.
        std::lock_guard<std::mutex> lock(client.writeMutex);
        if (client.fd >= 0) taken = sendAll(client.fd, burst);
    }
    noteTaken(m_mostPingBytes, taken);
}

// Writes a status line and an open header, then 64 KiB of padding per write with no line end until
// switched off, stopping or a write fails; taken counts padding only.
void FakePushServer::sendEndlessHead(Client& client)
{
    size_t taken = 0;
    if (writeAll(client.fd, "HTTP/1.1 101 Switching Protocols\r\nX-Pad: ")) {
        const std::string pad(64 * 1024, 'a');
        while (m_endlessHandshake && !m_stopping && writeAll(client.fd, pad)) taken += pad.size();
    }
    noteTaken(m_mostHandshakeBytes, taken);
}

// Every text message is recorded before parsing, so malformed ones show in messages() too;
// non-objects and types other than ping and login get no answer.
void FakePushServer::onText(Client& client, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(text);
    }
    Json::Value message;
    if (!jsonfields::parseObject(text, message)) return;
    const std::string type = jsonfields::text(message, "type");
    if (type == "ping") {
        client.send("{\"type\":\"pong\"}");
        return;
    }
    if (type != "login") return;
    PushLogin login{jsonfields::text(message, "client_id"), jsonfields::text(message, "user_id"),
                    jsonfields::text(message, "sign"), false};
    const std::string expected = md5HexOf(loginText(login.clientId, login.userId, m_signKey, "key"), "");
    // Valid only when client_id is the one this connection got in init and the sign matches.
    login.valid = login.clientId == client.clientId && login.sign == expected;
    Json::Value reply;
    reply["type"] = "login";
    // A refusal answers kRefused whatever the sign and leaves the client not logged in; the login
    // is still recorded with its validity.
    if (m_refuseLogins) {
        reply["return_code"] = std::to_string(kRefused);
        reply["message"] = "您的账号已在其他设备登录";
    } else {
        reply["return_code"] = login.valid ? "0" : "10001";
        reply["message"] = login.valid ? "登录成功" : "签名错误";
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        client.loggedIn = login.valid && !m_refuseLogins;
        client.userId = login.userId;
        m_logins.push_back(login);
    }
    client.send(compact(reply));
    // After the refusal is written the socket is shut down, which ends serve's blocking read so it
    // cleans up.
    if (m_refuseLogins) {
        std::lock_guard<std::mutex> writing(client.writeMutex);
        ::shutdown(client.fd, SHUT_RDWR);
    }
}

// Targets are copied under m_mutex and written outside it, so a slow socket does not hold the
// server's lock. An empty userId takes every logged-in client; the count is of sends that fully
// succeeded.
size_t FakePushServer::pushConvert(const std::string& documentId, const std::string& status, const std::string& userId)
{
    Json::Value push;
    push["type"] = "pdf_convert";
    push["data"]["user_document_id"] = documentId;
    push["data"]["status"] = status;
    const std::string text = compact(push);
    std::vector<std::shared_ptr<Client>> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& c : m_clients)
            if (c->loggedIn && (userId.empty() || c->userId == userId)) targets.push_back(c);
    }
    size_t sent = 0;
    for (const auto& c : targets) sent += c->send(text) ? 1 : 0;
    return sent;
}

// Goes to every upgraded connection, logged in or not.
size_t FakePushServer::sendRaw(const std::string& text)
{
    std::vector<std::shared_ptr<Client>> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& c : m_clients)
            if (c->upgraded) targets.push_back(c);
    }
    size_t sent = 0;
    for (const auto& c : targets) sent += c->send(text) ? 1 : 0;
    return sent;
}

void FakePushServer::dropAll()
{
    // A client leaves m_clients under this lock before its socket is closed, so the descriptor is
    // still its own; the write lock is not taken, as a burst may hold it for as long as it blocks.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& c : m_clients) ::shutdown(c->fd, SHUT_RDWR);
}

std::vector<std::chrono::steady_clock::time_point> FakePushServer::connectionTimes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectionTimes;
}

// Counts every accepted connection, rejected and closed ones included.
size_t FakePushServer::connections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectionTimes.size();
}

std::vector<PushLogin> FakePushServer::logins() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logins;
}

std::vector<std::string> FakePushServer::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

size_t FakePushServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->upgraded; }));
}

// The predicate is checked before each deadline test, so a zero timeout still checks once; polls
// every 10 ms.
bool FakePushServer::waitFor(const std::function<bool(const FakePushServer&)>& done, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(*this)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// exchange lets only the first call proceed. The accept thread is joined first so no new serve
// thread appears, and shutdown wakes serve threads blocked in recv. The threads are swapped out
// under the lock and joined without it, because serve's cleanup needs m_mutex.
void FakePushServer::stop()
{
    if (m_stopping.exchange(true)) return;
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& c : m_clients) ::shutdown(c->fd, SHUT_RDWR);
        threads.swap(m_threads);
    }
    for (auto& t : threads) t.join();
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
}

}  // namespace fakes
