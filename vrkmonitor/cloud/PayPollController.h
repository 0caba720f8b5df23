#pragma once
// The logic of the QR pay window: the instruction for the pay type, one poll of the payment at a
// time, the result texts, and closing: a window closed unpaid polls once more, so a payment made
// in its last second still counts, and a last poll that got no answer leaves the payment unknown.
#include <string>

#include "ShareApi.h"
#include "ShareView.h"

class PayPollController {
public:
    static constexpr const char* kPaidText = "支付成功，2秒后自动关闭";

    PayPollController(std::string baseUrl, std::string token, std::string outTradeNo, std::string statusPath,
                      int payType, int timeoutMs = ShareApi::kTimeoutMs);

    // Blocking, any thread: one poll.
    PayPoll poll() const;

    // GUI side.
    // True when a poll is to start now (none in flight, not paid, and not past the last one).
    bool wantsPoll() const;
    void pollStarted();
    void pollArrived(const PayPoll& result);
    // The user closes the window: true when it may close now; false when the last poll is still
    // to be made (wantsPoll() tells when to start it) or under way.
    bool closeRequested();
    // The window may close: paid, or closing and the last poll answered.
    bool mayClose() const { return m_paid || m_finalDone; }
    bool pollInFlight() const { return m_inFlight; }

    bool paid() const { return m_paid; }
    PayEnd end() const;
    const std::string& outTradeNo() const { return m_outTradeNo; }
    int timeoutMs() const { return m_api.timeoutMs(); }
    const std::string& text() const { return m_text; }

private:
    ShareApi m_api;
    std::string m_token;
    std::string m_outTradeNo;
    std::string m_statusPath;
    std::string m_text;
    bool m_paid = false;
    bool m_inFlight = false;
    bool m_closing = false;
    bool m_finalStarted = false;
    bool m_finalDone = false;
    bool m_finalUnanswered = false;  // the last poll got no answer of the service's own
};
