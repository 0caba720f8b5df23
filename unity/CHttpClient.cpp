/*
 * Runs CHttpClient's transfers. get, post, postJson, postParams and download each fill a Transfer
 * and hand it to perform. perform checks the headers, appends the query, sets up one libcurl easy
 * handle with timeouts and transport checks, runs it and frees it. The write callback decides
 * where the body goes: a string capped at kMaxReplyBytes, a file, or a file with a cap set per
 * call. The extra CA path is process-wide state behind a mutex that each transfer copies once, and
 * libcurl's global init runs once per process, before the first handle is made.
 */
#include "CHttpClient.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <mutex>

#include "Redact.h"
#include "log.h"

namespace {

// Function-local statics are built on first use, so setCaFile works even when it is called during
// static initialisation elsewhere.
std::mutex& caMutex()
{
    static std::mutex m;
    return m;
}

std::string& caPath()
{
    static std::string path;
    return path;
}

void globalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Called by libcurl with the TLS context that already holds the default bundle, so the file is
// added to that trust rather than replacing it; a load failure aborts the handshake with
// CURLE_SSL_CACERT_BADFILE.
CURLcode addExtraCa(CURL*, void* sslCtx, void* path)
{
    const auto* file = static_cast<const std::string*>(path);
    return SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(sslCtx), file->c_str(), nullptr) == 1
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

// Adds the configured CA to the system's trust. When the system bundle is missing the configured
// file stands alone, since libcurl refuses to start a verified transfer without a readable bundle.
void applyCaFile(CURL* curl, const std::string& extraCa)
{
    if (extraCa.empty()) return;
    char* bundle = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CAINFO, &bundle);
    bool bundleReadable = bundle && ::access(bundle, R_OK) == 0;
    // If libcurl rejects the context callback (a TLS backend without it), the code falls through
    // to using the configured file as the only bundle.
    if (bundleReadable && curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addExtraCa) == CURLE_OK) {
        // Only the address of extraCa is stored, so the string must outlive the transfer; perform
        // keeps its own copy alive until curl_easy_perform returns.
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &extraCa);
        return;
    }
    curl_easy_setopt(curl, CURLOPT_CAINFO, extraCa.c_str());
}

size_t writeToFile(char* data, size_t size, size_t nmemb, void* file)
{
    return std::fwrite(data, 1, size * nmemb, static_cast<FILE*>(file));
}

struct CappedFile {
    FILE* file;
    size_t left;
};

size_t writeToCappedFile(char* data, size_t size, size_t nmemb, void* target)
{
    auto* capped = static_cast<CappedFile*>(target);
    const size_t bytes = size * nmemb;
    // The whole chunk is refused, not trimmed: with maxBytes 100 and two chunks of 60, the first
    // is written and the second ends the transfer with CURLE_WRITE_ERROR, leaving 60 bytes in the
    // file.
    if (bytes > capped->left) return 0;  // too large: libcurl ends the transfer
    capped->left -= bytes;
    return std::fwrite(data, 1, bytes, capped->file);
}

}  // namespace

void CHttpClient::setCaFile(const std::string& path)
{
    std::lock_guard lock(caMutex());
    caPath() = path;
}

std::string CHttpClient::caFile()
{
    std::lock_guard lock(caMutex());
    return caPath();
}

std::string CHttpClient::percentEncode(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Iterating as unsigned char makes the hex of high bytes come out right: the UTF-8 byte 0xE4
    // becomes "%E4" and a space becomes "%20".
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}

std::string CHttpClient::urlForLog(const std::string& url)
{
    std::string shown = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = shown.find("://");
    const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = shown.find('@', hostStart);
    if (at != std::string::npos && at < shown.find('/', hostStart)) shown.erase(hostStart, at + 1 - hostStart);
    return logExcerpt(redactForLog(shown), 256);
}

void CHttpClient::buildQuery(const StringMap& params, std::string& out)
{
    for (const auto& [key, value] : params)
        out.append(percentEncode(key)).append("=").append(percentEncode(value)).append("&");
}

void CHttpClient::appendQuery(const StringMap* params, std::string& url)
{
    if (!params || params->empty()) return;
    // The separator depends on whether the URL already has a query: "h/x" with {a:1,b:2} becomes
    // "h/x?a=1&b=2&".
    url += url.find('?') == std::string::npos ? '?' : '&';
    buildQuery(*params, url);
}

bool CHttpClient::validHeader(const std::string& name, const std::string& value)
{
    if (name.empty()) return false;
    // The name rejects spaces, control bytes, DEL, non-ASCII bytes and ':'; the value allows tab
    // but no other control byte, CR and LF included.
    for (unsigned char c : name)
        if (c <= 0x20 || c >= 0x7f || c == ':') return false;
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

bool CHttpClient::buildHeaders(const StringMap& headers, HeaderList& out, std::string* badName)
{
    for (const auto& [key, value] : headers) {
        if (validHeader(key, value)) continue;
        if (badName) *badName = key;
        return false;
    }
    // The existing list is taken over so that new lines are appended after any the caller already
    // had; if an append fails, that line is dropped and the list built so far is kept.
    curl_slist* list = out.release();
    for (const auto& [key, value] : headers) {
        std::string line = key + ":" + value;
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    }
    out.reset(list);
    return true;
}

size_t CHttpClient::writeCallback(char* data, size_t size, size_t nmemb, void* reply)
{
    auto* text = static_cast<std::string*>(reply);
    size_t n = size * nmemb;
    // With the 1 MiB cap, a reply already at 1,048,000 bytes plus a chunk of 1,000 passes
    // 1,048,576, so 0 is returned and libcurl ends with CURLE_WRITE_ERROR; the part already
    // received stays in the string.
    if (text->size() + n > kMaxReplyBytes) return 0;
    text->append(data, n);
    return n;
}

void CHttpClient::globalInit()
{
    globalInitOnce();
}

void CHttpClient::applyTransportSafety(CURL* curl, const std::string& extraCa)
{
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    applyCaFile(curl, extraCa);
}

int CHttpClient::perform(const Transfer& t) const
{
    globalInitOnce();
    HeaderList headerList;
    std::string badHeader;
    // The headers are checked before any handle is made, so a bad header means no request is sent.
    if (t.headers && !buildHeaders(*t.headers, headerList, &badHeader)) {
        LOG_ERROR("request not sent: the header %s holds a line break or another control character",
                  logExcerpt(badHeader, 64).c_str());
        return CURLE_BAD_FUNCTION_ARGUMENT;
    }
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;
    std::string url = t.url;
    appendQuery(t.params, url);
    // The CA path is copied under the lock, so the pointer handed to the TLS callback stays valid
    // even if setCaFile runs during the transfer.
    const std::string extraCa = caFile();

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    if (t.body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // POSTFIELDS does not copy the body, so the caller's string must live until perform
        // returns; the explicit size keeps any NUL bytes in the body.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, t.body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body->size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, t.write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, t.writeData);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when several
    // threads run transfers.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    applyTransportSafety(curl, extraCa);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, verbose ? 1L : 0L);

    CURLcode rc = curl_easy_perform(curl);
    // This is logged only for the in-memory callback, because a capped download ends with the same
    // code for its own limit.
    if (rc == CURLE_WRITE_ERROR && t.write == writeCallback)
        LOG_ERROR("reply refused: larger than %zu bytes (%s)", kMaxReplyBytes, urlForLog(t.url).c_str());
    if (t.httpStatus) {
        *t.httpStatus = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, t.httpStatus);
    }
    curl_easy_cleanup(curl);
    return rc;
}

int CHttpClient::get(const StringMap* params, const StringMap* headers, std::string& reply, const std::string& url,
                     long* httpStatus) const
{
    return perform({url, params, headers, nullptr, writeCallback, &reply, httpStatus});
}

int CHttpClient::post(const StringMap* params, const std::string& body, const StringMap* headers, std::string& reply,
                      const std::string& url, long* httpStatus) const
{
    return perform({url, params, headers, &body, writeCallback, &reply, httpStatus});
}

int CHttpClient::postJson(const StringMap* params, const Json::Value& body, const StringMap* headers,
                          std::string& reply, const std::string& url, long* httpStatus) const
{
    Json::StreamWriterBuilder writer;
    std::string text = Json::writeString(writer, body);
    StringMap withType = headers ? *headers : StringMap{};
    // emplace leaves an existing "Content-Type" key in the caller's map untouched.
    withType.emplace("Content-Type", "application/json");  // keeps a caller's own value
    return post(params, text, &withType, reply, url, httpStatus);
}

int CHttpClient::postParams(const StringMap* params, const StringMap* headers, std::string& reply,
                            const std::string& url) const
{
    // The body is empty; the params travel in the URL query through appendQuery.
    return post(params, std::string(), headers, reply, url);
}

int CHttpClient::download(const std::string& url, FILE* out, long& httpStatus) const
{
    return perform({url, nullptr, nullptr, nullptr, writeToFile, out, &httpStatus});
}

int CHttpClient::download(const std::string& url, FILE* out, long& httpStatus, size_t maxBytes) const
{
    CappedFile capped{out, maxBytes};
    return perform({url, nullptr, nullptr, nullptr, writeToCappedFile, &capped, &httpStatus});
}

// Each of these codes comes from name resolution, connecting, TLS setup or URL handling, all
// before the request is written; a timeout is left out because it can strike after the request
// went out.
bool CHttpClient::neverSent(int curlCode)
{
    switch (curlCode) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_FAILED_INIT:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return true;
        default:
            return false;
    }
}
