#include "OrderJournal.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "Money.h"
#include "PlainText.h"
#include "ServiceNumber.h"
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

// Balance, WeChat or Alipay: any other number is no payment this program made.
bool knownPayType(int type)
{
    return type >= 1 && type <= 3;
}

// The documents of a kept body: each an object naming a document the service gave.
bool documentsValid(const Json::Value& body)
{
    const Json::Value* files = jsonfields::member(body, "print_file");
    if (!files || !files->isArray() || files->empty()) return false;
    for (const Json::Value& f : *files) {
        const Json::Value* id = jsonfields::member(f, "document_id");
        if (!id || !id->isString() || !servicenumber::valid(id->asString())) return false;
    }
    return true;
}

QString isolatedText(const std::string& s)
{
    return plaintext::isolated(plaintext::oneLine(QString::fromStdString(s)));
}

// One line of what is known of an entry, each field isolated so none reorders the next.
QString knownLine(const MoneyJournal::Entry& e)
{
    QString line = isolatedText(e.program);
    if (e.when > 0)
        line += QStringLiteral("  时间：") + QDateTime::fromSecsSinceEpoch(e.when).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!e.order.empty()) line += QStringLiteral("  订单号：") + isolatedText(e.order);
    if (!e.trade.empty()) line += QStringLiteral("  交易号：") + isolatedText(e.trade);
    // A QR payment is paid in yuan on the phone; the balance is kept in zu.
    if (e.amountFen >= 0)
        line += QStringLiteral("  金额：") + QString::fromStdString(money::formatFen(e.amountFen)) +
                (e.trade.empty() ? QStringLiteral("zu") : QStringLiteral("元"));
    return line;
}

}  // namespace

OrderJournal::OrderJournal(std::string path) : m_journal(std::move(path)) {}

MoneyJournal::Written OrderJournal::write(State state, const Order& order, const QString& user)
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
    if (!documentsValid(checked)) return std::nullopt;
    Order o;
    o.body = body.object();
    o.pay_type = jsonfields::integer(r, "pay_type", -1);
    o.company_id = jsonfields::integer(r, "company_id", -1);
    if (!knownPayType(o.pay_type) || o.company_id < 0) return std::nullopt;
    if (!entry.trade.empty() && !servicenumber::valid(entry.trade)) return std::nullopt;
    o.total = entry.amountFen;
    o.detail = fromText(r, "detail");
    o.account = fromText(r, "account");
    o.payment = {fromText(r, "pay_code_url"), QString::fromStdString(entry.trade)};
    o.paid = jsonfields::integer(r, "paid", 0) != 0;
    return o;
}

QString OrderJournal::untold_text(const std::vector<MoneyJournal::Entry>& entries)
{
    QString text = QStringLiteral("上次退出时有%1笔订单或支付无法恢复，可能已经扣费：").arg(entries.size());
    for (const MoneyJournal::Entry& e : entries) text += QStringLiteral("\n") + knownLine(e);
    return text + QStringLiteral("\n请在手机上查看订单和支付记录，确认后再决定是否重新下单，请勿重复支付。");
}

QString OrderJournal::expired_text(const MoneyJournal::Entry& entry)
{
    return QStringLiteral("一张支付二维码已过期，未查到它的付款：\n") + knownLine(entry) +
           QStringLiteral("\n如您已用此二维码付款，订单未生成，请联系服务商申领此笔款项。");
}

QString OrderJournal::paid_unrecorded_text(MoneyJournal::Fault fault, const QString& trade)
{
    QString why;
    switch (fault) {
    case MoneyJournal::Fault::Busy: why = QStringLiteral("支付记录正被另一个程序使用"); break;
    case MoneyJournal::Fault::LockFailed: why = QStringLiteral("支付记录文件无法打开（文件夹只读或被替换）"); break;
    case MoneyJournal::Fault::Full: why = QStringLiteral("未确认的支付记录太多"); break;
    default: why = QStringLiteral("无法写入支付记录，请检查磁盘空间"); break;
    }
    return QStringLiteral("您已支付成功，支付交易号：%1\n但%2，订单尚未提交。\n问题解决后请再次点击“提 交”生成订单，不会重复扣款。")
        .arg(plaintext::isolated(trade), why);
}
