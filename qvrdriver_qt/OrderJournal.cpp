#include "OrderJournal.h"

#include <QJsonDocument>

#include "platform/JsonFields.h"

namespace {

using State = MoneyJournal::State;

const char* whatOf(State state, const OrderJournal::Order& order)
{
    const bool qr = order.pay_type != 1;
    switch (state) {
        case State::InFlight:
            return order.paid  ? "paid by QR, the order request is on its way"
                   : qr        ? "a QR payment is being opened"
                               : "balance order request on its way";
        case State::Unknown:
            return order.paid ? "paid by QR, the order request got no answer: the order may exist"
                              : "balance order without an answer: it may exist and be charged";
        case State::QrShown:
            return "QR code shown: it may have been paid, and no order was made";
        case State::PaidNotConfirmed:
        case State::PaidNoOrder:
            return "paid by QR, no order was made for the payment";
        case State::Notice:
        case State::Sending:  // a print job's state; no order ever has it
            break;
    }
    return "notice";
}

std::string toText(const QString& s)
{
    return s.toStdString();
}

QString fromText(const Json::Value& v, const char* key)
{
    return QString::fromStdString(jsonfields::text(v, key));
}

}  // namespace

OrderJournal::OrderJournal(std::string path) : m_journal(std::move(path)) {}

bool OrderJournal::write(State state, const Order& order, const QString& user)
{
    MoneyJournal::Entry e;
    if (m_id.empty()) m_id = MoneyJournal::newId();
    e.id = m_id;
    e.program = MoneyJournal::kQvrdriver;
    e.user = toText(user);
    e.state = state;
    e.what = whatOf(state, order);
    e.trade = toText(order.payment.out_trade_no);
    e.amountFen = order.total;
    Json::Value& r = e.resume;
    r["body"] = QJsonDocument(order.body).toJson(QJsonDocument::Compact).toStdString();
    r["pay_type"] = order.pay_type;
    r["company_id"] = order.company_id;
    r["detail"] = toText(order.detail);
    r["account"] = toText(order.account);
    r["pay_code_url"] = toText(order.payment.pay_code_url);
    r["paid"] = order.paid;
    return m_journal.put(e);
}

bool OrderJournal::settle()
{
    if (m_id.empty()) return true;
    if (!m_journal.remove(m_id)) return false;
    m_id.clear();
    return true;
}

std::optional<MoneyJournal::Entry> OrderJournal::entry()
{
    if (m_id.empty()) return std::nullopt;
    return m_journal.get(m_id);
}

std::optional<OrderJournal::Order> OrderJournal::order_of(const MoneyJournal::Entry& entry)
{
    const Json::Value& r = entry.resume;
    if (!r.isObject()) return std::nullopt;
    // The body is JSON kept as text: the checked parse decides, Qt's reader only converts it.
    const std::string text = jsonfields::text(r, "body");
    Json::Value checked;
    if (!jsonfields::parseObject(text, checked)) return std::nullopt;
    const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!body.isObject()) return std::nullopt;
    Order o;
    o.body = body.object();
    o.pay_type = jsonfields::integer(r, "pay_type", 1);
    o.company_id = jsonfields::integer(r, "company_id", 0);
    o.total = entry.amountFen;
    o.detail = fromText(r, "detail");
    o.account = fromText(r, "account");
    o.payment = {fromText(r, "pay_code_url"), QString::fromStdString(entry.trade)};
    o.paid = jsonfields::integer(r, "paid", 0) != 0;
    return o;
}
