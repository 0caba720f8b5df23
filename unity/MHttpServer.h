#pragma once
// A minimal HTTP/1.1 server on a thread of its own: one connection at a time, one request per
// connection, the subclass answers in onRequest.
#include <string>

#include "HttpMessage.h"
#include "MThread.h"

class MHttpServer : public MThread {
public:
    static constexpr size_t kMaxRequestBytes = 2097152;
    static constexpr int kDefaultDeadlineMs = 5000;

    // Binds and listens at once (backlog 5); port 0 picks a free port (see port()).
    explicit MHttpServer(const std::string& listenAddress = "127.0.0.1", int port = 19878);
    ~MHttpServer() override;

    bool listening() const { return m_listenFd >= 0; }
    int port() const { return m_port; }
    // How long one connection may take to deliver its request; an idle client holds nobody longer.
    void setRequestDeadline(int ms) { m_deadlineMs = ms; }

    void stop() override;

protected:
    void run() override;
    virtual int onRequest(const std::string& clientAddress, const std::string& path, const HttpFields& query,
                          const HttpFields& headers, const std::string& body, int& status,
                          HttpFields& responseHeaders, std::string& responseBody);

private:
    enum class ReadResult { Complete, TooLarge, BadRequest, TimedOut, Closed };
    void serveConnection(int fd, const std::string& clientAddress);
    ReadResult readRequest(int fd, std::string& raw);
    bool waitReadable(int fd, long long deadlineMs);
    void sendAll(int fd, const std::string& data);
    static void replyError(std::string& response, int status, const char* msg);

    int m_listenFd = -1;
    int m_wakeFd = -1;  // eventfd: stop() wakes a blocked poll
    int m_port = 0;
    int m_deadlineMs = kDefaultDeadlineMs;
};
