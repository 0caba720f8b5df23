/*
 * Puts a file into object storage in two stages. getStsToken() hashes the file and asks the API
 * server for short-lived credentials and an object name; it stores them in the members only after
 * every check passes. put() reads those members to build the URL, sign the request and stream the
 * file through libcurl. upload() runs the two in that order, so put() never works from a failed
 * credential request. A per-transfer Transfer record links put() to onProgress, which reports
 * percentages, ends stalled transfers and honours cancel() through the atomic m_cancelled.
 */
#include "COss.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/stat.h>
#include <tinyxml2.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "CHttpClient.h"
#include "OssSigner.h"
#include "core/ConfigMgr.h"
#include "core/UserData.h"
#include "httpapi.h"
#include "log.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

namespace {

constexpr const char* kCredentialPath = "/c2/upload/winOssGet";
// collectReply returns 0 past this size, and libcurl then ends the transfer with a write error.
constexpr size_t kMaxReplyBytes = 1u << 20;
constexpr long kUploadBufferBytes = 1L << 20;

// Turns each pair of hex digits into one byte, so the 32-character MD5 text becomes its 16 raw
// bytes; a trailing odd digit is dropped.
std::string bytesOfHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A leading '[' is taken as an IPv6 literal without parsing it; anything else counts only when
// inet_pton reads it as IPv4, so a host name gives false.
bool isIpAddress(const std::string& host)
{
    unsigned char buf[sizeof(in6_addr)];
    if (!host.empty() && host.front() == '[') return true;
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1;
}

// Each byte but the unreserved characters and the "/" between segments as %XX.
std::string encodeKey(const std::string& key)
{
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t slash = key.find('/', start);
        // With no further slash, slash - start is huge and substr takes the rest of the key, so
        // the last segment is encoded before the return below.
        out += CHttpClient::percentEncode(key.substr(start, slash - start));
        if (slash == std::string::npos) return out;
        out += '/';
        start = slash + 1;
    }
}

// Compact output on one line, with non-ASCII text left as UTF-8 bytes rather than escapes; the
// result is base64-encoded for a header.
std::string writeJson(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, value);
}

// The suffix test is case-sensitive: "a.pdf" gives application/pdf, while "A.PDF" gives
// octet-stream.
std::string contentTypeOf(const std::string& key)
{
    return key.size() >= 4 && key.compare(key.size() - 4, 4, ".pdf") == 0 ? "application/pdf"
                                                                           : "application/octet-stream";
}

// "Code: Message" of the storage's XML error body, or what there is of it.
std::string storageError(const std::string& body)
{
    tinyxml2::XMLDocument doc;
    // A body that is not XML, such as an empty one, gives a fixed text; missing Code or Message
    // elements leave their part empty.
    if (doc.Parse(body.data(), body.size()) != tinyxml2::XML_SUCCESS) return "no error document";
    const tinyxml2::XMLElement* root = doc.RootElement();
    auto text = [root](const char* name) {
        const tinyxml2::XMLElement* e = root ? root->FirstChildElement(name) : nullptr;
        return std::string(e && e->GetText() ? e->GetText() : "");
    };
    return text("Code") + ": " + text("Message");
}

// libcurl's read callback: fread returns 0 at the end of the file, which ends the request body.
size_t readBody(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

size_t collectReply(char* data, size_t size, size_t count, void* out)
{
    auto* reply = static_cast<std::string*>(out);
    const size_t n = size * count;
    if (reply->size() + n > kMaxReplyBytes) return 0;
    reply->append(data, n);
    return n;
}

}  // namespace

// State of one running transfer, shared with onProgress through CURLOPT_XFERINFODATA. lastBytes
// starts at -1, so the first callback always counts as movement, and the stall clock starts when
// the record is built.
struct COss::Transfer {
    const Progress* progress;
    const std::atomic<bool>* cancelled;
    std::chrono::seconds stallLimit;
    int lastPercent = -1;
    long long lastBytes = -1;
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    bool stalled = false;
};

COss::Options COss::Options::fromConfig()
{
    Options o;
    // Only the two addresses come from the configuration; the connect timeout and stall limit keep
    // their defaults.
    o.apiBase = ConfigMgr::instance()->getHttpsServer();
    o.endpoint = ConfigMgr::instance()->getOssEndpoint();
    return o;
}

COss::COss(std::string token, bool keepExtension, Options options)
    : m_token(std::move(token)), m_keepExtension(keepExtension), m_options(std::move(options))
{
}

COss::~COss() = default;

const char* COss::callbackBodyTemplate()
{
    // The storage fills the ${...} fields itself and the ${x:...} fields from the
    // x-oss-callback-var header that callbackVarHeader() builds; size appears twice, once as the
    // storage's value and once as x:size.
    return "bucket=${bucket}&object=${object}&etag=${etag}&size=${size}&mimeType=${mimeType}&filename=${x:filename}"
           "&name=${x:name}&size=${x:size}&user_id=${x:user_id}&one_page=${x:one_page}&pages=${x:pages}"
           "&hash=${x:hash}";
}

int COss::percentOf(std::uint64_t transferred, std::uint64_t total)
{
    // Truncates: 199 of 200 gives 99, and only a complete transfer reaches 100; a zero total gives
    // 0 instead of dividing by zero.
    if (total == 0) return 0;
    if (transferred >= total) return 100;
    // 128 bits, so sizes near the 64-bit limit cannot overflow the product.
    return static_cast<int>(static_cast<unsigned __int128>(transferred) * 100 / total);
}

bool COss::validBucket(const std::string& bucket)
{
    // Allows 3 to 63 characters of lowercase letters, digits and hyphens, not starting or ending
    // with a hyphen: "my-bucket" passes, while "-abc" and "AB1" fail.
    if (bucket.size() < 3 || bucket.size() > 63) return false;
    for (char c : bucket)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return bucket.front() != '-' && bucket.back() != '-';
}

bool COss::validObjectKey(const std::string& key)
{
    // The loop below runs while start <= size, so the empty segment after a trailing "/" is
    // checked too. "a/../b" and "a/./" are refused, while "a//b" passes, since only "." and ".."
    // segments could move the object elsewhere once a path is normalised.
    if (key.empty() || key.size() > 1023 || key.front() == '/') return false;
    for (unsigned char c : key)
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    size_t start = 0;
    while (start <= key.size()) {
        size_t slash = key.find('/', start);
        if (slash == std::string::npos) slash = key.size();
        const std::string segment = key.substr(start, slash - start);
        if (segment == "." || segment == "..") return false;
        start = slash + 1;
    }
    return true;
}

std::string COss::objectUrl(const std::string& endpoint, const std::string& bucket, const std::string& key)
{
    std::string scheme = "https";
    std::string host = endpoint;
    // No scheme means https, and one trailing slash is dropped. Only letters, digits and . - : [ ]
    // may remain, so a path, user part or query in the endpoint makes it unusable.
    const size_t sep = endpoint.find("://");
    if (sep != std::string::npos) {
        scheme = endpoint.substr(0, sep);
        host = endpoint.substr(sep + 3);
    }
    if (!host.empty() && host.back() == '/') host.pop_back();
    if ((scheme != "http" && scheme != "https") || host.empty()) return {};
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']')
            return {};
    // The port is cut off before the address test: a bracketed host keeps everything up to and
    // including ']', and any other host keeps everything before its last ':'.
    const size_t colon = host.front() == '[' ? host.find("]:") : host.rfind(':');
    const std::string name = host.substr(0, colon == std::string::npos ? host.size()
                                                                       : colon + (host.front() == '[' ? 1 : 0));
    // An address has no bucket sub-domain: the bucket goes into the path instead.
    if (isIpAddress(name)) return scheme + "://" + host + "/" + bucket + "/" + encodeKey(key);
    return scheme + "://" + bucket + "." + host + "/" + encodeKey(key);
}

std::string COss::extensionFor(const std::string& documentName, const std::string& path) const
{
    // Keeps everything from the first dot of the document name, so "report.v2.docx" gives
    // ".v2.docx" and a name without a dot gives "".
    if (m_keepExtension) {
        const size_t dot = documentName.find('.');
        return dot == std::string::npos ? std::string() : documentName.substr(dot);
    }
    // Without keepExtension, only a path ending in ".pdf" keeps that extension; every other path
    // is sent as ".pcl".
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".pdf") == 0 ? ".pdf" : ".pcl";
}

bool COss::getStsToken(const std::string& documentName, const std::string& path)
{
    const std::string hash = UserData::md5OfFile(path);
    // Anything other than 32 hex characters is taken to mean the file could not be read.
    if (hash.size() != 32) {
        LOG_ERROR("Cannot read the file to upload: %s", path.c_str());
        return false;
    }
    const Json::Value rsp =
        callApi(m_options.apiBase, kCredentialPath, {{"token", m_token}, {"hash", hash}, {"filename", documentName}},
                "post", 5000);
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return false;
    const Json::Value& data = rsp["data"];
    OssCredentials c;
    c.accessKeyId = jsonfields::text(data, "AccessKeyId");
    c.accessKeySecret = jsonfields::text(data, "AccessKeySecret");
    c.securityToken = jsonfields::text(data, "SecurityToken");
    c.bucket = jsonfields::text(data, "buketName");
    c.dir = jsonfields::text(data, "dir");
    c.fileName = jsonfields::text(data, "file_name_new") + extensionFor(documentName, path);
    c.callbackUrl = jsonfields::text(data, "callbackUrl");
    // The security token, bucket and dir may be empty here; an empty bucket is then refused by
    // validBucket below.
    if (c.accessKeyId.empty() || c.accessKeySecret.empty() || c.callbackUrl.empty()) {
        LOG_ERROR("The storage credentials are incomplete.");
        return false;
    }
    if (!validBucket(c.bucket) || !validObjectKey(c.dir + c.fileName)) {
        LOG_ERROR("The storage target is not usable: bucket \"%s\", object \"%s\"", c.bucket.c_str(),
                  (c.dir + c.fileName).c_str());
        return false;
    }
    // Members change only here, after every check, so a failed call leaves the earlier
    // credentials, hash and endpoint as they were.
    m_hash = hash;
    m_md5Digest = bytesOfHex(hash);
    m_credentials = std::move(c);
    // The endpoint comes from the options, not from the credential reply.
    m_endpoint = m_options.endpoint;
    return true;
}

std::string COss::callbackHeader() const
{
    Json::Value callback;
    callback["callbackUrl"] = m_credentials.callbackUrl;
    callback["callbackBody"] = callbackBodyTemplate();
    callback["callbackBodyType"] = "application/x-www-form-urlencoded";
    return OssSigner::base64(writeJson(callback));
}

std::string COss::callbackVarHeader(const _tagPrintJobInfo& job, std::uint64_t size) const
{
    Json::Value vars;
    vars["x:filename"] = objectKey();
    vars["x:name"] = wideToUtf8(job.strDocumentName);
    vars["x:size"] = std::to_string(size);
    vars["x:user_id"] = m_userId;
    // Negative page and copy counts are sent as 0.
    vars["x:one_page"] = std::to_string(job.nPageNums < 0 ? 0 : job.nPageNums);
    vars["x:pages"] = std::to_string(job.nCopies < 0 ? 0 : job.nCopies);
    vars["x:hash"] = m_hash;
    return OssSigner::base64(writeJson(vars));
}

int COss::onProgress(void* data, long long, long long downloaded, long long total, long long sent)
{
    auto* t = static_cast<Transfer*>(data);
    // A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; put() tells a cancel
    // from a stall through the stalled flag.
    if (t->cancelled->load()) return 1;
    // libcurl calls this at least once a second, also while nothing moves.
    const auto now = std::chrono::steady_clock::now();
    // Movement counts bytes in both directions. With a 60 s limit, if the counts stay the same
    // from time t, the call at t + 60 s ends the transfer.
    if (sent + downloaded != t->lastBytes) {
        t->lastBytes = sent + downloaded;
        t->lastMove = now;
    } else if (now - t->lastMove >= t->stallLimit) {
        t->stalled = true;
        return 1;
    }
    // Tests whether the std::function holds a target; CNetUpload passes {}, so no progress is
    // reported there. The percentage is reported only when the total is known and the value has
    // changed.
    if (*t->progress && total > 0) {
        const int percent = percentOf(static_cast<std::uint64_t>(sent), static_cast<std::uint64_t>(total));
        if (percent != t->lastPercent) {
            t->lastPercent = percent;
            (*t->progress)(percent);
        }
    }
    return 0;
}

bool COss::upload(const Progress& progress, const _tagPrintJobInfo& job, std::string& reply)
{
    struct stat st {};
    // The size comes from stat and feeds both Content-Length and x:size; anything but a regular
    // file is refused.
    if (::stat(job.strPdfPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        LOG_ERROR("Cannot read the size of the file to upload: %s", job.strPdfPath.c_str());
        return false;
    }
    // A cancel before this point fails the upload before any network request.
    if (m_cancelled || !getStsToken(wideToUtf8(job.strDocumentName), job.strPdfPath)) return false;
    return put(progress, job, static_cast<std::uint64_t>(st.st_size), reply);
}

bool COss::put(const Progress& progress, const _tagPrintJobInfo& job, std::uint64_t size, std::string& reply)
{
    const std::string key = objectKey();
    const std::string url = objectUrl(m_endpoint, m_credentials.bucket, key);
    if (url.empty()) {
        LOG_ERROR("The storage endpoint is not usable: %s", m_endpoint.c_str());
        return false;
    }
    // The deleter closes the file on every return below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(job.strPdfPath.c_str(), "rb"), &std::fclose);
    if (!file) {
        LOG_ERROR("Cannot open the file to upload: %s", job.strPdfPath.c_str());
        return false;
    }

    OssSigner::Request request;
    // Content-MD5 carries the base64 of the raw 16 bytes, not of the hex text.
    request.contentMd5 = OssSigner::base64(m_md5Digest);
    request.contentType = contentTypeOf(key);
    request.date = OssSigner::httpDate(std::time(nullptr));
    // The signed resource uses the raw key, while the URL carries the percent-encoded form.
    request.resource = "/" + m_credentials.bucket + "/" + key;
    if (!m_credentials.securityToken.empty()) request.headers["x-oss-security-token"] = m_credentials.securityToken;
    request.headers["x-oss-callback"] = callbackHeader();
    request.headers["x-oss-callback-var"] = callbackVarHeader(job, size);

    CHttpClient::StringMap headers = {{"Date", request.date},
                                      {"Content-Type", request.contentType},
                                      {"Content-MD5", request.contentMd5},
                                      {"Authorization", OssSigner::authorization(m_credentials.accessKeyId,
                                                                                 m_credentials.accessKeySecret, request)}};
    // The x-oss headers are signed through request.headers and also sent; insert leaves the four
    // headers above untouched.
    headers.insert(request.headers.begin(), request.headers.end());
    CHttpClient::HeaderList headerList;
    std::string badHeader;
    if (!CHttpClient::buildHeaders(headers, headerList, &badHeader)) {
        // Server data with a line break would add header lines of its own to the request.
        LOG_ERROR("Upload of %s refused: the header %s would hold a line break or another control character.",
                  key.c_str(), badHeader.c_str());
        return false;
    }

    // libcurl's global setup must come before curl_easy_init.
    CHttpClient::globalInit();
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return false;
    const std::string extraCa = CHttpClient::caFile();
    Transfer transfer{&progress, &m_cancelled, std::chrono::seconds(m_options.stallSeconds)};
    std::string body;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    // With the size given, libcurl sends a Content-Length body instead of chunked encoding.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, file.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collectReply);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Needed in a multi-threaded program, so libcurl does not use signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Only the connect phase has a time limit; an idle transfer is ended by the stall check, and a
    // moving one runs on.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connectTimeoutMs));
    CHttpClient::applyTransportSafety(c, extraCa);

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    // The status is read even after a failed perform, but it is only used once rc is CURLE_OK.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        if (transfer.stalled)
            LOG_ERROR("Upload of %s failed: nothing moved for %d s.", key.c_str(), m_options.stallSeconds);
        else
            LOG_INFO("Upload of %s cancelled.", key.c_str());
        return false;
    }
    if (rc != CURLE_OK) {
        LOG_ERROR("Upload of %s failed: %s", key.c_str(), curl_easy_strerror(rc));
        return false;
    }
    // Only a 200 counts; any other body is the storage's XML error, summarised by storageError().
    if (status != 200) {
        LOG_ERROR("Upload of %s refused by the storage: HTTP %ld, %s", key.c_str(), status, storageError(body).c_str());
        return false;
    }
    // reply changes only on success, which upload() documents.
    reply = std::move(body);
    return true;
}
