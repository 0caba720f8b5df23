#pragma once
// The loopback peer of the reply targets: a fake HTTP server on 127.0.0.1 (a port of 24000-24099)
// that answers every request with the reply the current input sets. The calls under test make
// their real requests, so they read the reply through every check and cap they have.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "FakeHttpServer.h"

class ReplyPeer {
public:
    // The answer to one request: status and body.
    using Answer = std::function<fakes::Reply(const fakes::RecordedRequest&)>;

    static ReplyPeer& instance();

    std::string baseUrl() const { return m_server->baseUrl(); }
    int port() const { return m_server->port(); }
    // Every request answers 200 with this body until the next call.
    void answer(std::string body);
    void answer(Answer answer);

private:
    ReplyPeer();
    fakes::Reply reply(const fakes::RecordedRequest& request);

    std::unique_ptr<fakes::FakeHttpServer> m_server;
    std::mutex m_mutex;
    Answer m_answer;
};
