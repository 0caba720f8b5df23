#pragma once
// What the panel's logic needs of its window; the window implements it, tests record it.
#include <cstdint>
#include <functional>
#include <string>

#include "core/UiGateway.h"

// A QR payment to show: the pay window polls statusPath until the service reports it paid.
struct PayRequest {
    std::string baseUrl;
    std::string token;
    std::string outTradeNo;
    std::string payCodeUrl;
    std::string statusPath;
    int payType = 2;  // 2 WeChat Pay, else Alipay
    int timeoutMs = 5000;  // of each poll
    // Whose payment of how much (fen, -1 unknown), for the log.
    std::string userId;
    int64_t amountFen = -1;
    std::string orderId;  // the order it pays
};

// How a pay window ended.
enum class PayEnd {
    Paid,
    Unpaid,   // not paid at the last poll, in the service's words: not yet, as the phone may still pay
    Unknown,  // the last poll got no answer of the service's own: it may have been paid
};

class ShareView {
public:
    virtual ~ShareView() = default;
    // Accounts, devices or the chosen ones changed: refill the combo and the device list.
    virtual void listsChanged() = 0;
    // Price, pay texts, notes or the busy state changed.
    virtual void stateChanged() = 0;
    // A message box (UTF-8 texts, shown as plain text).
    virtual void message(const std::string& caption, const std::string& text, MsgIcon icon) = 0;
    // A box the money matter tells; closed() once the user closed it (not when the window went).
    virtual void tell(const std::string& text, std::function<void()> closed) = 0;
    // A question with Yes and No; answer gets true for Yes. Not called once the window is gone.
    virtual void ask(const std::string& caption, const std::string& text, std::function<void(bool yes)> answer) = 0;
    // Shows the pay window; done once it closed.
    virtual void openPay(const PayRequest& request, std::function<void(PayEnd end)> done) = 0;
    // Closes the pay window shown, if any (its done still comes).
    virtual void closePay() = 0;
    // The money matter let the job window go: it closes as by its close box.
    virtual void closeWindow() = 0;
    // The job's status is final for this window (the job window decides whether it ends).
    virtual void jobSettled() = 0;
    // The window waited for a confirmation's answer before it ends; the answer is handled.
    virtual void leaveMayGoOn() = 0;
};
