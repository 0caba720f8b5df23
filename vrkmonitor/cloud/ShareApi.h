#pragma once
// The service calls of the self-service panel and its pay window. Each call blocks for at most
// its time-out and may run on any thread: it reads nothing but its arguments and the base URL.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PayingAnswer.h"
#include "core/CompanyInfo.h"
#include "httpapi.h"

// The price of one choice.
struct Budget {
    int64_t userAmount = 0;   // the account's balance, fen
    int64_t printAmount = 0;  // the price, fen
    std::u16string explain;   // how the price was made up
    std::string orderId;
};

struct BudgetQuery {
    std::string token;
    int companyType = 2;  // 1 agency: the id goes as agency_id, else as company_id
    int accountId = 0;
    int deviceId = 0;
    int copies = 1;
    int pages = 0;
    int paperSize = 1;
    bool color = false;
    bool duplex = false;
    int duplexType = 1;
};

struct ConfirmQuery {
    std::string token;
    std::string orderId;
    int printType = 1;  // 1 through the box on the LAN, 2 across networks
    int payType = 1;    // 1 balance, 2 WeChat Pay, 3 Alipay
    std::string documentId;
};

// What a confirmation asked for.
struct Confirmation {
    bool charged = false;     // the account paid (pay_type 1)
    std::string outTradeNo;   // else a QR payment is due
    std::string payCodeUrl;
};

// A reply and why it failed: ApiReply::Failed (network, not JSON, no code), Refused (msg holds the
// server's text) or NoData (no "data", or "data" without what the caller needs).
template <class T>
struct ApiResult {
    ApiReply status = ApiReply::Failed;
    std::string msg;
    T value{};
    bool ok() const { return status == ApiReply::Ok; }
};

// The answer to a confirmation, read by PayingAnswer: Done with what it asked for (charged, or a
// QR payment with its trade number and pay code), Refused, or Unknown (it may have charged).
struct ConfirmAnswer {
    PayingAnswer answer;
    Confirmation value;
};

// One poll of a QR payment.
enum class PayState {
    Paid,     // code 0
    Refused,  // code 1: the server's text in msg, polling goes on
    Pending,  // any other code of the service's own: not paid yet
    Unknown,  // no answer of the service's own: it says nothing about the payment
};
struct PayPoll {
    PayState state = PayState::Unknown;
    std::string msg;
    // As a money matter takes it: "not yet" in the service's own words is not paid.
    PayingAnswer::Outcome outcome() const
    {
        if (state == PayState::Paid) return PayingAnswer::Outcome::Done;
        if (state == PayState::Unknown) return PayingAnswer::Outcome::Unknown;
        return PayingAnswer::Outcome::Refused;
    }
};

class ShareApi {
public:
    static constexpr const char* kDeviceList = "/w1/Device/deviceList";
    static constexpr const char* kBudget = "/w1/Printing/budget";
    static constexpr const char* kConfirmPrint = "/w1/Printing/confirmPrint";
    static constexpr const char* kPaySee = "/w1/Printing/paySee";
    static constexpr int kTimeoutMs = 5000;
    // The price answer's faults, in the words the panel shows.
    static constexpr const char* kNoUsablePrice = "无法获取打印费用：服务器的答复中没有可用的费用，请点击刷新重试";
    static constexpr const char* kNoUsableOrder =
        "无法获取打印费用：服务器的答复中订单号无效，无法为此任务付款，请点击刷新重试";

    explicit ShareApi(std::string baseUrl, int timeoutMs = kTimeoutMs)
        : m_baseUrl(std::move(baseUrl)), m_timeoutMs(timeoutMs)
    {
    }
    const std::string& baseUrl() const { return m_baseUrl; }
    int timeoutMs() const { return m_timeoutMs; }

    // The pay accounts with their devices for the local run mode: 2 the user's accounts, 0 the
    // agency's devices as one account, 3 the company's accounts. `id` is the setting agency_id
    // (modes 0 and 3) or the user id (mode 2).
    ApiResult<std::vector<CompanyInfo>> deviceList(unsigned runMode, const std::string& token,
                                                   const std::string& userId, int agencyId) const;
    // NoData (msg: why, in the panel's words) also when the reply lacks a whole-number price or
    // balance, or its order number is not a service number.
    ApiResult<Budget> budget(const BudgetQuery& query) const;
    ConfirmAnswer confirmPrint(const ConfirmQuery& query) const;
    PayPoll paySee(const std::string& path, const std::string& token, const std::string& outTradeNo) const;

    // The accounts of a device-list reply's "data" for the run mode (modes 2 and 3: an array of
    // accounts, mode 0: one agency account). Duplicate accounts and devices keep the first.
    static std::vector<CompanyInfo> parseAccounts(unsigned runMode, const Json::Value& data, int agencyId);

private:
    std::string m_baseUrl;
    int m_timeoutMs;
};
