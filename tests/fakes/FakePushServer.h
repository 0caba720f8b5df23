#pragma once
// The service's push websocket on loopback: greets each connection with "init" and a client id,
// checks the signed login (the MD5 of the login text carrying the shared key in place of the
// sign), answers pings, and pushes conversion results on demand. It can refuse logins (18001),
// drop every connection, or close connections before the handshake. As a hostile peer it can
// flood each connection with pings (reading the pongs or not) or answer the upgrade with a head
// that never ends. Plain sockets and threads,
// so it runs inside qvr-sim without an event loop.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

struct PushLogin {
    std::string clientId, userId, sign;
    bool valid = false;  // the sign matched
};

class FakePushServer {
public:
    static constexpr int kRefused = 18001;

    // Listens on 127.0.0.1 at port (0 picks a free one); throws when it cannot bind.
    explicit FakePushServer(std::string signKey, int port = 0);
    ~FakePushServer();
    FakePushServer(const FakePushServer&) = delete;
    FakePushServer& operator=(const FakePushServer&) = delete;

    int port() const { return m_port; }
    std::string url() const;  // "ws://127.0.0.1:port/wss"

    // The signed login text as the service computes it, values JSON-escaped.
    static std::string loginText(const std::string& clientId, const std::string& userId, const std::string& last,
                                 const char* lastKey);

    // Logins are answered with 18001 and the connection is then closed.
    void refuseLogins(bool refuse);
    // Connections are closed before the handshake.
    void rejectConnections(bool reject);
    enum class PingFlood { Off, Unread, WhileReading };
    // Every connection past "init" is sent empty pings as fast as the socket takes them until
    // this is Off again; Unread stops reading the connection meanwhile, so its pongs pile up.
    void floodPings(PingFlood mode);
    // Every connection past "init" is sent this many bytes of pings (each carrying payloadBytes,
    // at most 125) in one write, and is not read until the write is done; 0 sends none.
    void burstPings(size_t bytes, size_t payloadBytes = 0);
    // The upgrade is answered with a header line that never ends.
    void endlessHandshake(bool endless);
    // Of the floods and bursts so far: the most bytes one connection took.
    size_t mostPingBytesTaken() const;
    size_t mostHandshakeBytesTaken() const;
    // Sends {"type":"pdf_convert","data":{"user_document_id":id,"status":status}} to every
    // connection whose login was accepted (to those of userId only, when it is given); gives how
    // many got it. status is the service's: "5" converted, "4" failed.
    size_t pushConvert(const std::string& documentId, const std::string& status, const std::string& userId = "");
    // Sends a text frame as it stands to every connection past the handshake.
    size_t sendRaw(const std::string& text);
    // Drops every connection without a closing handshake.
    void dropAll();

    // TCP connections accepted so far (also rejected ones), with their times.
    std::vector<std::chrono::steady_clock::time_point> connectionTimes() const;
    size_t connections() const;
    std::vector<PushLogin> logins() const;
    std::vector<std::string> messages() const;  // text frames received, in order
    size_t openConnections() const;
    // Waits until the predicate on this server holds; false on time-out.
    bool waitFor(const std::function<bool(const FakePushServer&)>& done, std::chrono::milliseconds timeout) const;

    // Stops listening, closes every connection and joins the threads. Idempotent.
    void stop();

private:
    struct Client;
    void acceptLoop();
    void serve(std::shared_ptr<Client> client);
    bool handshake(Client& client);
    void onText(Client& client, const std::string& text);
    void sendPingsWhileFlooding(Client& client);
    void sendPingBurst(Client& client);
    void sendEndlessHead(Client& client);
    void noteTaken(size_t& most, size_t bytes);

    std::string m_signKey;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_refuseLogins{false};
    std::atomic<bool> m_rejectConnections{false};
    std::atomic<PingFlood> m_pingFlood{PingFlood::Off};
    std::atomic<bool> m_endlessHandshake{false};
    std::atomic<size_t> m_burstBytes{0};
    std::atomic<size_t> m_burstPayload{0};
    size_t m_mostPingBytes = 0;
    size_t m_mostHandshakeBytes = 0;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Client>> m_clients;
    std::vector<std::thread> m_threads;
    std::vector<std::chrono::steady_clock::time_point> m_connectionTimes;
    std::vector<PushLogin> m_logins;
    std::vector<std::string> m_messages;
    unsigned m_nextClient = 1;
};

}  // namespace fakes
