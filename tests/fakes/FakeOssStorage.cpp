/*
 * Runs an object storage on loopback with cpp-httplib. Every PUT body is streamed through an MD5
 * digest and recorded. Outside "/plain/" a PUT must carry header authentication made with a
 * credential from grant(); the signature is recomputed from the headers and the decoded path, and
 * Content-MD5 is checked. Accepted uploads are stored as objects, and then the upload callback
 * runs in the mode set by setCallback: Relay posts the filled callback body to a loopback URL and
 * passes its reply back, Stall holds the request until releaseStalls or stop, and the other modes
 * answer with a callback failure. One mutex guards all the shared state and pairs with the
 * condition variable.
 */
#include "FakeOssStorage.h"

#include <httplib.h>
#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace fakes {

namespace {

std::string hexOf(const unsigned char* bytes, size_t n, bool upper = false)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

// randomHex(8) yields 16 lower-case hex digits, two per random byte.
std::string randomHex(size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    RAND_bytes(buf.data(), static_cast<int>(buf.size()));
    return hexOf(buf.data(), buf.size());
}

std::string base64(const unsigned char* bytes, size_t n)
{
    // Four characters per three bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes. A 16-byte MD5 encodes to 24 characters, a 20-byte SHA-1 to 28.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(n));
    out.resize(len < 0 ? 0 : static_cast<size_t>(len));
    return out;
}

std::string unbase64(const std::string& text)
{
    // Only whole four-character groups are accepted. An absent header gives "" here, and the
    // callback JSON then fails to parse.
    if (text.empty() || text.size() % 4 != 0) return {};
    std::string out(text.size() / 4 * 3, '\0');
    const int len = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (len < 0) return {};
    // EVP_DecodeBlock counts padding as zero bytes: an 8-character text ending in "==" decodes to
    // 6 bytes, and dropping 2 leaves 4.
    size_t pad = 0;
    if (text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(len) - pad);
    return out;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string percentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign is decoded only when two hex digits follow. Text such as "%zz" or a
        // trailing "%4" is copied as it stands, and '+' stays '+'.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string formEncode(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        // Unreserved characters stay as they are, and every other byte becomes an upper-case %XX.
        // A space becomes "%20" and "/" becomes "%2F"; each byte of a multi-byte character is
        // encoded separately.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The V1 string to sign, written from the storage's side of the protocol.
std::string stringToSign(const std::map<std::string, std::string>& headers, const std::string& resource)
{
    // A missing header contributes an empty line, which a client that sent no such header signs
    // the same way.
    auto get = [&headers](const char* name) {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    };
    // The verb is fixed to PUT because onPut is the only route that checks signatures.
    std::string text = "PUT\n" + get("content-md5") + "\n" + get("content-type") + "\n" + get("date") + "\n";
    for (const auto& [name, value] : headers)  // already sorted by lower-cased name
        if (name.rfind("x-oss-", 0) == 0) text += name + ":" + value + "\n";
    // The resource is the decoded path including the bucket, with no query, so query parameters
    // are never part of the signature.
    return text + resource;
}

std::string hmacSha1Base64(const std::string& key, const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &n);
    return base64(digest, n);
}

// "${name}" replaced by the form-encoded value, for every name the storage knows.
std::string fillTemplate(std::string body, const std::map<std::string, std::string>& values)
{
    std::string out;
    size_t pos = 0;
    // Names without a value are dropped. An unterminated "${" is copied with the rest of the text.
    // For example, "b=${bucket}&n=${x:n}" with bucket "bkt" and x:n "a b" gives "b=bkt&n=a%20b".
    while (true) {
        const size_t open = body.find("${", pos);
        const size_t close = open == std::string::npos ? open : body.find('}', open);
        if (close == std::string::npos) return out + body.substr(pos);
        out += body.substr(pos, open - pos);
        auto it = values.find(body.substr(open + 2, close - open - 2));
        if (it != values.end()) out += formEncode(it->second);
        pos = close + 1;
    }
}

void setError(httplib::Response& res, int status, const std::string& code, const std::string& message)
{
    res.status = status;
    res.set_content(FakeOssStorage::errorXml(code, message), "application/xml");
}

}  // namespace

std::string FakeOssStorage::errorXml(const std::string& code, const std::string& message)
{
    // The RequestId is always the same fixed text, whatever the request.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>" + code + "</Code>\n  <Message>" + message +
           "</Message>\n  <RequestId>5F2C0000FAKE</RequestId>\n</Error>\n";
}

FakeOssStorage::FakeOssStorage(int port) : m_server(std::make_unique<httplib::Server>())
{
    m_server->set_tcp_nodelay(true);
    // The ContentReader form of Put lets onPut stream the body instead of receiving it buffered.
    m_server->Put(".*", [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) { onPut(req, res, reader); });
    // Port 0 binds any free port. A bind failure leaves m_port at -1, and then no server thread
    // starts.
    m_port = port == 0 ? m_server->bind_to_any_port("127.0.0.1") : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (m_port <= 0) return;
    // The constructor then spins until the server is running, so a request sent right after
    // construction finds it listening.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeOssStorage::~FakeOssStorage()
{
    stop();
}

void FakeOssStorage::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // m_stopping is set under the lock before the notify, so stalled handlers see it, return
        // false and finish their requests before the server stops and the thread is joined.
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string FakeOssStorage::endpoint() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

OssGrant FakeOssStorage::grant()
{
    // The id, secret and token are random; the bucket is always kBucket. The access key id is what
    // check() later looks the grant up by.
    OssGrant g{"STS." + randomHex(8), randomHex(20), "CAIS" + randomHex(24), kBucket};
    std::lock_guard lock(m_mutex);
    // Grants are never removed, so every credential handed out stays valid until the storage is
    // destroyed.
    m_grants[g.accessKeyId] = g;
    return g;
}

void FakeOssStorage::setCallback(Callback mode)
{
    std::lock_guard lock(m_mutex);
    m_callback = mode;
}

void FakeOssStorage::setKeepBytes(bool keep)
{
    std::lock_guard lock(m_mutex);
    m_keepBytes = keep;
}

void FakeOssStorage::releaseStalls()
{
    {
        std::lock_guard lock(m_mutex);
        // Each stall waits for the generation to change after it began. A release therefore wakes
        // only the stalls already waiting, and later stalls wait for the next call.
        ++m_releaseGeneration;
    }
    m_released.notify_all();
}

std::vector<OssPut> FakeOssStorage::puts() const
{
    std::lock_guard lock(m_mutex);
    return m_puts;
}

std::vector<OssObject> FakeOssStorage::objects() const
{
    std::lock_guard lock(m_mutex);
    return m_objects;
}

size_t FakeOssStorage::stalledCount() const
{
    std::lock_guard lock(m_mutex);
    return m_stalled;
}

// "" when the request may be stored; else the error code, with status set.
std::string FakeOssStorage::check(const httplib::Request& req, const std::string& md5Base64, OssGrant& grant,
                                  int& status) const
{
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : req.headers) headers[lower(name)] = value;
    // operator[] on this map inserts "" for absent names, so every missing header compares as
    // empty text.
    const std::string auth = headers["authorization"];
    // Status 403 covers the authentication errors below; it becomes 400 for a digest mismatch and
    // 200 when all checks pass.
    status = 403;
    // The header must read "OSS <access key id>:<signature>".
    if (auth.rfind("OSS ", 0) != 0 || auth.find(':') == std::string::npos) return "AccessDenied";
    const std::string id = auth.substr(4, auth.find(':') - 4);
    {
        std::lock_guard lock(m_mutex);
        auto it = m_grants.find(id);
        if (it == m_grants.end()) return "InvalidAccessKeyId";
        grant = it->second;
    }
    if (headers["x-oss-security-token"] != grant.securityToken) return "InvalidSecurityToken";
    const std::string path = percentDecode(req.target.substr(0, req.target.find('?')));
    // The decoded path must begin with "/<granted bucket>/"; other buckets are refused.
    if (path.rfind("/" + grant.bucket + "/", 0) != 0) return "AccessDenied";
    if (auth.substr(auth.find(':') + 1) != hmacSha1Base64(grant.accessKeySecret, stringToSign(headers, path)))
        return "SignatureDoesNotMatch";
    status = 400;
    // Content-MD5 must equal the base64 of the MD5 of the streamed body. An absent header fails as
    // InvalidDigest.
    if (headers["content-md5"] != md5Base64) return "InvalidDigest";
    status = 200;
    return {};
}

void FakeOssStorage::onPut(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader)
{
    // The flag is read once, so a change made during an upload does not split that upload's bytes.
    bool keep = false;
    {
        std::lock_guard lock(m_mutex);
        keep = m_keepBytes;
    }
    OssObject object;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md5(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(md5.get(), EVP_md5(), nullptr);
    // Returning true keeps the body streaming. size counts every byte, even when the bytes
    // themselves are not kept.
    reader([&](const char* data, size_t len) {
        EVP_DigestUpdate(md5.get(), data, len);
        object.size += len;
        if (keep) object.bytes.append(data, len);
        return true;
    });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(md5.get(), digest, &n);
    object.md5Hex = hexOf(digest, n);

    OssPut put;
    put.path = percentDecode(req.target.substr(0, req.target.find('?')));
    for (const auto& [name, value] : req.headers) put.headers[lower(name)] = value;
    put.md5Hex = object.md5Hex;
    put.size = object.size;

    // "/plain/" paths skip every check and the callback, and are recorded as puts but never stored
    // as objects.
    if (put.path.rfind("/plain/", 0) == 0) {
        res.status = put.status = 200;
    } else {
        OssGrant grant;
        int status = 0;
        put.errorCode = check(req, base64(digest, n), grant, status);
        if (!put.errorCode.empty()) {
            setError(res, status, put.errorCode, "The request was refused.");
            put.status = status;
        } else {
            object.bucket = grant.bucket;
            // The key is the path after "/<bucket>/": "/bkt/a/b.pdf" gives "a/b.pdf".
            object.key = put.path.substr(grant.bucket.size() + 2);
            object.contentType = put.headers["content-type"];
            {
                std::lock_guard lock(m_mutex);
                // The object is stored before the callback runs, so a failed or stalled callback
                // still leaves it in objects().
                m_objects.push_back(object);
            }
            runCallback(req, object, put, res);
        }
    }
    // The put is recorded last, so a stalled upload appears in puts() only once it is released.
    std::lock_guard lock(m_mutex);
    m_puts.push_back(std::move(put));
}

bool FakeOssStorage::stallUntilReleased()
{
    std::unique_lock lock(m_mutex);
    // The generation is sampled under the same lock that releaseStalls takes, so a release cannot
    // slip in unseen.
    const std::uint64_t generation = m_releaseGeneration;
    ++m_stalled;
    m_released.wait(lock, [&] { return m_stopping || m_releaseGeneration != generation; });
    --m_stalled;
    return !m_stopping;
}

void FakeOssStorage::runCallback(const httplib::Request& req, const OssObject& object, OssPut& put,
                                 httplib::Response& res)
{
    Callback mode;
    {
        std::lock_guard lock(m_mutex);
        mode = m_callback;
    }
    auto fail = [&](const std::string& message) {
        setError(res, 203, "CallbackFailed", message);
        put.status = 203;
        put.errorCode = "CallbackFailed";
    };
    // When woken by stop this returns without touching the reply or put.status. After a release it
    // carries on and ends like any non-Relay mode.
    if (mode == Callback::Stall && !stallUntilReleased()) return;
    Json::Value callback, vars;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> json(builder.newCharReader());
    const std::string callbackText = unbase64(req.get_header_value("x-oss-callback"));
    const std::string varText = unbase64(req.get_header_value("x-oss-callback-var"));
    // The callback header must decode to a JSON object with string callbackUrl and callbackBody
    // members; anything else fails as 400 InvalidArgument.
    if (!json->parse(callbackText.data(), callbackText.data() + callbackText.size(), &callback, nullptr) ||
        !callback.isObject() || !callback["callbackUrl"].isString() || !callback["callbackBody"].isString()) {
        setError(res, 400, "InvalidArgument", "The callback is not valid.");
        put.status = 400;
        put.errorCode = "InvalidArgument";
        return;
    }
    // A missing or unparsable var header is ignored, and vars then adds no names.
    json->parse(varText.data(), varText.data() + varText.size(), &vars, nullptr);

    // Built-in values: the etag is the lower-case MD5 hex in quotes, and size is the decimal byte
    // count.
    std::map<std::string, std::string> values = {{"bucket", object.bucket},
                                                 {"object", object.key},
                                                 {"etag", "\"" + lower(object.md5Hex) + "\""},
                                                 {"size", std::to_string(object.size)},
                                                 {"mimeType", object.contentType}};
    if (vars.isObject())
        for (const auto& name : vars.getMemberNames())
            if (name.rfind("x:", 0) == 0 && vars[name].isString()) values[name] = vars[name].asString();
    // The filled body is recorded before the mode check, so tests can see it even when the
    // callback then fails.
    put.callbackBody = fillTemplate(callback["callbackBody"].asString(), values);
    if (mode != Callback::Relay) return fail("The callback failed on request.");

    // Only loopback callbacks: the fake never reaches past this machine.
    const std::string url = callback["callbackUrl"].asString();
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return fail("The callback URL is not a loopback one.");
    const size_t slash = url.find('/', prefix.size());
    const int port = std::atoi(url.substr(prefix.size(), slash - prefix.size()).c_str());
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    // The timeouts are in seconds: 5 to connect and 60 for the callback server to answer.
    client.set_read_timeout(60);
    const std::string bodyType = callback["callbackBodyType"].isString() ? callback["callbackBodyType"].asString()
                                                                          : "application/x-www-form-urlencoded";
    auto result = client.Post(slash == std::string::npos ? "/" : url.substr(slash).c_str(), put.callbackBody,
                              bodyType.c_str());
    // No connection, a timeout or any status other than 200 turns into 203 CallbackFailed.
    if (!result || result->status != 200) return fail("The callback server did not answer 200.");
    res.status = put.status = 200;
    // The callback server's body and content type are passed back to the uploader, with
    // application/json when it sent no type.
    res.set_content(result->body, result->get_header_value("Content-Type").empty()
                                      ? "application/json"
                                      : result->get_header_value("Content-Type").c_str());
}

}  // namespace fakes
