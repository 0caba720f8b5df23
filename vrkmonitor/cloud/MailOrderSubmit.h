#pragma once
// Submitting a mail order: the checks and the order's content are taken on the GUI thread
// (prepare), then the upload, the QR payment request and the order creation run as blocking
// steps on a worker. The order request is sent once per call: an answer that did not come
// leaves the order unknown (it may exist), never failed. Once a payment went through, a failed
// order is retried with the same trade number and never dropped silently.
#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "COss.h"
#include "MailOrderController.h"
#include "PayingAnswer.h"

// Everything the blocking steps need, copied at submit time.
struct MailOrderPlan {
    UserInfo user;
    std::string baseUrl;
    int payType = 1;
    int companyId = 0;
    int64_t amount = 0;  // fen, recomputed at submit time, > 0
    int orderTimeoutMs = 5000;
    Json::Value order;   // the order body; print_file[0].document_id comes from the upload
};

class MailOrderSubmit {
public:
    static constexpr const char* kIncomplete = "选择未完成";
    static constexpr const char* kShortBalance = "余额不足，请重新选择支付账户";
    static constexpr const char* kNoPrice = "价格无法计算，请重新选择";
    static constexpr const char* kUploadFailed = "文件上传失败";
    static constexpr const char* kPayCallFailed = "支付接口调用失败";
    static constexpr const char* kThirdPayFailed = "调用第三方支付接口失败";
    static constexpr const char* kOrderFailed = "云打印订单生成失败";

    // The checks in order (selections, options, price, balance) and the plan; false with the text
    // to show. Writes the options into the controller's job.
    static bool prepare(MailOrderController& c, MailOrderPlan& plan, std::u16string& error);
    // The price of the job as it now stands; unknown when any part is.
    static money::Fen recompute(const MailOrderController& c);
    static Json::Value orderBody(const MailOrderController& c);
    // For the log: "balance", "WeChat Pay" or "Alipay".
    static const char* payMethodName(int payType);

    // Blocking. An uploader for the plan's user (keeping the document's extension), which the
    // caller may cancel from another thread.
    static std::unique_ptr<COss> uploader(const MailOrderPlan& plan, COss::Options options = COss::Options::fromConfig());
    // The job's PDF path is the chosen file; its document id is set on success.
    static bool upload(COss& oss, _tagPrintJobInfo& job, const COss::Progress& progress);

    struct ThirdPay {
        bool ok = false;
        std::string outTradeNo, payCodeUrl;
        std::string error;  // the text to show when not ok
        bool lost = false;  // no answer of the service's (cut, lost, not its JSON): it settled nothing
    };
    static ThirdPay thirdPay(const MailOrderPlan& plan);

    struct Order {
        enum class Result {
            Created,
            Refused,  // the service said no, or the request never left: no order
            Unknown,  // sent, and no answer came: the order may exist
        };
        Result result = Result::Refused;
        std::string orderId;
        std::string error;  // for a refusal, what to show
        bool ok() const { return result == Result::Created; }
        PayingAnswer::Outcome outcome() const
        {
            if (result == Result::Created) return PayingAnswer::Outcome::Done;
            return result == Result::Refused ? PayingAnswer::Outcome::Refused : PayingAnswer::Outcome::Unknown;
        }
    };
    // One request, never repeated here. The outcome is logged here, with the paid trade number
    // when there is one, so it is on record even when no window is left to show it.
    static Order createOrder(const MailOrderPlan& plan, const std::string& documentId, const std::string& paidTrade = {});
};
