/*
 * Runs an httplib server on a background thread that answers GET requests under the cgi-bin
 * prefix. Each request is parsed into a Call, its signature is checked, and it is recorded under
 * m_mutex with waiters woken. It is then delayed if scripted and answered from the result,
 * raw-reply and printer-info tables. The setters and queries share m_mutex with the handler
 * thread, and waitForCalls blocks on m_changed, which the handler signals after each call it
 * records.
 */
#include "FakePrintBox.h"

#include <httplib.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <cstdio>

namespace fakes {

namespace {

const std::string kPrefix = "/cgi-bin/win/";

// An MD5 digest is 16 bytes, and each is written as two lower-case hex digits, giving 32
// characters.
std::string md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    std::string out;
    char hex[3];
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

// Splits the raw query into its keys in the order sent, with decoded values.
void parseQuery(const std::string& target, FakePrintBox::Call& call)
{
    const auto q = target.find('?');
    if (q == std::string::npos) return;
    // rawQuery keeps the query exactly as sent, still encoded.
    call.rawQuery = target.substr(q + 1);
    size_t pos = 0;
    while (pos < call.rawQuery.size()) {
        size_t amp = call.rawQuery.find('&', pos);
        if (amp == std::string::npos) amp = call.rawQuery.size();
        const std::string pair = call.rawQuery.substr(pos, amp - pos);
        pos = amp + 1;
        // Empty pairs from "&&" or a trailing "&" are skipped.
        if (pair.empty()) continue;
        // A key with no "=" takes the whole pair as its name and gets an empty value.
        const auto eq = pair.find('=');
        // With false passed, decode_url leaves "+" as it is rather than turning it into a space.
        const std::string key = httplib::detail::decode_url(pair.substr(0, eq), false);
        const std::string value =
            eq == std::string::npos ? "" : httplib::detail::decode_url(pair.substr(eq + 1), false);
        // A repeated key appears in keys once per occurrence, but params keeps only its last
        // value.
        call.keys.push_back(key);
        call.params[key] = value;
    }
}

}  // namespace

std::string FakePrintBox::Call::param(const std::string& key) const
{
    const auto it = params.find(key);
    return it == params.end() ? "" : it->second;
}

// std::map iterates in sorted key order, so the order the keys were sent does not matter. For
// example, params {a:1, b:2, sign:x} with key K is the MD5 of "a1b2K".
std::string FakePrintBox::expectedSign(const std::map<std::string, std::string>& params, const std::string& path,
                                       const std::string& key)
{
    std::string text;
    for (const auto& [k, v] : params) {
        if (k == "sign" || (path == "portControl" && k == "pages")) continue;
        text += k + v;
    }
    return md5Hex(text + key);
}

FakePrintBox::FakePrintBox(const std::string& signKey, const std::string& address, int port)
    : m_key(signKey), m_address(address), m_server(std::make_unique<httplib::Server>())
{
    m_server->set_tcp_nodelay(true);
    m_server->Get(R"(/cgi-bin/win/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        Call call;
        call.path = req.path.substr(kPrefix.size());
        parseQuery(req.target, call);
        call.signOk = call.param("sign") == expectedSign(call.params, call.path, m_key);
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
            // The delay is looked up under the lock but slept after it is released, so other calls
            // and test queries are not blocked. Because the call is recorded and announced first,
            // waitForCalls can return while this reply is still pending.
            if (auto it = m_delays.find(call.path); it != m_delays.end()) delay = it->second;
        }
        m_changed.notify_all();
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        res.set_content(answer(call), "application/json");
    });
    // bind_to_any_port returns the chosen port, or -1 on failure. If a fixed port fails to bind,
    // m_port stays 0, no thread starts, and ok() is false.
    if (port == 0) {
        m_port = m_server->bind_to_any_port(address);
    } else if (m_server->bind_to_port(address, port)) {
        m_port = port;
    }
    if (m_port <= 0) return;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop() before the loop runs would be lost and the destructor would wait for ever.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePrintBox::~FakePrintBox()
{
    m_server->stop();
    // When binding failed no thread was started, so join is skipped.
    if (m_thread.joinable()) m_thread.join();
}

std::string FakePrintBox::answer(const Call& call)
{
    std::lock_guard lock(m_mutex);
    // A raw reply takes precedence over both the signature check and the result code, and it is
    // still sent as application/json.
    if (auto it = m_raw.find(call.path); it != m_raw.end()) return it->second;
    Json::Value v(Json::objectValue);
    if (!call.signOk) {
        v["result-code"] = -3;  // the box refuses a request it cannot verify
    } else {
        const auto it = m_results.find(call.path);
        // A path with no scripted code answers 0.
        v["result-code"] = it == m_results.end() ? 0 : it->second;
    }
    // tid and ip are added even when the signature failed.
    if (call.path == "printerinfo") {
        v["tid"] = m_tid;
        v["ip"] = m_ip;
    }
    Json::StreamWriterBuilder w;
    // An empty indentation makes the writer produce compact one-line JSON.
    w["indentation"] = "";
    return Json::writeString(w, v);
}

void FakePrintBox::setResult(const std::string& path, int code)
{
    std::lock_guard lock(m_mutex);
    m_results[path] = code;
}

void FakePrintBox::setPrinterInfo(int tid, const std::string& ip)
{
    std::lock_guard lock(m_mutex);
    m_tid = tid;
    m_ip = ip;
}

void FakePrintBox::setRawReply(const std::string& path, const std::string& body)
{
    std::lock_guard lock(m_mutex);
    // Because an empty body removes the entry, an empty raw reply cannot be scripted.
    if (body.empty())
        m_raw.erase(path);
    else
        m_raw[path] = body;
}

void FakePrintBox::setDelay(const std::string& path, std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    // A zero delay has no effect, since the handler only sleeps for a positive count.
    m_delays[path] = delay;
}

std::vector<FakePrintBox::Call> FakePrintBox::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<FakePrintBox::Call> FakePrintBox::calls(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Call> out;
    for (const auto& c : m_calls)
        if (c.path == path) out.push_back(c);
    return out;
}

std::vector<std::string> FakePrintBox::order() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    // portControl entries carry their cmd, so different commands can be told apart in the
    // sequence.
    for (const auto& c : m_calls) out.push_back(c.path == "portControl" ? "portControl " + c.param("cmd") : c.path);
    return out;
}

bool FakePrintBox::waitForCalls(const std::string& path, size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked before waiting and again on each notify, so calls already recorded
    // count toward n. It returns false if the time-out passes first.
    return m_changed.wait_for(lock, timeout, [&] {
        size_t count = 0;
        for (const auto& c : m_calls) count += c.path == path ? 1 : 0;
        return count >= n;
    });
}

void FakePrintBox::clear()
{
    std::lock_guard lock(m_mutex);
    // Only the recorded calls are dropped; scripted results, raw replies, delays, tid and ip stay
    // in place.
    m_calls.clear();
}

}  // namespace fakes
