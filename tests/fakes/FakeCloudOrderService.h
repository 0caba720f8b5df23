#pragma once
// The mail-order payment and order endpoints on a FakeHttpServer: "/cloud_order/thirdpay" opens
// a QR payment, "/cloud_order/paySee" reports it paid after a few polls, and
// "/c3/cloud_order/creatOrderwithfiles" creates the order (refusing the next ones on request).
// An order that no paid trade pays for is paid from the balance, through chargeFrom().
#include <chrono>
#include <functional>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

class FakeCloudOrderService {
public:
    static constexpr const char* kThirdPay = "/cloud_order/thirdpay";
    static constexpr const char* kPaySee = "/cloud_order/paySee";
    static constexpr const char* kCreateOrder = "/c3/cloud_order/creatOrderwithfiles";

    explicit FakeCloudOrderService(FakeHttpServer& api);

    // Takes a balance order's price from its account; false refuses it ("余额不足"). Unset, the
    // balance is not looked at.
    using Charge = std::function<bool(const Json::Value& body)>;
    void chargeFrom(Charge charge);

    void setPaidAfter(size_t pendingPolls);
    // The next n order requests fail with this reply.
    void refuseOrders(size_t n, Reply reply);
    // Pay and order requests are answered this much later (a slow or stalled service).
    void setDelay(std::chrono::milliseconds delay);
    // Order requests only are answered this much later; the order is made on arrival.
    void setOrderDelay(std::chrono::milliseconds delay);

    // What a service remembers across a restart (orders, trades with their polls), and taking it back; restoreLedger throws on a value of the wrong type.
    Json::Value ledger() const;
    void restoreLedger(const Json::Value& ledger);

    std::vector<Json::Value> orders() const;  // bodies of the created orders
    bool tradePaid(const std::string& tradeNo) const;

private:
    Reply thirdPay(const RecordedRequest& r);
    Reply paySee(const RecordedRequest& r);
    Reply createOrder(const RecordedRequest& r);
    Reply delayed(Reply reply, bool order = false) const;

    mutable std::mutex m_mutex;
    size_t m_paidAfter = 2;
    std::map<std::string, size_t> m_polls;
    size_t m_refuse = 0;
    Reply m_refusal;
    std::vector<Json::Value> m_orders;
    Charge m_charge;
    std::set<std::string> m_paid;  // trades a poll reported paid
    size_t m_paidUnordered = 0;    // of those, the ones no order has used yet
    int m_nextTrade = 1;
    std::chrono::milliseconds m_delay{0};
    std::chrono::milliseconds m_orderDelay{0};
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
