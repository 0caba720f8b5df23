#pragma once
// The QR payment and mail-order creation endpoints of the mail-order program on a FakeHttpServer.
// thirdPay opens a payment and hands out a pay code with its trade number; paySee refuses a
// trade number until it has been polled a set number of times, then reports it paid; a poll can
// be made slow or lose its answer.
// creatOrderwithfiles records every order body of this program and can be told to fail or stall.
// Installed after the fakes of the monitor's self-service and mail-order endpoints, it extends
// them: paySee hands trade numbers it did not issue, and creatOrderwithfiles the monitor's order
// bodies, to the handler that was there before.
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

struct FakePayment {
    std::string tradeNo;
    int payType = 0;
    int64_t amount = 0;
    size_t polls = 0;
    bool paid = false;
};

class FakePayService {
public:
    static constexpr const char* kThirdPay = "/w1/printing/thirdPay";
    static constexpr const char* kPaySee = "/w1/Printing/paySee";
    static constexpr const char* kCreateOrder = "/c3/cloud_order/creatOrderwithfiles";
    static constexpr int kUnpaidCode = 1;  // "code" of a poll before the payment was made

    explicit FakePayService(FakeHttpServer& server);
    FakePayService(const FakePayService&) = delete;
    FakePayService& operator=(const FakePayService&) = delete;

    static std::string payCodeFor(const std::string& tradeNo);

    // New payments are confirmed after this many unpaid polls (0: the first poll finds it paid).
    void confirmAfter(size_t unpaidPolls);
    // Payments stay unpaid for ever.
    void neverConfirm();
    std::vector<FakePayment> payments() const;
    // Each poll waits this long before answering.
    void setPollDelay(std::chrono::milliseconds delay);
    // The next n polls lose their answer: the connection drops before the reply is whole.
    void dropNextPolls(size_t n);
    // The next n polls get this reply instead of the payment's state.
    void answerNextPolls(size_t n, Reply reply);

    // The next n order requests are refused ("code" 1).
    void failNextOrders(size_t n);
    // Each order request waits this long before answering.
    void setOrderDelay(std::chrono::milliseconds delay);
    // The next n orders are made, but their answer breaks off after its status line and `bytes`
    // of the body, the connection held for `hold` first (a stall past the client's time-out).
    void cutNextOrders(size_t n, size_t bytes, std::chrono::milliseconds hold = std::chrono::milliseconds(0));
    // What a service remembers across a restart (payments with their polls, orders), and taking it back; restoreLedger throws on a value of the wrong type.
    Json::Value ledger() const;
    void restoreLedger(const Json::Value& ledger);

    // Bodies of the orders created (refused ones are not kept).
    std::vector<Json::Value> orders() const;
    // Whether a body is the mail-order program's: its documents carry an empty cover material,
    // the monitor's a material id.
    static bool isProgramOrder(const Json::Value& body);

private:
    Reply thirdPay(const RecordedRequest& r);
    Reply paySee(const RecordedRequest& r);
    Reply createOrder(const RecordedRequest& r);

    mutable std::mutex m_mutex;
    std::vector<FakePayment> m_payments;
    size_t m_confirmAfter = 2;
    bool m_confirm = true;
    std::chrono::milliseconds m_pollDelay{0};
    size_t m_dropPolls = 0;
    size_t m_answerPolls = 0;
    Reply m_pollAnswer;
    size_t m_failOrders = 0;
    std::chrono::milliseconds m_orderDelay{0};
    size_t m_cutOrders = 0;
    size_t m_cutBytes = 0;
    std::chrono::milliseconds m_cutHold{0};
    std::vector<Json::Value> m_orders;
    int m_nextOrderId = 5001;
    FakeHttpServer::Handler m_otherPaySee;
    FakeHttpServer::Handler m_otherOrders;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
