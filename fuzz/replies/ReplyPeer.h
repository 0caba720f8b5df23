#pragma once
// The loopback peer of the reply targets: a fake HTTP server on 127.0.0.1 (a port the system picks)
// that answers each request with the reply the current input sets. The calls under test make
// their real requests, so they read the reply through every check and cap they have.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpServer.h"

class ReplyPeer {
public:
    // The answer to the n-th request since the input set it (from 0): status and body.
    using Answer = std::function<fakes::Reply(const fakes::RecordedRequest&, size_t n)>;

    static ReplyPeer& instance();

    std::string baseUrl() const { return m_server->baseUrl(); }
    int port() const { return m_server->port(); }
    // The body cut at its NUL bytes: the n-th request of a call answers with the n-th piece, the
    // last piece answers the rest (a body without NUL answers them all). So an input gives a list
    // and each entry's own reply apart. A piece answers 200 unless it opens with kStatusMark: the
    // byte after it picks a status (a 4xx, a 5xx, or a 200 whose body is cut off half-way).
    void answer(const std::string& body);

    static constexpr char kStatusMark = '\x01';  // never the first byte of JSON or XML text
    // The reply a piece stands for: its status, and the rest of it as the body.
    static fakes::Reply replyOf(const std::string& piece, const std::string& contentType = "application/json");
    void answer(Answer answer);

    // Requests answered since the input set its answer.
    size_t served();

    // The piece for the n-th request.
    static const std::string& piece(const std::vector<std::string>& pieces, size_t n);

private:
    ReplyPeer();
    fakes::Reply reply(const fakes::RecordedRequest& request);

    std::unique_ptr<fakes::FakeHttpServer> m_server;
    std::mutex m_mutex;
    Answer m_answer;
    size_t m_served = 0;
};
