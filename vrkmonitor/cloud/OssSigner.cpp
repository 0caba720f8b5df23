/*
 * Builds the object storage's V1 Authorization header. canonicalHeaders picks out and normalizes
 * the x-oss-* headers. stringToSign joins them with the verb, MD5, type, date and resource.
 * signature takes the HMAC-SHA1 of that string with the secret and base64-encodes it, and
 * authorization puts the key id in front. httpDate formats a time in the GMT form the request's
 * date holds. All members are static and keep no state.
 */
#include "OssSigner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

std::string lower(std::string text)
{
    // The lambda takes unsigned char so bytes above 127 reach tolower as non-negative values,
    // which tolower requires.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text)
{
    // Only spaces and tabs are stripped, e.g. "  a b\t" gives "a b"; an empty or all-blank value
    // gives an empty string.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string OssSigner::canonicalHeaders(const std::map<std::string, std::string>& headers)
{
    // Keying by the lower-cased name sorts the signed headers and merges names that differ only in
    // case; the input map's own order decides which value is written last and kept.
    std::map<std::string, std::string> signedHeaders;
    for (const auto& [name, value] : headers) {
        std::string key = lower(name);
        // rfind at position 0 is a prefix test: "X-OSS-Meta-A" with " v " becomes
        // "x-oss-meta-a:v\n".
        if (key.rfind("x-oss-", 0) == 0) signedHeaders[key] = trimmed(value);
    }
    std::string out;
    for (const auto& [name, value] : signedHeaders) out += name + ":" + value + "\n";
    return out;
}

std::string OssSigner::stringToSign(const Request& r)
{
    // Each fixed field ends in a newline even when empty. The canonical headers already end in
    // newlines, so the resource follows them directly.
    return r.verb + "\n" + r.contentMd5 + "\n" + r.contentType + "\n" + r.date + "\n" + canonicalHeaders(r.headers) +
           r.resource;
}

std::string OssSigner::signature(const std::string& secret, const std::string& stringToSign)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A failed HMAC yields an empty signature, so the header reads "OSS id:".
    if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), digest, &size))
        return {};
    return base64(std::string(reinterpret_cast<const char*>(digest), size));
}

std::string OssSigner::authorization(const std::string& accessKeyId, const std::string& secret, const Request& request)
{
    return "OSS " + accessKeyId + ":" + signature(secret, stringToSign(request));
}

std::string OssSigner::base64(const std::string& bytes)
{
    // Four characters per started 3-byte group, plus one for the NUL that EVP_EncodeBlock writes;
    // a 20-byte SHA-1 digest needs 4*(22/3)+1 = 29.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    // The returned count excludes the NUL, so only the encoded characters are kept.
    return std::string(reinterpret_cast<const char*>(out.data()), n < 0 ? 0 : static_cast<size_t>(n));
}

std::string OssSigner::httpDate(std::time_t when)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // gmtime_r gives UTC whatever the local zone is; tm_year counts from 1900 and tm_mon from 0,
    // hence the offset and the table lookups.
    gmtime_r(&when, &tm);
    char out[40];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return out;
}
