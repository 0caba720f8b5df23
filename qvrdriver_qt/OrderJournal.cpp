#include "OrderJournal.h"

#include <QDateTime>
#include <QJsonArray>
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

void OrderJournal::put(const MoneyJournal::Entry& entry, Written done)
{
    run<MoneyJournal::Written>(
        m_owner, [entry, path = m_path] { return MoneyJournal(path).put(entry); },
        [done = std::move(done)](MoneyJournal::Written written) {
            if (done) done(written);
        });
}

void OrderJournal::remove(const std::string& id)
{
    remove_later({id}, m_path, m_owner);
}

void OrderJournal::get(const std::string& id, std::function<void(std::optional<MoneyJournal::Entry>)> done)
{
    run<std::optional<MoneyJournal::Entry>>(
        m_owner, [id, path = m_path] { return MoneyJournal(path).get(id); }, std::move(done));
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

std::string OrderJournal::replaced_by(const MoneyJournal::Entry& entry)
{
    // Shown only isolated on one line; any text marks it, so a spoilt number still never orders.
    return jsonfields::text(entry.resume, "replaced_by");
}

QString OrderJournal::claim_text(const MoneyJournal::Entry& entry)
{
    return QStringLiteral("此订单已用另一笔支付（交易号：%1），下面这笔支付也已成功，不会用于生成订单：\n")
               .arg(isolatedText(replaced_by(entry))) +
           knownLine(entry) + QStringLiteral("\n请凭此交易号联系服务商申领或退回此笔款项，请勿用它重复下单。");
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
    o.payment = {fromText(r, "pay_code_url"), QString::fromStdString(entry.trade)};
    o.paid = jsonfields::integer(r, "paid", 0) != 0;
    return o;
}

QString OrderJournal::untold_text(const std::vector<MoneyJournal::Entry>& entries)
{
    QString text = QStringLiteral("上次退出时有%1笔订单或支付无法恢复，可能已经扣费：").arg(entries.size());
    // A box taller than the screen hides its own button: a few lines, the rest in the log.
    const size_t shown = std::min(entries.size(), MoneyJournal::kNoticeEntries);
    for (size_t i = 0; i < shown; ++i) text += QStringLiteral("\n") + knownLine(entries[i]);
    if (shown < entries.size()) {
        text += QStringLiteral("\n另有 %1 笔未列出，详见日志。").arg(entries.size() - shown);
        for (size_t i = shown; i < entries.size(); ++i)
            qCCritical(moneyLog, "not listed in the notice: %s", MoneyJournal::describe(entries[i]).c_str());
    }
    return text + QStringLiteral("\n请在手机上查看订单和支付记录，确认后再决定是否重新下单，请勿重复支付。");
}

QString OrderJournal::unread_text(MoneyJournal::Fault fault)
{
    const QString why = fault == MoneyJournal::Fault::Busy ? QStringLiteral("正被另一个程序使用")
                                                           : QStringLiteral("无法打开（文件夹只读或锁文件被替换）");
    return QStringLiteral("支付记录暂时无法读取（%1），之前未确认的订单和支付稍后会自动再次读取。\n"
                          "在此之前请勿重复支付；如有疑问请在手机上查看订单和支付记录。")
        .arg(why);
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
