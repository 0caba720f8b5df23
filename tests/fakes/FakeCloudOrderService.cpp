/*
 * Simulates the payment and order endpoints. thirdPay opens a trade with zero polls; paySee
 * answers pending until the trade has been polled m_paidAfter times, then reports it paid and
 * counts it once in m_paidUnordered; createOrder uses up one such paid trade per order, and only
 * when none is left asks the charge callback. A trade therefore pays for an order only once a poll
 * has reported it paid. The delays apply to thirdPay and createOrder only, and ledger and
 * restoreLedger copy the next trade number, the polls and the orders.
 */
#include "FakeCloudOrderService.h"

namespace fakes {

FakeCloudOrderService::FakeCloudOrderService(FakeHttpServer& api) : m_paths(api)
{
    m_paths.handle(kThirdPay, [this](const RecordedRequest& r) { return delayed(thirdPay(r)); });
    m_paths.handle(kPaySee, [this](const RecordedRequest& r) { return paySee(r); });
    // The order is made as soon as the request arrives; only its reply carries both m_delay and
    // m_orderDelay.
    m_paths.handle(kCreateOrder, [this](const RecordedRequest& r) { return delayed(createOrder(r), true); });
}

void FakeCloudOrderService::chargeFrom(Charge charge)
{
    std::lock_guard lock(m_mutex);
    m_charge = std::move(charge);
}

void FakeCloudOrderService::setPaidAfter(size_t pendingPolls)
{
    std::lock_guard lock(m_mutex);
    m_paidAfter = pendingPolls;
}

void FakeCloudOrderService::refuseOrders(size_t n, Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_refuse = n;
    m_refusal = std::move(reply);
}

void FakeCloudOrderService::setDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_delay = delay;
}

void FakeCloudOrderService::setOrderDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_orderDelay = delay;
}

// The delays are read under the lock and added together onto the reply.
Reply FakeCloudOrderService::delayed(Reply reply, bool order) const
{
    std::lock_guard lock(m_mutex);
    return reply.after(m_delay + (order ? m_orderDelay : std::chrono::milliseconds(0)));
}

std::vector<Json::Value> FakeCloudOrderService::orders() const
{
    std::lock_guard lock(m_mutex);
    return m_orders;
}

Json::Value FakeCloudOrderService::ledger() const
{
    std::lock_guard lock(m_mutex);
    Json::Value v;
    v["next_trade"] = m_nextTrade;
    v["polls"] = Json::Value(Json::objectValue);
    for (const auto& [trade, polls] : m_polls) v["polls"][trade] = static_cast<Json::UInt64>(polls);
    v["orders"] = Json::Value(Json::arrayValue);
    for (const Json::Value& body : m_orders) v["orders"].append(body);
    return v;
}

// Every value is converted before the lock is taken, so a value of the wrong type throws before
// any state is replaced.
void FakeCloudOrderService::restoreLedger(const Json::Value& v)
{
    std::map<std::string, size_t> polls;
    for (const auto& trade : v["polls"].getMemberNames()) polls[trade] = static_cast<size_t>(v["polls"][trade].asUInt64());
    std::vector<Json::Value> orders(v["orders"].begin(), v["orders"].end());
    const int nextTrade = v["next_trade"].asInt();
    std::lock_guard lock(m_mutex);
    m_nextTrade = nextTrade;
    m_polls = std::move(polls);
    m_orders = std::move(orders);
}

bool FakeCloudOrderService::tradePaid(const std::string& tradeNo) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_polls.find(tradeNo);
    // With m_paidAfter 2, this is true once two polls have been answered pending.
    return it != m_polls.end() && it->second >= m_paidAfter;
}

Reply FakeCloudOrderService::thirdPay(const RecordedRequest& r)
{
    if (r.param("token").empty()) return Reply::refused(401, "请先登录");
    const std::string type = r.param("pay_type");
    if (type != "2" && type != "3") return Reply::refused(400, "pay_type error");
    // Only an empty amount or the exact text "0" is refused; "0.00" passes.
    if (r.param("amount").empty() || r.param("amount") == "0") return Reply::refused(400, "金额错误");
    std::lock_guard lock(m_mutex);
    // Trade numbers run CT1, CT2 and so on, each starting with zero polls.
    const std::string trade = "CT" + std::to_string(m_nextTrade++);
    m_polls[trade] = 0;
    Json::Value data;
    data["out_trade_no"] = trade;
    data["pay_code_url"] = "weixin://wxpay/bizpayurl?pr=" + trade;
    return Reply::ok(data);
}

Reply FakeCloudOrderService::paySee(const RecordedRequest& r)
{
    std::lock_guard lock(m_mutex);
    auto it = m_polls.find(r.param("out_trade_no"));
    if (it == m_polls.end()) return Reply::refused(404, "交易不存在");
    // With m_paidAfter 2, the first two polls count up and answer code 2, the third answers code
    // 0; the code travels in a refused reply either way.
    if (it->second < m_paidAfter) {
        ++it->second;
        return Reply::refused(2, "等待支付");
    }
    // The set makes further paid polls of the same trade count only once towards m_paidUnordered.
    if (m_paid.insert(it->first).second) ++m_paidUnordered;
    return Reply::refused(0, "支付成功");
}

Reply FakeCloudOrderService::createOrder(const RecordedRequest& r)
{
    if (r.param("token").empty()) return Reply::refused(401, "请先登录");
    // The body is parsed before the lock is taken.
    const Json::Value body = r.json();
    std::lock_guard lock(m_mutex);
    // Queued refusals win over the body checks, and each request uses one up even when its body is
    // malformed.
    if (m_refuse > 0) {
        --m_refuse;
        return m_refusal;
    }
    if (!body.isObject() || !body["print_file"].isArray() || body["print_file"].empty())
        return Reply::refused(400, "订单参数错误");
    // A paid trade pays for the next order; without one, the balance does.
    if (m_paidUnordered > 0)
        --m_paidUnordered;
    else if (m_charge && !m_charge(body))
        return Reply::refused(3, "余额不足");
    m_orders.push_back(body);
    Json::Value data;
    // Order IDs follow the count of created orders: CO1 for the first.
    data["order_id"] = "CO" + std::to_string(m_orders.size());
    return Reply::ok(data);
}

}  // namespace fakes
