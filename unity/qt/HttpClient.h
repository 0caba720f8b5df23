#pragma once
// One HTTP request of the Qt programs over unity's libcurl client (verified TLS, query encoding,
// time-outs, size cap). Blocking: it runs off the GUI thread, through MHttpClient.
#include <QMap>
#include <QString>

#include "PayingAnswer.h"

struct HttpReply {
    bool ok = false;  // the transfer finished and the status was 2xx
    int curlCode = 0;
    long status = 0;  // 0 when no reply arrived
    QString body;     // UTF-8, up to its first NUL; also kept for an error status

    // What the client saw, for PayingAnswer::read.
    RawReply raw() const { return {curlCode, status, body.toStdString()}; }
};

class HttpClient {
public:
    using Params = QMap<QString, QString>;
    static constexpr int kTimeoutMs = 10000;

    // method "get" (exact case) sends a GET, anything else a POST with the body. The parameters
    // travel percent-encoded in the query, also for a POST; Content-Type is "text/html" unless
    // headers names another. Any thread.
    static HttpReply request(const QString& method, const QString& url, const Params& params, const Params& headers,
                             const QString& body, int timeoutMs = kTimeoutMs);
};
