#pragma once
// Has the server create the mail-order print order: one JSON body with the pay account, the
// provider, the delivery address, the remark and every document with its print options.
#include <QJsonObject>
#include <QList>
#include <functional>

#include "HttpClient.h"
#include "PayAccount.h"

class Address;
class QObject;
class QvrUIFile;
struct ServicerFields;

class OrderRequest {
public:
    static constexpr const char* kPath = "/c3/cloud_order/creatOrderwithfiles";

    enum class Result {
        Created,
        Failed,   // refused or never reached the server: no order
        Unknown,  // sent, but no answer came: the order may have been made
    };
    using Done = std::function<void(Result)>;

    static QJsonObject body(const PayAccount& account, const ServicerFields& servicer, const Address& address,
                            const QString& remark, const QList<QvrUIFile*>& documents);
    // Posts the body; done runs on the GUI thread unless context is gone.
    static void send(QObject* context, const QString& base_url, const QString& token, const QJsonObject& body,
                     Done done, int timeout_ms = HttpClient::kTimeoutMs);
    static Result read_reply(const HttpReply& reply);
};
