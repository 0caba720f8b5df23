#pragma once
// What the panel's logic needs of its window; the window implements it, tests record it.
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
    // Shows the pay window; done(paid) once it closed.
    virtual void openPay(const PayRequest& request, std::function<void(bool paid)> done) = 0;
    // The job's status is final for this window (the job window decides whether it ends).
    virtual void jobSettled() = 0;
    // The window waited for a confirmation's answer before it ends; the answer is handled.
    virtual void leaveMayGoOn() = 0;
};
