/*
 * Serves the payment, payment-poll and order-creation paths on a shared fake HTTP server, with
 * payments, order bodies and one-shot failure counters all under one mutex. The constructor first
 * takes whatever handlers were already installed for the poll and order paths, so trade numbers
 * and order bodies this service does not own still reach them. Tests set up behaviour with the
 * setters, whose counters go down by one per request served, then read payments(), orders() or
 * ledger(). ledger() and restoreLedger() carry that state across a restart.
 */
#include "FakePayService.h"

namespace fakes {

// The previous handlers are read in the initializer list before m_paths installs the replacements;
// this works because the member order puts m_paths after both handler fields.
FakePayService::FakePayService(FakeHttpServer& server)
    : m_otherPaySee(server.handler(kPaySee)), m_otherOrders(server.handler(kCreateOrder)), m_paths(server)
{
    m_paths.handle(kThirdPay, [this](const RecordedRequest& r) { return thirdPay(r); });
    m_paths.handle(kPaySee, [this](const RecordedRequest& r) { return paySee(r); });
    m_paths.handle(kCreateOrder, [this](const RecordedRequest& r) { return createOrder(r); });
}

std::string FakePayService::payCodeFor(const std::string& tradeNo)
{
    return "weixin://wxpay/bizpayurl?pr=" + tradeNo;
}

// paySee compares against the current threshold on each poll, so this also changes payments
// already open. With confirmAfter(2), the first two polls answer unpaid and the third finds the
// payment paid.
void FakePayService::confirmAfter(size_t unpaidPolls)
{
    std::lock_guard lock(m_mutex);
    m_confirm = true;
    m_confirmAfter = unpaidPolls;
}

void FakePayService::neverConfirm()
{
    std::lock_guard lock(m_mutex);
    m_confirm = false;
}

std::vector<FakePayment> FakePayService::payments() const
{
    std::lock_guard lock(m_mutex);
    return m_payments;
}

void FakePayService::setPollDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_pollDelay = delay;
}

void FakePayService::dropNextPolls(size_t n)
{
    std::lock_guard lock(m_mutex);
    m_dropPolls = n;
}

void FakePayService::answerNextPolls(size_t n, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_answerPolls = n;
    m_pollAnswer = std::move(reply);
}

void FakePayService::failNextOrders(size_t n)
{
    std::lock_guard lock(m_mutex);
    m_failOrders = n;
}

void FakePayService::setOrderDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_orderDelay = delay;
}

void FakePayService::cutNextOrders(size_t n, size_t bytes, std::chrono::milliseconds hold)
{
    std::lock_guard lock(m_mutex);
    m_cutOrders = n;
    m_cutBytes = bytes;
    m_cutHold = hold;
}

std::vector<Json::Value> FakePayService::orders() const
{
    std::lock_guard lock(m_mutex);
    return m_orders;
}

Json::Value FakePayService::ledger() const
{
    std::lock_guard lock(m_mutex);
    Json::Value v;
    v["next_order_id"] = m_nextOrderId;
    v["payments"] = Json::Value(Json::arrayValue);
    for (const FakePayment& p : m_payments) {
        Json::Value e;
        e["trade"] = p.tradeNo;
        e["pay_type"] = p.payType;
        e["amount"] = static_cast<Json::Int64>(p.amount);
        e["polls"] = static_cast<Json::UInt64>(p.polls);
        e["paid"] = p.paid;
        v["payments"].append(e);
    }
    v["orders"] = Json::Value(Json::arrayValue);
    for (const Json::Value& body : m_orders) v["orders"].append(body);
    return v;
}

void FakePayService::restoreLedger(const Json::Value& v)
{
    // Everything is read into locals before the lock is taken, so a type error thrown by jsoncpp
    // leaves the current state unchanged. A missing key reads as null: no payments, no orders, and
    // next_order_id 0.
    std::vector<FakePayment> payments;
    for (const Json::Value& e : v["payments"])
        payments.push_back({e["trade"].asString(), e["pay_type"].asInt(), e["amount"].asInt64(),
                            static_cast<size_t>(e["polls"].asUInt64()), e["paid"].asBool()});
    std::vector<Json::Value> orders(v["orders"].begin(), v["orders"].end());
    const int nextOrderId = v["next_order_id"].asInt();
    std::lock_guard lock(m_mutex);
    m_nextOrderId = nextOrderId;
    m_payments = std::move(payments);
    m_orders = std::move(orders);
}

Reply FakePayService::thirdPay(const RecordedRequest& r)
{
    if (r.param("token").empty()) return Reply::refused(401, "请先登录");
    const std::string type = r.param("pay_type");
    const std::string amount = r.param("amount");
    if (type.empty() || amount.empty()) return Reply::refused(2, "参数错误");
    std::lock_guard lock(m_mutex);
    FakePayment p;
    // The number comes from the count of payments so far, so the first trade is the base plus 1
    // and the second the base plus 2.
    p.tradeNo = "T" + std::to_string(20261214000 + m_payments.size() + 1);
    // atoi and atoll give 0 for text that is not a number, so a non-empty but malformed value is
    // stored as 0.
    p.payType = std::atoi(type.c_str());
    p.amount = std::atoll(amount.c_str());
    m_payments.push_back(p);
    Json::Value data;
    data["pay_code_url"] = payCodeFor(p.tradeNo);
    data["out_trade_no"] = p.tradeNo;
    return Reply::ok(data);
}

Reply FakePayService::paySee(const RecordedRequest& r)
{
    if (r.param("token").empty()) return Reply::refused(401, "请先登录");
    {
        std::lock_guard lock(m_mutex);
        for (auto& p : m_payments) {
            if (p.tradeNo != r.param("out_trade_no")) continue;
            // The paid check runs before polls is raised, so it counts only earlier polls. Once
            // set, paid stays set even after neverConfirm().
            if (!p.paid && m_confirm && p.polls >= m_confirmAfter) p.paid = true;
            ++p.polls;
            Reply reply = p.paid ? Reply::ok() : Reply::refused(kUnpaidCode, "未支付");
            if (m_dropPolls > 0) {
                --m_dropPolls;
                reply.truncateTo = 0;
            }
            // If both counters are pending, the scripted reply replaces the dropped one, which
            // loses its truncation, and both counters still go down.
            if (m_answerPolls > 0) {
                --m_answerPolls;
                reply = m_pollAnswer;
            }
            return reply.after(m_pollDelay);
        }
    }
    // Only trade numbers unknown here reach this point. The lock has already been released, so the
    // earlier handler runs without m_mutex held.
    if (m_otherPaySee) return m_otherPaySee(r);
    return Reply::refused(3, "订单不存在");
}

bool FakePayService::isProgramOrder(const Json::Value& body)
{
    // An empty print_file list fails this check. So does any entry whose cover_material is
    // missing, not a string, or not empty.
    if (!body.isObject() || !body["print_file"].isArray() || body["print_file"].empty()) return false;
    for (const Json::Value& file : body["print_file"])
        if (!file.isObject() || !file["cover_material"].isString() || !file["cover_material"].asString().empty())
            return false;
    return true;
}

Reply FakePayService::createOrder(const RecordedRequest& r)
{
    const Json::Value body = r.json();
    // Dispatch happens before the token check, so order bodies sent to the earlier handler are not
    // token-checked here. With no earlier handler, every body is handled below.
    if (m_otherOrders && !isProgramOrder(body)) return m_otherOrders(r);
    if (r.param("token").empty()) return Reply::refused(401, "请先登录");
    std::lock_guard lock(m_mutex);
    Reply reply;
    // A scripted failure is used up before the body is validated, so even a malformed body
    // consumes one.
    if (m_failOrders > 0) {
        --m_failOrders;
        reply = Reply::refused(1, "订单生成失败");
    } else if (!body.isObject() || !body["print_file"].isArray() || body["print_file"].empty()) {
        reply = Reply::refused(2, "参数错误");
    } else {
        // Made before a stalled answer goes out: a client that gives up has still ordered.
        m_orders.push_back(body);
        Json::Value data;
        // Ids start at 5001 and rise by one for each accepted order; refused orders take no id.
        data["order_id"] = m_nextOrderId++;
        reply = Reply::ok(data);
        // Only accepted orders can be cut, and each has already been recorded, so it still appears
        // in orders().
        if (m_cutOrders > 0) {
            --m_cutOrders;
            reply.cutAfter(m_cutBytes, m_cutHold);
        }
    }
    return reply.after(m_orderDelay);
}

}  // namespace fakes
