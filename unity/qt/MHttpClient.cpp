/*
 * Sends each request through runInBackground, so HttpClient::request blocks on a pool thread and
 * the reply reaches done on the GUI thread. If context is destroyed first, the reply is discarded.
 */
#include "MHttpClient.h"

#include "BackgroundCall.h"

namespace {

void send(QObject* context, const QString& method, const QString& url, const MHttpClient::Params& params,
          const MHttpClient::Params& headers, const QString& body, MHttpClient::Done done,
          int timeoutMs = HttpClient::kTimeoutMs)
{
    runInBackground<HttpReply>(
        context,
        [method, url, params, headers, body, timeoutMs] {
            return HttpClient::request(method, url, params, headers, body, timeoutMs);
        },
        [done = std::move(done)](HttpReply reply) { done(reply); });
}

}  // namespace

void MHttpClient::get(QObject* context, const QString& url, const Params& params, const Params& headers, Done done)
{
    // The lowercase "get" is what HttpClient matches to send a GET, and the empty body is not
    // used.
    send(context, QStringLiteral("get"), url, params, headers, QString(), std::move(done));
}

void MHttpClient::post(QObject* context, const QString& url, const Params& params, const Params& headers,
                       const QString& body, Done done, int timeoutMs)
{
    // Any method other than "get" is sent as a POST carrying the body.
    send(context, QStringLiteral("post"), url, params, headers, body, std::move(done), timeoutMs);
}
