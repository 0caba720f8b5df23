/*
 * Builds and posts the create-order request and reads its reply. body() turns the pay account,
 * provider, address, remark and each document into one JSON object, with numbers sent as strings.
 * send() posts it as JSON, with the token as a parameter, and passes read_reply()'s Answer to
 * done. read_reply() sorts the reply into Created with its order id, Failed with the service's
 * message, or Unknown.
 */
#include "OrderRequest.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include "Address.h"
#include "MHttpClient.h"
#include "QvrUIFile.h"
#include "ServicerFields.h"
#include "ToolKit.h"
#include "platform/JsonFields.h"

namespace {

// One print_file entry per document, with every number written as a decimal string.
QJsonObject documentObject(const QvrUIFile& d)
{
    const auto num = [](int v) { return QString::number(v); };
    QJsonObject o;
    o["document_id"] = d.m_document_id;
    o["document_name"] = d.m_display_name;
    o["size"] = QvrUIFile::toText_size(d.m_size);
    // Any nonzero m_duplex sets double to "1", but only 2 sets double_type to "1"; for example 1
    // gives double "1" and double_type "0".
    o["double"] = d.m_duplex != 0 ? "1" : "0";
    o["double_type"] = d.m_duplex == 2 ? "1" : "0";
    o["color"] = num(d.m_color);
    o["split_start_page"] = num(d.m_start_page);
    o["split_end_page"] = num(d.m_end_page);
    o["material"] = num(d.m_material);
    o["cover"] = "0";
    o["cover_material"] = "";
    o["binding"] = num(d.m_binding);
    o["share"] = num(d.m_copies);
    // The page count is inclusive: pages 3 to 7 give "5".
    o["one_page"] = num(d.m_end_page - d.m_start_page + 1);
    return o;
}

}  // namespace

QJsonObject OrderRequest::body(const PayAccount& account, const ServicerFields& servicer, const Address& address,
                               const QString& remark, const QList<QvrUIFile*>& documents)
{
    QJsonObject o;
    o["source"] = "pc";
    o["remark"] = remark;
    // Company id 0 is the user's own account and is sent as "personal".
    o["decAmountType"] = account.company_id != 0 ? "company" : "personal";
    o["company_id"] = QString::number(account.company_id);
    o["merchant_id"] = QString::number(servicer.id);
    o["receive_name"] = address.name;
    o["receive_mobile"] = address.mobile;
    o["province"] = address.province;
    o["city"] = address.city;
    o["area"] = address.area;
    o["address"] = address.address;
    // The server prices the order by the first document's paper.
    int cloudPriceId = 0;
    // With no documents, cloudPriceId stays 0.
    if (!documents.isEmpty()) cloudPriceId = servicer.price_rules.value(documents.first()->m_material).cloud_price_id;
    o["cloudPriceId"] = QString::number(cloudPriceId);
    o["freight_templat_id"] = "0";
    o["lng"] = "0";
    o["lat"] = "0";
    QJsonArray files;
    for (const QvrUIFile* d : documents) files.append(documentObject(*d));
    o["print_file"] = files;
    return o;
}

void OrderRequest::send(QObject* context, const QString& base_url, const QString& token, const QJsonObject& body,
                        Done done, int timeout_ms)
{
    // kPath is appended to base_url, so base_url must not end in a slash the path would double.
    MHttpClient::post(context, base_url + QString::fromLatin1(kPath), {{QStringLiteral("token"), token}},
                      {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}},
                      ToolKit::json_to_string(body),
                      [done = std::move(done)](const HttpReply& reply) { done(read_reply(reply)); }, timeout_ms);
}

OrderRequest::Answer OrderRequest::read_reply(const HttpReply& reply)
{
    qDebug("creatOrderwithfiles replied: %s", qUtf8Printable(reply.body));
    const PayingAnswer answer = PayingAnswer::read(reply.raw(), PayingAnswer::madeOrder());
    // Only an answer that is done counts as Created, and the order id is read from data as text or
    // a number.
    if (answer.done()) return {Result::Created, jsonfields::textOrNumber(answer.reply["data"], "order_id"), {}};
    if (answer.refused()) {
        qWarning("creatOrderwithfiles refused: %s %s", answer.why.c_str(), answer.msg.c_str());
        return {Result::Failed, {}, answer.msg};
    }
    // A reply that is neither done nor refused counts as Unknown, so the caller must treat the
    // order as possibly made.
    qWarning("creatOrderwithfiles: the order may have been made (%s)", answer.why.c_str());
    return {Result::Unknown, {}, {}};
}
