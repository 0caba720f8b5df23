#pragma once
// The HTTP calls, request signatures and server-reply checks that every component uses.
// Calls block the calling thread; any thread may call them at the same time.
#include <json/json.h>

#include <map>
#include <string>

#include "PayingAnswer.h"
#include "log.h"

// Reply text of base URL + path with the params in the query; method "get" or "post" (exact case;
// a "post" has no body). "" on any transport failure or an unknown method.
std::string httpRequest(const std::string& baseUrl, const std::string& path,
                        const std::map<std::string, std::string>& params, const std::string& method, int timeoutMs);

// As httpRequest, with what the client saw (curl code, status, body) for readers that must tell a
// cut answer from a refusal (PayingAnswer).
RawReply httpCall(const std::string& baseUrl, const std::string& path,
                  const std::map<std::string, std::string>& params, const std::string& method, int timeoutMs);

// As httpRequest, parsed: an object with "curl_error_code" 0 (parsed; the reply's members beside it),
// -1 (empty reply: every transport failure) or -2 (not a JSON object).
Json::Value callApi(const std::string& baseUrl, const std::string& path,
                    const std::map<std::string, std::string>& params, const std::string& method, int timeoutMs);

// The reply text as callApi gives it. cutHtml shortens a long HTML error page in the log.
Json::Value parseApiReply(const std::string& reply, bool cutHtml = false);

// POST of a JSON body (Content-Type application/json), params in the query, 5000 ms time-outs.
std::string httpPostJson(const std::string& baseUrl, const std::string& path,
                         const std::map<std::string, std::string>& params, const Json::Value& body);
// As httpPostJson, with what the client saw.
RawReply httpCallJson(const std::string& baseUrl, const std::string& path,
                      const std::map<std::string, std::string>& params, const Json::Value& body);
Json::Value callApiJson(const std::string& baseUrl, const std::string& path,
                        const std::map<std::string, std::string>& params, const Json::Value& body);

// GET into path + ".part", renamed to path only when the whole body of a 2xx reply was written.
bool downloadFile(const std::string& url, const std::string& path);

struct DownloadLimits {
    size_t maxBytes;  // a larger body fails the download
    int timeoutMs;    // the whole transfer
};
// As downloadFile, within the limits.
bool downloadFile(const std::string& url, const std::string& path, const DownloadLimits& limits);

// Lower-case hex MD5 of every key followed by its value (key order, no separators), then the key.
std::string makeSign(const std::map<std::string, std::string>& params, const std::string& key);
// Lower-case hex MD5 of a followed by b.
std::string md5HexOf(const std::string& a, const std::string& b);
// Lower-case hex SHA-256 of data.
std::string sha256Hex(const std::string& data);

// An extra CA file trusted for HTTPS besides the system's (config.json "ca_file"); "" for none.
void setHttpCaFile(const std::string& path);

// Outcome of the reply checks that every caller of the API server runs, in this order.
enum class ApiReply {
    Ok,       // "code" 0 (and "data" present when it was asked for)
    Failed,   // transport failure, not JSON, or no integer "code"
    Refused,  // "code" not 0; the server's text is in "msg"
    NoData,   // "data" null where the caller needs it
};

// Runs the checks and writes their error lines with the caller's file and line.
ApiReply checkApiReply(const Json::Value& rsp, bool needData, const char* file, int line);

#define CHECK_API_REPLY(rsp, needData) checkApiReply((rsp), (needData), logBaseName(__FILE__), __LINE__)
