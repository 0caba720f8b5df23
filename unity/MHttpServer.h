#pragma once
// A small HTTP/1.1 server on a thread of its own, one request per connection (every answer says
// "Connection: close"); the subclass answers in onRequest. Connections are read side by side, each within its own deadline, so a
// slow or idle client holds nobody else; whole requests are answered by a bounded set of handler
// threads, so a handler that waits (a print job) does not hold the others either.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpMessage.h"
#include "MThread.h"

class MHttpServer : public MThread {
public:
    static constexpr size_t kMaxRequestBytes = 2097152;  // the default limit of a body
    static constexpr int kDefaultDeadlineMs = 5000;
    static constexpr size_t kMaxConnections = 64;  // being read at once; a new one pushes out an idle one
    static constexpr size_t kHandlerThreads = 16;
    static constexpr size_t kMaxWaiting = 64;  // whole requests waiting for a handler

    // Binds and listens at once; port 0 picks a free port (see port()).
    explicit MHttpServer(const std::string& listenAddress = "127.0.0.1", int port = 19878);
    ~MHttpServer() override;

    bool listening() const { return m_listenFd >= 0; }
    int port() const { return m_port; }
    // How long one connection may take to deliver its request, and to take its answer.
    void setRequestDeadline(int ms) { m_deadlineMs = ms; }
    // A request whose body is larger is refused (413) as soon as its head announces it, unread.
    void setMaxBodyBytes(size_t bytes) { m_maxBodyBytes = bytes; }

    void stop() override;

protected:
    void run() override;
    // Called on the handler threads, several at a time.
    virtual int onRequest(const std::string& clientAddress, const std::string& path, const HttpFields& query,
                          const HttpFields& headers, const std::string& body, int& status,
                          HttpFields& responseHeaders, std::string& responseBody);
    // A request refused before it reached onRequest (status 400, 405, 411, 413, 431 or 501, and
    // why), called on the server's own thread; the base does nothing. Anyone can send these at no
    // cost.
    virtual void onRefused(const std::string& clientAddress, int status, const char* why);
    // The methods a path is served for, as an Allow header lists them ("POST", "GET, POST"); a
    // request with another is refused with 405 as soon as its head has come, its body unread.
    // "" (the base): every method the server reads. Called on the server's own thread.
    virtual std::string allowedMethods(const std::string& path) const;

private:
    struct Connection;
    struct Request {
        int fd;
        std::string clientAddress;
        HttpRequest parts;
    };

    void acceptConnections(std::vector<Connection>& connections);
    static std::vector<Connection>::iterator evictionVictim(std::vector<Connection>& connections);
    // Reads what the connection has; false when it is done with (answered, handed on or closed).
    bool readFrom(Connection& connection);
    // A head with a method its path is not served for: refused; false when there is none (yet).
    bool refusedMethod(Connection& connection);
    void refuse(Connection& connection, int status, const char* why, const HttpFields& headers = {});
    void handOn(Request request);
    void serveRequests();
    void answer(Request& request);
    void sendAll(int fd, const std::string& data) const;
    static void replyErrorAndClose(int fd, int status, const char* msg, const HttpFields& headers = {});

    int m_listenFd = -1;
    int m_wakeFd = -1;  // eventfd: stop() wakes a blocked poll
    int m_port = 0;
    std::atomic<int> m_deadlineMs{kDefaultDeadlineMs};
    std::atomic<size_t> m_maxBodyBytes{kMaxRequestBytes};

    std::mutex m_mutex;  // the waiting requests
    std::condition_variable m_changed;
    std::deque<Request> m_waiting;
    bool m_serving = false;
};
