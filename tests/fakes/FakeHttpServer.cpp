#include "FakeHttpServer.h"

#include <httplib.h>
#include <strings.h>

#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/JsonFields.h"

namespace fakes {

namespace {

Json::Value codeMsg(int code, const std::string& msg)
{
    Json::Value v;
    v["code"] = code;
    v["msg"] = msg;
    return v;
}

RecordedRequest record(const httplib::Request& req)
{
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    // The raw query keeps its original encoding and order, which the decoded params map does not.
    size_t q = req.target.find('?');
    if (q != std::string::npos) r.rawQuery = req.target.substr(q + 1);
    r.params.insert(req.params.begin(), req.params.end());
    r.headers.insert(req.headers.begin(), req.headers.end());
    r.body = req.body;
    return r;
}

// The content provider announces the full body length but writes at most keep bytes, starting at
// the offset asked for. Returning false then makes httplib drop the connection. Example: a
// 100-byte body with cutAfter(10) announces 100 bytes and sends 10. The body is held in a
// shared_ptr so that the provider can outlive this function.
void sendTruncated(const Reply& reply, httplib::Response& res)
{
    const size_t keep = std::min(*reply.truncateTo, reply.body.size());
    auto body = std::make_shared<std::string>(reply.body);
    res.set_content_provider(body->size(), reply.contentType,
                             [body, keep, stall = reply.stall](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset < keep) sink.write(body->data() + offset, keep - offset);
                                 if (stall.count() > 0) std::this_thread::sleep_for(stall);
                                 return false;  // drop the connection short of the announced length
                             });
}

}  // namespace

bool CaseLess::operator()(const std::string& a, const std::string& b) const
{
    // Header names are ordered without regard to case, so header() and headerCount() match
    // "content-type" to "Content-Type", and headerCount() counts repeats in any mix of cases.
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::string RecordedRequest::param(const std::string& key) const
{
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

std::string RecordedRequest::header(const std::string& name) const
{
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

size_t RecordedRequest::headerCount(const std::string& name) const
{
    return headers.count(name);
}

Json::Value RecordedRequest::json() const
{
    Json::Value v;
    jsonfields::parse(body, v);
    return v;
}

Reply Reply::json(const Json::Value& value, int status)
{
    Json::StreamWriterBuilder writer;
    // An empty indentation makes the writer produce compact JSON on a single line.
    writer["indentation"] = "";
    Reply r;
    r.status = status;
    r.body = Json::writeString(writer, value);
    return r;
}

Reply Reply::text(const std::string& body, int status, const std::string& contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

Reply Reply::ok(const Json::Value& data)
{
    Json::Value v = codeMsg(0, "ok");
    v["data"] = data;
    return json(v);
}

Reply Reply::empty()
{
    return text("", 200, "application/json");
}
Reply Reply::notJson()
{
    return text("ok");
}

Reply Reply::noCode()
{
    Json::Value v;
    v["msg"] = "no code";
    return json(v);
}

Reply Reply::refused(int code, const std::string& msg)
{
    return json(codeMsg(code, msg));
}

Reply Reply::nullData()
{
    Json::Value v = codeMsg(0, "ok");
    v["data"] = Json::Value();
    return json(v);
}

Reply Reply::wideJson(size_t bytes, int code)
{
    std::string body = R"({"code":)" + std::to_string(code) + R"(,"msg":"wait","data":[)";
    body.reserve(bytes + 8);
    while (body.size() + 5 < bytes) body += "[],";
    body += "[]]}";
    return text(body, 200, "application/json");
}

Reply Reply::htmlError()
{
    return text(
        "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head><body><h1>Internal "
        "Server Error</h1><p>The server could not complete the request.</p></body></html>\n",
        500, "text/html");
}

FakeHttpServer::FakeHttpServer() : m_server(std::make_unique<httplib::Server>())
{
    start();
}

FakeHttpServer::FakeHttpServer(const Tls& tls)
    : m_server(std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str())), m_tls(true)
{
    // Throws when the certificate or key cannot be loaded, before any thread is started.
    if (!m_server->is_valid()) throw std::runtime_error("fake TLS server: cannot load " + tls.certFile);
    start();
}

FakeHttpServer::FakeHttpServer(int port) : m_server(std::make_unique<httplib::Server>())
{
    start(port);
}

FakeHttpServer::~FakeHttpServer()
{
    stop();
}

void FakeHttpServer::start(int port)
{
    m_server->set_tcp_nodelay(true);
    // A client on a loaded machine may take seconds between connecting (or its TLS handshake)
    // and its request; an idle kept-alive connection still lets stop() go within this time.
    m_server->set_keep_alive_timeout(10);
    m_server->set_read_timeout(60);
    m_server->set_write_timeout(60);
    auto h = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    // A catch-all regex for each method sends every request to serve(), which does its own
    // routing.
    m_server->Get(".*", h).Post(".*", h).Put(".*", h).Patch(".*", h).Delete(".*", h).Options(".*", h);
    if (port == 0)
        m_port = m_server->bind_to_any_port("127.0.0.1");
    else
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    // A failed bind shows up as -1, from httplib with port 0 or from the ternary above with an
    // explicit port.
    if (m_port <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1:" + std::to_string(port));
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so do not hand out a server before that.
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeHttpServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the lock before notifying, so a delayed reply checking its
        // predicate cannot miss the stop. After this, any delay ends at once.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server->stop();
    // The join is guarded by joinable(), so a second stop(), including the one in the destructor,
    // does nothing more.
    if (m_thread.joinable()) m_thread.join();
}

std::string FakeHttpServer::baseUrl() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

void FakeHttpServer::script(const std::string& path, std::vector<Reply> replies)
{
    std::lock_guard lock(m_mutex);
    m_scripts[path] = std::move(replies);
    // Replacing a script also resets its position, so the new replies start from the first.
    m_scriptPos[path] = 0;
}

void FakeHttpServer::handle(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handlers[path] = std::move(handler);
}

FakeHttpServer::Handler FakeHttpServer::handler(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    auto h = m_handlers.find(path);
    return h != m_handlers.end() ? h->second : Handler();
}

void FakeHttpServer::setFallback(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(handler);
}

Reply FakeHttpServer::replyFor(const RecordedRequest& request)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        auto h = m_handlers.find(request.path);
        auto s = m_scripts.find(request.path);
        if (h != m_handlers.end()) {
            handler = h->second;
        } else if (s != m_scripts.end() && !s->second.empty()) {
            size_t& pos = m_scriptPos[request.path];
            // The index is clamped to the last reply. Example: with two replies, the third and
            // every later request get the second one. The position keeps counting past the end.
            Reply r = s->second[std::min(pos, s->second.size() - 1)];
            ++pos;
            return r;
        } else {
            handler = m_fallback;
        }
        // An empty script vector is treated like no script and falls through to the fallback.
        if (!handler) return Reply::text("not found", 404);
        // The call is counted before the lock is released, so a withdraw() that starts after this
        // point still waits for it. Fallback calls are counted under the request's path too.
        ++m_running[request.path];
    }
    // Handlers run unlocked so they may call back into the server (requests(), script()). The call
    // counts as running until its copy of the handler is gone too, thrown or not: withdraw() waits.
    struct Call {
        FakeHttpServer& server;
        const std::string& path;
        Handler handler;
        ~Call()
        {
            // The handler copy is destroyed before the count drops, so the state it captured is
            // released before withdraw() can return.
            handler = nullptr;
            {
                std::lock_guard lock(server.m_mutex);
                if (--server.m_running[path] == 0) server.m_running.erase(path);
            }
            server.m_changed.notify_all();
        }
    } call{*this, request.path, std::exchange(handler, nullptr)};
    return call.handler(request);
}

void FakeHttpServer::withdraw(const std::vector<std::string>& paths)
{
    std::unique_lock lock(m_mutex);
    for (const auto& path : paths) m_handlers.erase(path);
    // The wait releases the mutex while it waits. Calling withdraw() from inside a handler for one
    // of these paths waits forever, because that call stays counted.
    m_changed.wait(lock, [&] {
        for (const auto& path : paths)
            if (m_running.count(path)) return false;
        return true;
    });
}

bool FakeHttpServer::sleepUnlessStopped(std::chrono::milliseconds d)
{
    std::unique_lock lock(m_mutex);
    // Returns true when the full delay passed, and false as soon as stop() has been called,
    // immediately if it already had been.
    return !m_changed.wait_for(lock, d, [this] { return m_stopping; });
}

void FakeHttpServer::serve(const httplib::Request& req, httplib::Response& res)
{
    RecordedRequest request = record(req);
    {
        std::lock_guard lock(m_mutex);
        // Logged before a reply is chosen, so waitForRequests() sees a request even while its
        // handler or delay is still running.
        m_requests.push_back(request);
    }
    m_changed.notify_all();
    Reply reply = replyFor(request);
    // When the server stops during the delay, the response is left untouched.
    if (reply.delay.count() > 0 && !sleepUnlessStopped(reply.delay)) return;
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.truncateTo)
        sendTruncated(reply, res);
    else
        res.set_content(reply.body, reply.contentType.c_str());
}

std::vector<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> FakeHttpServer::requests(const std::string& path) const
{
    std::vector<RecordedRequest> out;
    // Copies the whole log under the lock, then filters it unlocked.
    for (auto& r : requests())
        if (r.path == path) out.push_back(std::move(r));
    return out;
}

size_t FakeHttpServer::requestCount(const std::string& path) const
{
    return requests(path).size();
}

bool FakeHttpServer::waitForRequests(const std::string& path, size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        size_t count = 0;
        // The predicate counts under the lock each time it wakes, so unrelated notifications just
        // cause a re-check.
        for (const auto& r : m_requests) count += r.path == path;
        return count >= n;
    });
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    // Clearing does not notify anyone, and a waiter whose count drops below n keeps waiting.
    m_requests.clear();
}

}  // namespace fakes
