#pragma once
// Submitting a mail order: the checks and the order's content are taken on the GUI thread
// (prepare), then the upload, the QR payment request and the order creation run as blocking
// steps on a worker. Once a payment went through, a failed order is retried with the same
// trade number and never dropped silently.
#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "COss.h"
#include "MailOrderController.h"

// Everything the blocking steps need, copied at submit time.
struct MailOrderPlan {
    UserInfo user;
    std::string baseUrl;
    int payType = 1;
    int companyId = 0;
    int64_t amount = 0;  // fen, recomputed at submit time, > 0
    Json::Value order;   // the order body; print_file[0].document_id comes from the upload
};

class MailOrderSubmit {
public:
    static constexpr int kOrderAttempts = 3;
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

    // Blocking. An uploader for the plan's user (keeping the document's extension), which the
    // caller may cancel from another thread.
    static std::unique_ptr<COss> uploader(const MailOrderPlan& plan, COss::Options options = COss::Options::fromConfig());
    // The job's PDF path is the chosen file; its document id is set on success.
    static bool upload(COss& oss, _tagPrintJobInfo& job, const COss::Progress& progress);

    struct ThirdPay {
        bool ok = false;
        std::string outTradeNo, payCodeUrl;
        std::string error;  // the text to show when not ok
    };
    static ThirdPay thirdPay(const MailOrderPlan& plan);

    struct Order {
        bool ok = false;
        std::string orderId;
        std::string error;
    };
    // Up to kOrderAttempts requests while the server does not confirm the order; a set stop flag
    // lets the request in flight finish but starts no further one. The outcome is logged here,
    // with the paid trade number when there is one, so it is on record even when no window is
    // left to show it.
    static Order createOrder(const MailOrderPlan& plan, const std::string& documentId,
                             const std::atomic<bool>* stop = nullptr, const std::string& paidTrade = {});
};
