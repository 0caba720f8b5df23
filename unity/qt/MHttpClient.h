#pragma once
// The requests of the Qt programs: each runs off the GUI thread and its reply comes back on the
// GUI thread to done, unless context is gone by then (a reply for a closed window is dropped).
// No nested event loop waits for a reply.
#include <QObject>
#include <functional>

#include "HttpClient.h"

class MHttpClient {
public:
    using Params = HttpClient::Params;
    using Done = std::function<void(const HttpReply&)>;

    static void get(QObject* context, const QString& url, const Params& params, const Params& headers, Done done);
    static void post(QObject* context, const QString& url, const Params& params, const Params& headers,
                     const QString& body, Done done, int timeoutMs = HttpClient::kTimeoutMs);
};
