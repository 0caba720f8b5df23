#pragma once
// The object storage's V1 request signature: HMAC-SHA1 of the canonical request with the
// access key secret, base64-encoded, sent as "Authorization: OSS <id>:<signature>".
#include <ctime>
#include <map>
#include <string>

class OssSigner {
public:
    struct Request {
        std::string verb = "PUT";
        std::string contentMd5;   // base64 of the body's MD5 digest
        std::string contentType;
        std::string date;         // RFC 1123, GMT
        std::map<std::string, std::string> headers;  // every header sent; only x-oss-* are signed
        std::string resource;     // "/BUCKET/KEY", the key not percent-encoded
    };

    // "name:value\n" per x-oss-* header, names lower-cased and sorted, values trimmed.
    static std::string canonicalHeaders(const std::map<std::string, std::string>& headers);
    static std::string stringToSign(const Request& request);
    static std::string signature(const std::string& secret, const std::string& stringToSign);
    static std::string authorization(const std::string& accessKeyId, const std::string& secret,
                                     const Request& request);

    static std::string base64(const std::string& bytes);
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    static std::string httpDate(std::time_t when);
};
