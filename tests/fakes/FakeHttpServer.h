#pragma once
// A loopback HTTP(S) peer for tests: scripted replies per path, per-path handler hooks,
// and a thread-safe record of every request it received.
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace fakes {

struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string rawQuery;                            // as sent, without the "?"
    std::multimap<std::string, std::string> params;  // decoded query parameters
    std::multimap<std::string, std::string, CaseLess> headers;
    std::string body;

    std::string param(const std::string& key) const;    // "" when absent
    std::string header(const std::string& name) const;  // case-insensitive, "" when absent
    size_t headerCount(const std::string& name) const;
    Json::Value json() const;  // the body parsed; null when it is not JSON
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::multimap<std::string, std::string> headers;
    std::chrono::milliseconds delay{0};  // wait before answering (ends early when the server stops)
    // When set, the reply announces the whole body's length but only this many bytes are sent
    // before the connection is dropped.
    std::optional<size_t> truncateTo;
    // With truncateTo: how long the connection is held after those bytes before it is dropped
    // (a body that stalls past the client's time-out).
    std::chrono::milliseconds stall{0};

    Reply& after(std::chrono::milliseconds d)
    {
        delay = d;
        return *this;
    }
    // Sends the status line, the headers and `bytes` of the body, then drops the connection,
    // after holding it for `hold`.
    Reply& cutAfter(size_t bytes, std::chrono::milliseconds hold = std::chrono::milliseconds(0))
    {
        truncateTo = bytes;
        stall = hold;
        return *this;
    }

    static Reply json(const Json::Value& value, int status = 200);
    static Reply text(const std::string& body, int status = 200, const std::string& contentType = "text/plain");
    // {"code":0,"msg":"ok","data":data}
    static Reply ok(const Json::Value& data = Json::Value(Json::objectValue));
    // The shapes of bad API replies.
    static Reply empty();                                    // 200 with no body
    static Reply notJson();                                  // 200 "ok"
    static Reply noCode();                                   // {"msg":"no code"}
    static Reply refused(int code, const std::string& msg);  // {"code":code,"msg":msg}
    static Reply nullData();                                 // {"code":0,"msg":"ok","data":null}
    static Reply htmlError();                                // 500 with an HTML page
    // Valid JSON of about bytes bytes, {"code":code,"msg":"wait","data":[[],[],...]}: a parser
    // builds some 50 bytes for each byte of it.
    static Reply wideJson(size_t bytes, int code = 201);
};

class FakeHttpServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    struct Tls {
        std::string certFile;  // PEM server certificate (chain)
        std::string keyFile;   // PEM private key
    };

    // Listens on 127.0.0.1 at a free port, serving on a thread of its own; HTTPS when tls is given.
    FakeHttpServer();
    explicit FakeHttpServer(const Tls& tls);
    // Listens on 127.0.0.1 at this port (0 picks a free one); throws when it cannot bind.
    explicit FakeHttpServer(int port);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return m_port; }
    std::string baseUrl() const;  // "http://127.0.0.1:port" (https for TLS), no trailing "/"

    // Replies for a path (any method): each request takes the next one, the last repeats.
    void script(const std::string& path, std::vector<Reply> replies);
    void reply(const std::string& path, Reply reply) { script(path, {std::move(reply)}); }
    // A handler for a path; it wins over a script for the same path.
    void handle(const std::string& path, Handler handler);
    // The handler installed for a path; empty when there is none. Lets a fake extend one.
    Handler handler(const std::string& path) const;
    // Answers paths with neither handler nor script (default: 404 "not found").
    void setFallback(Handler handler);
    // Takes the handlers of these paths off and waits until no call of a handler for one of them
    // is running: after it, nothing those handlers hold is touched again.
    void withdraw(const std::vector<std::string>& paths);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    size_t requestCount(const std::string& path) const;
    // Waits until at least n requests for the path arrived; false on time-out.
    bool waitForRequests(const std::string& path, size_t n, std::chrono::milliseconds timeout) const;
    void clearRequests();

    // Stops listening, ends pending delays and joins the server thread. Idempotent.
    void stop();

private:
    void start(int port = 0);
    void serve(const httplib::Request& req, httplib::Response& res);
    Reply replyFor(const RecordedRequest& request);
    bool sleepUnlessStopped(std::chrono::milliseconds d);

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    bool m_tls = false;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::string, std::vector<Reply>> m_scripts;
    std::map<std::string, size_t> m_scriptPos;
    std::map<std::string, Handler> m_handlers;
    std::map<std::string, size_t> m_running;  // handler calls in progress, by request path
    Handler m_fallback;
    std::vector<RecordedRequest> m_requests;
};

}  // namespace fakes
