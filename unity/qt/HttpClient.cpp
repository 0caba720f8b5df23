/*
 * Adapts Qt-typed request arguments to the libcurl-based CHttpClient and folds its transfer code,
 * HTTP status and body into one HttpReply.
 */
#include "HttpClient.h"

#include <cstring>

#include "CHttpClient.h"
#include "Redact.h"
#include "log.h"

namespace {

CHttpClient::StringMap toStd(const HttpClient::Params& map)
{
    CHttpClient::StringMap out;
    // QMap keys are unique, so each parameter appears once in the std map.
    for (auto it = map.cbegin(); it != map.cend(); ++it) out[it.key().toStdString()] = it.value().toStdString();
    return out;
}

QString bodyText(const std::string& bytes)
{
    // strlen stops at the first NUL, so a reply "ab\0cd" becomes "ab".
    return QString::fromUtf8(bytes.c_str(), static_cast<int>(std::strlen(bytes.c_str())));
}

}  // namespace

HttpReply HttpClient::request(const QString& method, const QString& url, const Params& params, const Params& headers,
                              const QString& body, int timeoutMs)
{
    CHttpClient client;
    // The connect phase gets at most 5 s of the whole budget; with the default 10000 ms that is
    // 5000 connect and 10000 total.
    client.connectTimeoutMs = std::min(timeoutMs, 5000);
    client.timeoutMs = timeoutMs;
    CHttpClient::StringMap headerMap = {{"Content-Type", "text/html"}};
    // Caller headers are written after the default, so one of the same name replaces "text/html".
    for (auto& [name, value] : toStd(headers)) headerMap[name] = value;
    const CHttpClient::StringMap query = toStd(params);
    const std::string target = url.toStdString();
    std::string reply;
    HttpReply out;
    if (method == QLatin1String("get")) {
        out.curlCode = client.get(&query, &headerMap, reply, target, &out.status);
    } else {
        const std::string bytes = body.toStdString();
        LOG_DEBUG("POST %s body = %s", target.c_str(), replyExcerpt(bytes).c_str());
        out.curlCode = client.post(&query, bytes, &headerMap, reply, target, &out.status);
    }
    // Both the transfer and the status must succeed: curl 0 with 204 is ok, curl 0 with 301 or 500
    // is not.
    out.ok = out.curlCode == 0 && out.status >= 200 && out.status < 300;
    out.body = bodyText(reply);
    // The body is still returned on failure.
    if (!out.ok) LOG_WARNING("request %s failed: curl %d, HTTP %ld", target.c_str(), out.curlCode, out.status);
    return out;
}
