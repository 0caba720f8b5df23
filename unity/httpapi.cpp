/*
 * Wraps CHttpClient for form posts, gets, JSON posts and downloads, and turns replies into Json
 * objects for callers to check. Each call builds its own client. httpCall and httpCallJson return
 * the raw curl code, status and body. httpRequest and httpPostJson collapse any failure to an
 * empty string through finishRequest. callApi and callApiJson pass that text to parseApiReply,
 * which marks the object with curl_error_code. checkApiReply then sorts such an object into an
 * ApiReply. Signatures and hashes are lower-case hex digests through OpenSSL EVP.
 */
#include "httpapi.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>

#include "CHttpClient.h"
#include "Redact.h"
#include "platform/JsonFields.h"

namespace {

// Passed as both time-out arguments of the client for every JSON post.
constexpr int kJsonTimeoutMs = 5000;
constexpr int32_t kDownloadTimeoutMs = 12960000;
constexpr size_t kHtmlLogBytes = 100;

std::string digestHex(const std::string& data, const EVP_MD* md)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // An EVP failure gives an empty string, never a partial hex text.
    if (EVP_Digest(data.data(), data.size(), digest, &len, md, nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // Each byte gives two characters, high nibble first: 0x3a gives "3a"; MD5 yields 32
        // characters and SHA-256 64.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0f];
    }
    return out;
}

std::string md5Hex(const std::string& data)
{
    return digestHex(data, EVP_md5());
}

std::string finishRequest(int rc, std::string& reply, const std::string& url)
{
    // rc 0 is success even for an empty body, which parseApiReply then reports as an empty
    // response.
    if (rc == 0) return std::move(reply);
    // A negative code is logged as an unknown method, any positive one through curl's own error
    // text.
    const char* why = rc < 0 ? "no request made: the method is neither get nor post"
                             : curl_easy_strerror(static_cast<CURLcode>(rc));
    LOG_ERROR("call http api failed. return code is %d (%s), url = %s", rc, why, CHttpClient::urlForLog(url).c_str());
    return {};
}

FILE* openPartFile(const std::string& path)
{
    // O_NOFOLLOW refuses a symlink at the .part path; once fdopen succeeds the stream owns fd, so
    // fd is closed here only when fdopen fails.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
}

void logReplyFailure(const char* what, const Json::Value& rsp, const char* file, int line, bool withMsg)
{
    const std::string styled = replyExcerpt(rsp.toStyledString());
    logMessage("[ERROR]", "FILE=%s:%d -- %s%s", file, line, what, styled.c_str());
    // withMsg must be false for a non-object rsp, since jsoncpp allows indexing by name only on
    // objects or null.
    if (withMsg && rsp["msg"].isString())
        logMessage("[ERROR]", "FILE=%s:%d -- call remote api failed. msg = %s", file, line,
                   replyExcerpt(rsp["msg"].asString()).c_str());
}

}  // namespace

Json::Value parseApiReply(const std::string& reply, bool cutHtml)
{
    Json::Value value(Json::objectValue);
    if (reply.empty()) {
        // -1 covers every transport failure, because finishRequest returns "" for all of them, and
        // it also covers a successful empty body.
        value["curl_error_code"] = -1;
        LOG_ERROR("Response is empty");
        return value;
    }
    LOG_DEBUG("Response = %s", replyExcerpt(reply).c_str());
    std::string why;
    // On success the reply's own members stay and curl_error_code is added beside them; a reply
    // that had that key itself has it overwritten.
    if (jsonfields::parseObject(reply, value, &why)) {
        value["curl_error_code"] = 0;
        return value;
    }
    // Reset, since a failed parse may have left partial content in value.
    value = Json::Value(Json::objectValue);
    // The reason is logged only for a reply that withinBudget rejects under default limits; other
    // failures log just the excerpt below.
    if (!jsonfields::withinBudget(reply, {})) LOG_ERROR("Response refused: %s", why.c_str());
    value["curl_error_code"] = -2;
    // rfind with position 0 tests only for a prefix; such an HTML page longer than 100 bytes is
    // logged cut to 100.
    bool html = cutHtml && reply.size() > kHtmlLogBytes && reply.rfind("<!DOCTYPE html>", 0) == 0;
    LOG_ERROR("Response = %s", replyExcerpt(reply, html ? kHtmlLogBytes : kReplyExcerptBytes).c_str());
    return value;
}

RawReply httpCall(const std::string& baseUrl, const std::string& path,
                  const std::map<std::string, std::string>& params, const std::string& method, int timeoutMs)
{
    CHttpClient client{false, timeoutMs, timeoutMs};
    const std::string url = baseUrl + path;
    RawReply raw;
    // Method names match exactly, so "POST" or "Get" sends nothing and leaves raw as it was built.
    if (method == "post")
        raw.curlCode = client.post(&params, std::string(), nullptr, raw.body, url, &raw.status);
    else if (method == "get")
        raw.curlCode = client.get(&params, nullptr, raw.body, url, &raw.status);
    return raw;
}

std::string httpRequest(const std::string& baseUrl, const std::string& path,
                        const std::map<std::string, std::string>& params, const std::string& method, int timeoutMs)
{
    RawReply raw = httpCall(baseUrl, path, params, method, timeoutMs);
    // The full URL is rebuilt only for the failure log.
    return finishRequest(raw.curlCode, raw.body, baseUrl + path);
}

Json::Value callApi(const std::string& baseUrl, const std::string& path,
                    const std::map<std::string, std::string>& params, const std::string& method, int timeoutMs)
{
    return parseApiReply(httpRequest(baseUrl, path, params, method, timeoutMs), false);
}

RawReply httpCallJson(const std::string& baseUrl, const std::string& path,
                      const std::map<std::string, std::string>& params, const Json::Value& body)
{
    CHttpClient client{false, kJsonTimeoutMs, kJsonTimeoutMs};
    RawReply raw;
    raw.curlCode = client.postJson(&params, body, nullptr, raw.body, baseUrl + path, &raw.status);
    return raw;
}

std::string httpPostJson(const std::string& baseUrl, const std::string& path,
                         const std::map<std::string, std::string>& params, const Json::Value& body)
{
    RawReply raw = httpCallJson(baseUrl, path, params, body);
    return finishRequest(raw.curlCode, raw.body, baseUrl + path);
}

Json::Value callApiJson(const std::string& baseUrl, const std::string& path,
                        const std::map<std::string, std::string>& params, const Json::Value& body)
{
    return parseApiReply(httpPostJson(baseUrl, path, params, body), true);
}

bool downloadFile(const std::string& url, const std::string& path)
{
    // No size cap, and kDownloadTimeoutMs for the whole transfer.
    return downloadFile(url, path, {SIZE_MAX, kDownloadTimeoutMs});
}

bool downloadFile(const std::string& url, const std::string& path, const DownloadLimits& limits)
{
    if (url.empty() || path.empty()) return false;
    const std::string part = path + ".part";
    FILE* out = openPartFile(part);
    if (!out) return false;
    CHttpClient client{false, limits.timeoutMs, limits.timeoutMs};
    long status = 0;
    int rc = client.download(url, out, status, limits.maxBytes);
    // ferror is read before fclose frees the stream; fclose's own result counts too, since
    // buffered bytes are flushed there.
    bool whole = !std::ferror(out);
    whole = (std::fclose(out) == 0) && whole && rc == 0 && status >= 200 && status < 300;
    // Only a 2xx answer with no curl or stream error replaces path; any other outcome removes the
    // .part and leaves an existing file at path untouched.
    if (whole && std::rename(part.c_str(), path.c_str()) == 0) return true;
    std::remove(part.c_str());
    return false;
}

std::string makeSign(const std::map<std::string, std::string>& params, const std::string& key)
{
    std::string text;
    // std::map iterates in ascending key order, so {b:2, a:1} with key K hashes "a1b2K".
    for (const auto& [k, v] : params) text.append(k).append(v);
    return md5Hex(text + key);
}

std::string md5HexOf(const std::string& a, const std::string& b)
{
    return md5Hex(a + b);
}

std::string sha256Hex(const std::string& data)
{
    return digestHex(data, EVP_sha256());
}

void setHttpCaFile(const std::string& path)
{
    CHttpClient::setCaFile(path);
}

ApiReply checkApiReply(const Json::Value& rsp, bool needData, const char* file, int line)
{
    static const Json::Value kNull;
    // kNull stands in for the members of a non-object rsp, because a const reference needs
    // something to bind to.
    const Json::Value& code = rsp.isObject() ? rsp["code"] : kNull;
    const Json::Value& curlCode = rsp.isObject() ? rsp["curl_error_code"] : kNull;
    // A transport or parse failure takes precedence even when the reply carries a code.
    if (!rsp.isObject() || (curlCode.isInt() && curlCode.asInt() < 0) || !code.isInt()) {
        logReplyFailure("call remote api failed. rsp = ", rsp, file, line, rsp.isObject());
        return ApiReply::Failed;
    }
    if (code.asInt() != 0) {
        logReplyFailure("Get bind type failed.rsp = ", rsp, file, line, true);
        return ApiReply::Refused;
    }
    // isNull also holds for a missing "data" member.
    if (needData && rsp["data"].isNull()) {
        logReplyFailure("Get data null = ", rsp, file, line, false);
        return ApiReply::NoData;
    }
    return ApiReply::Ok;
}
