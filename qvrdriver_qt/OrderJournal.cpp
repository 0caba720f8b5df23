#include "OrderJournal.h"

#include <QDateTime>
#include <QJsonArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QThreadPool>
#include <algorithm>

#include "LogHandler.h"
#include "Money.h"
#include "MoneyMatter.h"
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
            // An order in doubt the user set aside to check later.
            return order.paid ? "paid by QR, the order request got no answer, set aside by the user: the order may exist"
                              : "order without an answer, set aside by the user: it may exist and be charged";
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

}  // namespace

OrderJournal::OrderJournal(QObject* owner, std::string path) : m_owner(owner), m_path(std::move(path)) {}

void OrderJournal::post(std::function<void()> task)
{
    // One thread, so changes reach the file in the order they were asked for; at the program's end
    // its destructor waits for the changes still queued.
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    (void)once;
    pool.start(std::move(task));
}

Json::Value OrderJournal::payload_of(const Order& order)
{
    Json::Value r(Json::objectValue);
    r["body"] = QJsonDocument(order.body).toJson(QJsonDocument::Compact).toStdString();
    r["pay_type"] = order.pay_type;
    r["company_id"] = order.company_id;
    r["detail"] = toText(order.detail);
    r["account"] = toText(order.account);
    r["provider"] = toText(order.provider);
    r["pay_code_url"] = toText(order.payment.pay_code_url);
    return r;
}

MoneyJournal::Entry OrderJournal::entry_for(State state, const Order& order, const QString& user, const std::string& id)
{
    MoneyJournal::Entry e;
    e.id = id;
    e.program = MoneyJournal::kQvrdriver;
    e.user = toText(user);
    e.state = state;
    e.what = whatOf(state, order);
    e.trade = toText(order.payment.out_trade_no);
    e.amountFen = order.total;
    e.when = QDateTime::currentSecsSinceEpoch();
    e.resume = payload_of(order);
    e.resume["paid"] = order.paid;
    return e;
}

void OrderJournal::put(const MoneyJournal::Entry& entry, Written done, QObject* context)
{
    run<MoneyJournal::Written>(
        context ? context : m_owner, [entry, path = m_path] { return MoneyJournal(path).put(entry); },
        [done = std::move(done)](MoneyJournal::Written written) {
            if (done) done(written);
        });
}

void OrderJournal::remove(const std::string& id)
{
    remove_later({id}, m_path, m_owner);
}

void OrderJournal::remove_later(const std::vector<std::string>& ids, std::string path, QObject* context,
                                std::function<void()> then)
{
    run<bool>(
        context,
        [ids, path = std::move(path)] {
            MoneyJournal journal(path);
            for (const std::string& id : ids)
                if (!journal.remove(id))
                    qCCritical(moneyLog, "entry %s could not be taken out of the money journal", id.c_str());
            return true;
        },
        [then = std::move(then)](bool) {
            if (then) then();
        });
}

std::optional<OrderJournal::Order> OrderJournal::order_of(const MoneyJournal::Entry& entry)
{
    const Json::Value& r = entry.resume;
    if (!r.isObject()) return std::nullopt;
    // Its money is read as every program reads it back: numbers, trades and states that hold up.
    std::string why;
    if (!MoneyMatter::fromEntry(entry, &why)) {
        qCWarning(moneyLog, "entry %s holds no order to resume: %s", entry.id.c_str(), why.c_str());
        return std::nullopt;
    }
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
    o.provider = fromText(r, "provider");
    o.payment = {fromText(r, "pay_code_url"), QString::fromStdString(entry.trade)};
    o.paid = jsonfields::integer(r, "paid", 0) != 0;
    return o;
}

QString OrderJournal::unread_text(MoneyJournal::Fault fault)
{
    const QString why = fault == MoneyJournal::Fault::Busy ? QStringLiteral("正被另一个程序使用")
                                                           : QStringLiteral("无法打开（文件夹只读或锁文件被替换）");
    return QStringLiteral("支付记录暂时无法读取（%1），之前未确认的订单和支付稍后会自动再次读取。\n"
                          "在此之前请勿重复支付；如有疑问请在手机上查看订单和支付记录。")
        .arg(why);
}

std::string OrderJournal::basis_of(const Order& order)
{
    // The documents with their options as the request sends them, hashed: one short line however
    // many documents there are, and any change of them shows.
    const QByteArray files =
        QJsonDocument(order.body.value(QStringLiteral("print_file")).toArray()).toJson(QJsonDocument::Compact);
    const QByteArray hash = QCryptographicHash::hash(files, QCryptographicHash::Sha256).toHex().left(16);
    return "account " + std::to_string(order.company_id) + ", " + money::formatFen(order.total) + ", " +
           std::to_string(order.body.value(QStringLiteral("print_file")).toArray().size()) + " document(s) " +
           hash.toStdString();
}

OrderJournal::Kept OrderJournal::sort_kept(const std::vector<MoneyJournal::Entry>& entries)
{
    Kept kept;
    kept.shared = MoneyMatter::tradesInSeveral(entries);
    for (const MoneyJournal::Entry& e : entries) {
        std::string why;
        std::optional<MoneyMatter> matter = MoneyMatter::fromEntry(e, &why);
        // An order request in doubt only the order page could show: without an order to show (or
        // with a resume that is not ours), the user is told it with its numbers instead.
        const bool requestInDoubt = e.state == MoneyJournal::State::InFlight || e.state == MoneyJournal::State::Unknown;
        if (matter && (!(e.resume.isObject() || e.resume.isNull()) || requestInDoubt) && !order_of(e)) {
            matter.reset();
            why = "it holds no order this program can show";
        }
        if (!matter) {
            qCWarning(moneyLog, "telling the user of money left in doubt before (%s): %s", why.c_str(),
                      MoneyJournal::describe(e).c_str());
            kept.told.push_back(e);
            continue;
        }
        // One without an order to show is still watched and told by its matter; it never reopens.
        if (!order_of(e)) qCCritical(moneyLog, "an entry holds no order this program can show: %s", MoneyJournal::describe(e).c_str());
        kept.matters.push_back(std::move(*matter));
    }
    return kept;
}

QString OrderJournal::told_words(const MoneyMatter& matter, const QString& words)
{
    const MoneyJournal::Entry e = matter.toEntry();
    const std::optional<Order> order = order_of(e);
    if (!order) return words;
    QStringList names;
    const QJsonArray files = order->body.value(QStringLiteral("print_file")).toArray();
    for (const QJsonValue& f : files) {
        if (names.size() == 3) break;
        names << plaintext::isolated(plaintext::oneLine(f.toObject().value(QStringLiteral("document_name")).toString()));
    }
    QString line = QStringLiteral("此订单：");
    if (!order->provider.isEmpty()) line += QStringLiteral("服务商 %1，").arg(plaintext::isolated(plaintext::oneLine(order->provider)));
    line += QStringLiteral("文件 %1").arg(names.join(QStringLiteral("、")));
    if (files.size() > names.size()) line += QStringLiteral(" 等%1个").arg(files.size());
    if (e.when > 0) line += QStringLiteral("，记录于 ") + QString::fromStdString(MoneyJournal::whenText(e.when));
    return words + QStringLiteral("\n") + line + QStringLiteral("。");
}
