#pragma once
// One blocking HTTP transfer over libcurl: built on the stack per request, never shared.
#include <curl/curl.h>
#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

class CHttpClient {
public:
    using StringMap = std::map<std::string, std::string>;
    struct HeaderListFree {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

    // A reply body kept in memory that is larger than this ends the transfer with a write error
    // (logged): every API reply fits in it many times over; downloads stream to a file instead.
    static constexpr size_t kMaxReplyBytes = 1u << 20;

    bool verbose = false;
    int32_t connectTimeoutMs = 5000;
    int32_t timeoutMs = 5000;

    // Each returns the libcurl result code of the transfer, 0 on success. A null map means "none".
    // httpStatus, when given, receives the reply's status (0 when none arrived).
    int get(const StringMap* params, const StringMap* headers, std::string& reply, const std::string& url,
            long* httpStatus = nullptr) const;
    int post(const StringMap* params, const std::string& body, const StringMap* headers, std::string& reply,
             const std::string& url, long* httpStatus = nullptr) const;
    int postJson(const StringMap* params, const Json::Value& body, const StringMap* headers, std::string& reply,
                 const std::string& url, long* httpStatus = nullptr) const;
    int postParams(const StringMap* params, const StringMap* headers, std::string& reply, const std::string& url) const;
    // GET streamed into an open file; httpStatus receives the reply's status (0 when none arrived).
    int download(const std::string& url, FILE* out, long& httpStatus) const;
    // As download, ending the transfer with a write error once the body passes maxBytes.
    int download(const std::string& url, FILE* out, long& httpStatus, size_t maxBytes) const;

    static size_t writeCallback(char* data, size_t size, size_t nmemb, void* reply);
    // key=value& per entry, key order, percent-encoded; keeps the final "&".
    static void buildQuery(const StringMap& params, std::string& out);
    static void appendQuery(const StringMap* params, std::string& url);
    // False, with no list built, when a header cannot go out as one line: a name that is not a
    // token, or a value with CR, LF or another control character (text from outside could add
    // lines of its own). badName, when given, receives the first such header's name.
    static bool buildHeaders(const StringMap& headers, HeaderList& out, std::string* badName = nullptr);
    static bool validHeader(const std::string& name, const std::string& value);
    // Whether a failed transfer ended before its request reached the server, so nothing can have
    // been done there; any other failure after the request went out leaves the outcome unknown.
    static bool neverSent(int curlCode);
    // The URL as the log may show it: no query or fragment (they may carry a token), no user
    // and password, secrets masked and escaped, at most 256 bytes.
    static std::string urlForLog(const std::string& url);
    // Every byte but the RFC 3986 unreserved characters becomes %XX (upper-case hex).
    static std::string percentEncode(const std::string& text);

    // An extra CA certificate file trusted beside the system's; empty for none. Process-wide.
    static void setCaFile(const std::string& path);
    static std::string caFile();
    // For transfers made outside this class: libcurl's process-wide start, then HTTP(S) only, peer and
    // host verified, extraCa (caFile(), kept alive by the caller until the transfer ends) trusted too.
    static void globalInit();
    static void applyTransportSafety(CURL* curl, const std::string& extraCa);

private:
    struct Transfer {
        std::string url;
        const StringMap* params = nullptr;
        const StringMap* headers = nullptr;
        const std::string* body = nullptr;  // null: GET
        curl_write_callback write = nullptr;
        void* writeData = nullptr;
        long* httpStatus = nullptr;
    };
    int perform(const Transfer& transfer) const;
};
