/*
 * Serves three printing endpoints through handlers registered on the fake HTTP server. All three
 * read and change one ledger of balance, orders, QR trades and charges under m_mutex. budget
 * prices a job and opens an order "PO<n>". confirmPrint settles that order from the balance, or
 * opens a trade "T<n>" whose payment paySee reports after a set number of pending polls; a later
 * confirmation then settles the order as "qr". ledger and restoreLedger carry the ledger through
 * JSON so it can be taken back after a restart.
 */
#include "FakePrintingService.h"

#include "Money.h"

namespace fakes {

namespace {

// Parses a request parameter as an integer, giving -1 when it does not parse (empty, non-numeric
// or out of range) so callers' "<= 0" checks reject it. std::stoll reads leading digits, so "3abc"
// gives 3.
int64_t number(const RecordedRequest& request, const char* key)
{
    try {
        return std::stoll(request.param(key));
    } catch (...) {
        return -1;
    }
}

}  // namespace

FakePrintingService::FakePrintingService(FakeHttpServer& server) : m_paths(server)
{
    // Each endpoint path is routed to its private handler; the lambdas capture this.
    m_paths.handle(kBudget, [this](const RecordedRequest& r) { return budget(r); });
    m_paths.handle(kConfirmPrint, [this](const RecordedRequest& r) { return confirmPrint(r); });
    m_paths.handle(kPaySee, [this](const RecordedRequest& r) { return paySee(r); });
}

void FakePrintingService::setBalance(int64_t fen)
{
    std::lock_guard lock(m_mutex);
    m_balance = fen;
}

int64_t FakePrintingService::balance() const
{
    std::lock_guard lock(m_mutex);
    return m_balance;
}

void FakePrintingService::setPagePrice(int64_t monoFen, int64_t colorFen)
{
    std::lock_guard lock(m_mutex);
    m_monoPrice = monoFen;
    m_colorPrice = colorFen;
}

void FakePrintingService::setQrConfirmAfter(size_t pendingPolls)
{
    std::lock_guard lock(m_mutex);
    m_qrConfirmAfter = pendingPolls;
}

// Returns a copy taken under the lock, so callers can inspect it while handlers keep appending.
std::vector<FakePrintingService::Charge> FakePrintingService::charges() const
{
    std::lock_guard lock(m_mutex);
    return m_charges;
}

int64_t FakePrintingService::lastPrice() const
{
    std::lock_guard lock(m_mutex);
    return m_lastPrice;
}

// Takes balance, id counters, orders, trades and charges under one lock so the snapshot is
// consistent; prices, the poll threshold, the company flag, lastPrice and the hook are not part of
// it.
Json::Value FakePrintingService::ledger() const
{
    std::lock_guard lock(m_mutex);
    Json::Value v;
    v["balance"] = static_cast<Json::Int64>(m_balance);
    v["next_order"] = m_nextOrder;
    v["next_trade"] = m_nextTrade;
    v["orders"] = Json::Value(Json::objectValue);
    for (const auto& [id, o] : m_orders) {
        Json::Value& e = v["orders"][id];
        e["amount"] = static_cast<Json::Int64>(o.amount);
        e["settled"] = o.settled;
        e["qr_paid"] = o.qrPaid;
        e["trade"] = o.tradeNo;
    }
    v["trades"] = Json::Value(Json::objectValue);
    for (const auto& [no, t] : m_trades) {
        Json::Value& e = v["trades"][no];
        e["order"] = t.orderId;
        e["polls"] = static_cast<Json::UInt64>(t.polls);
        e["paid"] = t.paid;
    }
    v["charges"] = Json::Value(Json::arrayValue);
    for (const Charge& c : m_charges) {
        Json::Value e;
        e["order"] = c.orderId;
        e["amount"] = static_cast<Json::Int64>(c.amount);
        e["method"] = c.method;
        e["trade"] = c.tradeNo;
        v["charges"].append(e);
    }
    return v;
}

// Orders, trades and charges are parsed before the lock is taken, so a wrong-typed entry among
// them throws before any member changes; the members are then replaced together.
void FakePrintingService::restoreLedger(const Json::Value& v)
{
    std::map<std::string, Order> orders;
    for (const auto& id : v["orders"].getMemberNames()) {
        const Json::Value& e = v["orders"][id];
        // Fields in declaration order: amount, settled, qrPaid, tradeNo.
        orders[id] = Order{e["amount"].asInt64(), e["settled"].asBool(), e["qr_paid"].asBool(), e["trade"].asString()};
    }
    std::map<std::string, Trade> trades;
    for (const auto& no : v["trades"].getMemberNames()) {
        const Json::Value& e = v["trades"][no];
        // polls is restored, so a trade resumes its pending count: with the threshold at 2 and
        // polls at 1, one more poll is pending and the next reports paid.
        trades[no] = Trade{e["order"].asString(), static_cast<size_t>(e["polls"].asUInt64()), e["paid"].asBool()};
    }
    std::vector<Charge> charges;
    for (const Json::Value& e : v["charges"])
        charges.push_back({e["order"].asString(), e["amount"].asInt64(), e["method"].asString(), e["trade"].asString()});
    std::lock_guard lock(m_mutex);
    m_balance = v["balance"].asInt64();
    m_nextOrder = v["next_order"].asInt();
    m_nextTrade = v["next_trade"].asInt();
    m_orders = std::move(orders);
    m_trades = std::move(trades);
    m_charges = std::move(charges);
}

void FakePrintingService::openCompanyPrices()
{
    std::lock_guard lock(m_mutex);
    m_openCompanyPrices = true;
}

std::string FakePrintingService::payUrlFor(const std::string& tradeNo)
{
    return "https://127.0.0.1/pay?trade=" + tradeNo;
}

Reply FakePrintingService::budget(const RecordedRequest& request)
{
    Reply bad;
    // A queued bad reply is returned before any check or ledger change, so no order id is used up.
    if (m_bad.take(kBudget, bad)) return bad;
    std::lock_guard lock(m_mutex);
    const bool company = request.param("company_type") == "2" && !request.param("company_id").empty();
    // Without a token the request gets 401 unless it is a company request (company_type "2" with a
    // company_id) and openCompanyPrices was called.
    if (request.param("token").empty() && !(company && m_openCompanyPrices)) return Reply::refused(401, "请先登录");
    const int64_t copies = number(request, "num");
    const int64_t pages = number(request, "page");
    // As number() gives -1 for anything unparsable, a missing or non-numeric device_id, num or
    // page also lands on 400.
    if (number(request, "device_id") <= 0 || copies <= 0 || pages <= 0) return Reply::refused(400, "参数错误");
    const bool color = request.param("color") == "1";
    const int64_t perPage = color ? m_colorPrice : m_monoPrice;
    // Ids count up from m_nextOrder, "PO1" then "PO2"; they stay unique across restoreLedger
    // because next_order is carried too.
    const std::string orderId = "PO" + std::to_string(m_nextOrder++);
    Order order;
    // In fen: 3 copies of 4 mono pages at the default 50 fen gives 600.
    order.amount = copies * pages * perPage;
    m_orders[orderId] = order;
    m_lastPrice = order.amount;
    Json::Value data;
    // user_amount is the balance as it stands; nothing is deducted until confirmPrint.
    data["user_amount"] = static_cast<Json::Int64>(m_balance);
    data["print_amount"] = static_cast<Json::Int64>(order.amount);
    data["amount_explain"] = std::to_string(pages) + "页 × " + std::to_string(copies) + "份，" + (color ? "彩色" : "黑白") +
                             "每页" + money::formatFen(perPage) + "zu";
    data["order_id"] = orderId;
    return Reply::ok(data);
}

// Called with m_mutex held. The charge carries whatever trade number the order holds, empty unless
// a QR payment was started for it.
Reply FakePrintingService::settle(const std::string& orderId, Order& order, const std::string& method)
{
    if (!order.settled) {
        order.settled = true;
        m_charges.push_back({orderId, order.amount, method, order.tradeNo});
    }
    Json::Value data;
    data["pay_type"] = 1;
    return Reply::ok(data);
}

void FakePrintingService::onNetworkPrint(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_networkPrint = std::move(hook);
}

// Compares the charge count before and after confirmOrder to learn whether this call settled an
// order. The hook is copied under the lock and called outside it, so it may call back into the
// service. It fires only for print_type "2".
Reply FakePrintingService::confirmPrint(const RecordedRequest& request)
{
    const size_t settledBefore = charges().size();
    Reply reply = confirmOrder(request);
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        if (m_charges.size() > settledBefore) hook = m_networkPrint;
    }
    if (hook && request.param("print_type") == "2") hook(request.param("document_id"));
    return reply;
}

// Decides in order: queued bad reply, unknown order (404), already settled, paid by QR, then
// pay_type.
Reply FakePrintingService::confirmOrder(const RecordedRequest& request)
{
    Reply bad;
    if (m_bad.take(kConfirmPrint, bad)) return bad;
    std::lock_guard lock(m_mutex);
    const std::string orderId = request.param("order_id");
    auto it = m_orders.find(orderId);
    if (it == m_orders.end()) return Reply::refused(404, "订单不存在");
    Order& order = it->second;
    // An already settled order answers success again; settle records no charge for it, so method
    // "" is never stored.
    if (order.settled) return settle(orderId, order, "");
    if (order.qrPaid) return settle(orderId, order, "qr");
    const std::string payType = request.param("pay_type");
    if (payType == "1") {
        // Refused with code 1, leaving balance and order unchanged.
        if (m_balance < order.amount) return Reply::refused(1, "余额不足");
        m_balance -= order.amount;
        return settle(orderId, order, "balance");
    }
    // Types "2" and "3" both open a QR trade. Each call makes a new trade number and replaces the
    // order's tradeNo; the earlier trade stays in m_trades.
    if (payType != "2" && payType != "3") return Reply::refused(400, "pay_type error");
    order.tradeNo = "T" + std::to_string(m_nextTrade++);
    m_trades[order.tradeNo] = Trade{orderId};
    Json::Value data;
    // payType is "2" or "3" here, so std::stoi echoes it back as a number.
    data["pay_type"] = std::stoi(payType);
    data["out_trade_no"] = order.tradeNo;
    data["pay_code_url"] = payUrlFor(order.tradeNo);
    return Reply::ok(data);
}

// Each poll before payment counts one pending reply. With the default threshold of 2, the first
// two polls are pending and the third reports paid with code 0. Later polls keep answering paid.
Reply FakePrintingService::paySee(const RecordedRequest& request)
{
    Reply bad;
    if (m_bad.take(kPaySee, bad)) return bad;
    std::lock_guard lock(m_mutex);
    auto it = m_trades.find(request.param("out_trade_no"));
    if (it == m_trades.end()) return Reply::refused(404, "交易不存在");
    Trade& trade = it->second;
    if (!trade.paid && trade.polls < m_qrConfirmAfter) {
        ++trade.polls;
        return Reply::refused(kPendingCode, "等待支付");
    }
    trade.paid = true;
    // Marks the order paid by QR, so the next confirmPrint settles it with method "qr" without
    // touching the balance.
    m_orders[trade.orderId].qrPaid = true;
    return Reply::refused(0, "支付成功");
}

}  // namespace fakes
