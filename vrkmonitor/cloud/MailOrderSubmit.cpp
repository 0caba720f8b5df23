/*
 * Carries out a mail order in steps. prepare() checks the controller's selections, options and
 * price on the GUI thread and copies what later steps need into a plan. upload() puts the document
 * on the service and sets its id, thirdPay() asks for a QR trade, and createOrder() sends the
 * order body with that document id. The network steps read the plan, not the controller, and an
 * order answer is sorted into created, refused or unknown.
 */
#include "MailOrderSubmit.h"

#include <cstdlib>

#include "CHttpClient.h"
#include "PayingAnswer.h"
#include "MailOrderPrice.h"
#include "Redact.h"
#include "ServiceNumber.h"
#include "httpapi.h"
#include "log.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

namespace {

using Order = MailOrderSubmit::Order;

// thirdPay posts to the first path with kTimeoutMs; createOrder posts to the second with the
// plan's orderTimeoutMs.
constexpr const char* kThirdPayPath = "/cloud_order/thirdpay";
constexpr const char* kOrderPath = "/c3/cloud_order/creatOrderwithfiles";
constexpr int kTimeoutMs = 5000;

std::string flag(bool on)
{
    return on ? "1" : "0";
}

// Negative values go out as "0": count(-2) gives "0" and count(12) gives "12".
std::string count(int n)
{
    return std::to_string(n < 0 ? 0 : n);
}

// The weight is the material text's leading number: "70g" gives 70, and text without leading
// digits gives 0.
int weightOf(const _tagPrintJobInfo& job)
{
    return std::atoi(job.strMaterial.c_str());
}

// This may be null when the servicer has no group for that key and weight; orderBody then sends 0
// for the price and material ids.
const CPriceGroup* chosenGroup(const MailOrderController& c)
{
    const int weight = weightOf(c.job());
    return c.servicer().priceGroup(MailOrderPrice::priceGroupKey(c.servicer(), c.companyId(), weight), weight);
}

// orderBody indexes the address and servicer lists with at(), so both indices must be in range;
// the account only has to be chosen.
bool selectionsComplete(const MailOrderController& c)
{
    return c.addressIndex() >= 0 && c.addressIndex() < static_cast<int>(c.addresses().size()) &&
           c.servicerIndex() >= 0 && c.servicerIndex() < static_cast<int>(c.servicers().size()) &&
           c.accountIndex() >= 0;
}

// The outcome of one order request from what the client saw: created only with its order id.
Order readOrderReply(const RawReply& raw)
{
    const PayingAnswer answer = PayingAnswer::read(raw, PayingAnswer::madeOrder());
    Order out;
    if (answer.done()) {
        out.orderId = jsonfields::textOrNumber(answer.reply["data"], "order_id");
        // An order id that is not one cannot be shown or kept: the order may exist, unknown.
        if (servicenumber::valid(out.orderId)) {
            out.result = Order::Result::Created;
            return out;
        }
        LOG_ERROR("Mail order answer: the order id \"%s\" is not a service number; it may exist.",
                  logExcerpt(out.orderId, 80).c_str());
        out.orderId.clear();
        out.result = Order::Result::Unknown;
        out.error = MailOrderSubmit::kOrderFailed;
        return out;
    }
    // The result is Refused only when the service said no, and then its message is shown if it
    // gave one. Any other answer leaves the order Unknown, and an unknown one is logged with its
    // reason.
    if (answer.unknown()) LOG_ERROR("Mail order answer: %s", answer.why.c_str());
    out.result = answer.refused() ? Order::Result::Refused : Order::Result::Unknown;
    out.error = answer.refused() && !answer.msg.empty() ? answer.msg : MailOrderSubmit::kOrderFailed;
    return out;
}

}  // namespace

money::Fen MailOrderSubmit::recompute(const MailOrderController& c)
{
    const _tagPrintJobInfo& job = c.job();
    MailOrderPriceInput in;
    in.companyId = c.companyId();
    in.weight = weightOf(job);
    in.colour = job.isColor;
    in.paperSize = job.nPaperSize;
    in.duplex = job.isDuplex;
    in.pages = job.nPageNums;
    in.copies = job.nCopies;
    in.binding = job.isBinding;
    const auto names = c.offers().bindingNames;
    const int index = c.options().bindingIndex;
    // The binding name is taken only when the index falls inside the offered names; otherwise it
    // stays empty.
    if (in.binding && index >= 0 && index < static_cast<int>(names.size())) in.bindingName = names[index];
    return MailOrderPrice::quote(c.servicer(), in).total;
}

bool MailOrderSubmit::prepare(MailOrderController& c, MailOrderPlan& plan, std::u16string& error)
{
    if (!selectionsComplete(c)) {
        error = utf8ToWide(kIncomplete);
        return false;
    }
    if (!c.collectOptions(error)) return false;
    // The price again, from the options just read: what is charged is what was checked.
    const money::Fen total = recompute(c);
    // Example: a controller total of 1200 against a recomputed 1500 stops here with kNoPrice, as
    // does an unknown or non-positive total.
    if (!total || *total <= 0 || total != c.total()) {
        LOG_ERROR("Mail order refused: the price could not be confirmed.");
        error = utf8ToWide(kNoPrice);
        return false;
    }
    // Pay type 1 is the balance (see payMethodName), so only then must the balance cover the
    // total.
    if (c.payType() == 1 && c.balance() < *total) {
        error = utf8ToWide(kShortBalance);
        return false;
    }
    // The plan is a copy, so the blocking steps need no access to the controller.
    plan.user = c.user();
    plan.baseUrl = c.baseUrl();
    plan.payType = c.payType();
    plan.companyId = c.companyId();
    plan.amount = *total;
    plan.order = orderBody(c);
    return true;
}

Json::Value MailOrderSubmit::orderBody(const MailOrderController& c)
{
    const _tagPrintJobInfo& job = c.job();
    // prepare() has checked both indices before this; at() throws for an index out of range.
    const AddressInfo& a = c.addresses().at(static_cast<size_t>(c.addressIndex()));
    const CPriceGroup* group = chosenGroup(c);
    Json::Value body;
    body["source"] = "pc";
    body["remark"] = wideToUtf8(job.strRemark);
    body["decAmountType"] = c.companyId() != 0 ? "company" : "personal";
    body["company_id"] = count(c.companyId());
    body["merchant_id"] = count(c.servicers().at(static_cast<size_t>(c.servicerIndex())).nId);
    body["receive_name"] = wideToUtf8(a.strName);
    body["receive_mobile"] = wideToUtf8(a.strMobile);
    body["province"] = wideToUtf8(a.strProvince);
    body["city"] = wideToUtf8(a.strCity);
    body["area"] = wideToUtf8(a.strArea);
    body["address"] = wideToUtf8(a.strAddress);
    body["cloudPriceId"] = count(group ? group->nCloudPriceId : 0);
    body["freight_templat_id"] = "0";
    body["lng"] = "0";
    body["lat"] = "0";
    Json::Value file;
    file["document_id"] = job.strDocumentId;
    file["document_name"] = wideToUtf8(job.strDocumentName);
    file["size"] = MailOrderController::paperSizeName(job.nPaperSize);
    file["double"] = flag(job.isDuplex);
    file["double_type"] = flag(job.isDuplex && job.nDuplexType == 2);
    file["color"] = flag(job.isColor);
    file["split_start_page"] = count(job.nSplitStart);
    file["split_end_page"] = count(job.nSplitEnd);
    file["material"] = count(group ? group->nMaterialTypeId : 0);
    file["cover"] = "0";
    file["cover_material"] = "1";
    file["binding"] = flag(job.isBinding);
    file["share"] = count(job.nCopies);
    file["one_page"] = count(job.nPageNums);
    body["print_file"].append(file);
    return body;
}

const char* MailOrderSubmit::payMethodName(int payType)
{
    switch (payType) {
        case 1: return "balance";
        case 2: return "WeChat Pay";
        default: return "Alipay";
    }
}

std::unique_ptr<COss> MailOrderSubmit::uploader(const MailOrderPlan& plan, COss::Options options)
{
    // The uploader carries the plan's token and user id, so it uploads for the login the plan was
    // taken from.
    auto oss = std::make_unique<COss>(plan.user.strToken, true, std::move(options));
    oss->setUserId(plan.user.strUserId);
    return oss;
}

bool MailOrderSubmit::upload(COss& oss, _tagPrintJobInfo& job, const COss::Progress& progress)
{
    std::string reply;
    if (!oss.upload(progress, job, reply)) return false;
    Json::Value rsp;
    if (!jsonfields::parseObject(reply, rsp)) return false;
    // oss.upload() has already finished the transfer, so the reply is marked as having no transfer
    // error before the shared reply check.
    rsp["curl_error_code"] = 0;
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return false;
    const std::string id = jsonfields::textOrNumber(rsp["data"], "document_id");
    // A reply that passes the check but has no document id fails, and the job's id stays as it
    // was.
    if (id.empty()) {
        LOG_ERROR("Get data null = %s", replyExcerpt(reply).c_str());
        return false;
    }
    job.strDocumentId = id;
    return true;
}

MailOrderSubmit::ThirdPay MailOrderSubmit::thirdPay(const MailOrderPlan& plan)
{
    ThirdPay out;
    const Json::Value rsp = callApi(plan.baseUrl, kThirdPayPath,
                                    {{"token", plan.user.strToken},
                                     {"pay_type", count(plan.payType)},
                                     {"company_id", count(plan.companyId)},
                                     {"amount", std::to_string(plan.amount)}},
                                    "post", kTimeoutMs);
    // A refusal shows the service's message and is not lost. Any other failed check means no
    // usable answer came, so lost is set.
    const ApiReply check = CHECK_API_REPLY(rsp, true);
    if (check == ApiReply::Refused) {
        out.error = jsonfields::text(rsp, "msg", kPayCallFailed);
        LOG_INFO("Pay error, %s", out.error.c_str());
        return out;
    }
    if (check != ApiReply::Ok) {
        out.error = kPayCallFailed;
        out.lost = true;
        return out;
    }
    out.outTradeNo = jsonfields::textOrNumber(rsp["data"], "out_trade_no");
    out.payCodeUrl = jsonfields::text(rsp["data"], "pay_code_url");
    // A trade number that is not one is never kept or shown; no code shows for it.
    if (!out.outTradeNo.empty() && !servicenumber::valid(out.outTradeNo)) {
        LOG_ERROR("thirdpay: the trade number \"%s\" is not a service number.", logExcerpt(out.outTradeNo, 80).c_str());
        out.outTradeNo.clear();
    }
    // ok needs both a valid trade number and a code URL. A number cleared above makes the call
    // fail with kThirdPayFailed even when a URL came.
    out.ok = !out.outTradeNo.empty() && !out.payCodeUrl.empty();
    if (!out.ok) out.error = kThirdPayFailed;
    return out;
}

MailOrderSubmit::Order MailOrderSubmit::createOrder(const MailOrderPlan& plan, const std::string& documentId,
                                                    const std::string& paidTrade)
{
    // The stored body is copied and only its first file's document id is set, so the plan's body
    // stays unchanged for later calls.
    Json::Value body = plan.order;
    body["print_file"][0]["document_id"] = documentId;
    // Both client time-outs come from the plan; the token travels in params, apart from the JSON
    // body.
    const CHttpClient client{false, plan.orderTimeoutMs, plan.orderTimeoutMs};
    const CHttpClient::StringMap params{{"token", plan.user.strToken}};
    const CHttpClient::StringMap headers{{"Content-Type", "application/json"}};
    RawReply raw;
    raw.curlCode = client.post(&params, Json::writeString(Json::StreamWriterBuilder(), body), &headers, raw.body,
                               plan.baseUrl + kOrderPath, &raw.status);
    const Order out = readOrderReply(raw);
    // Whose order, paid how and how much: the log alone must be enough to settle it with the service.
    const std::string paid = std::string(payMethodName(plan.payType)) +
                             " " + money::formatFen(plan.amount) +
                             (paidTrade.empty() ? std::string() : ", trade " + paidTrade);
    const char* user = plan.user.strUserId.c_str();
    switch (out.result) {
        case Order::Result::Created:
            LOG_INFO("Mail order %s created for user %s (%s).", out.orderId.c_str(), user, paid.c_str());
            break;
        case Order::Result::Unknown:
            LOG_ERROR("Mail order of user %s sent, no answer (transfer %d, status %ld): it may exist. Payment: %s.",
                      user, raw.curlCode, raw.status, paid.c_str());
            break;
        // A refusal without a payment is left to the caller to show. Only a refusal after a paid
        // trade is logged here.
        case Order::Result::Refused:
            if (!paidTrade.empty())
                LOG_ERROR("Mail order of user %s not created after payment (%s): %s", user, paid.c_str(),
                          out.error.c_str());
            break;
    }
    return out;
}
