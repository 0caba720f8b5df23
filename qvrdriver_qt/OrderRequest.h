#pragma once
// Has the server create the mail-order print order: one JSON body with the pay account, the
// provider, the delivery address, the remark and every document with its print options.
#include <QJsonObject>
#include <QList>
#include <functional>
#include <string>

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
    struct Answer {
        Result result = Result::Unknown;
        std::string order;  // the order number the service gave (Created)
        std::string msg;    // the service's own words of a refusal
    };
    using Done = std::function<void(const Answer&)>;

    static QJsonObject body(const PayAccount& account, const ServicerFields& servicer, const Address& address,
                            const QString& remark, const QList<QvrUIFile*>& documents);
    // Posts the body; done runs on the GUI thread unless context is gone.
    static void send(QObject* context, const QString& base_url, const QString& token, const QJsonObject& body,
                     Done done, int timeout_ms = HttpClient::kTimeoutMs);
    // One reader for both programs (PayingAnswer::needsData): only a success naming an order made
    // it; an id of 0 or none settled nothing.
    static Answer read_reply(const HttpReply& reply);
};
