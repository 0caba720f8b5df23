/*
 * Implements the service calls. Each one builds a parameter map, posts it to the base URL with the
 * time-out, and turns the JSON reply into a result. deviceList and budget use callApi and the
 * CHECKED helper, which records status and msg and returns "data" only on success. confirmPrint
 * and paySee use httpCall and PayingAnswer::read, which sort the reply into done, refused or
 * unknown. parseDevice and addDevices convert device entries and skip repeated ids.
 */
#include "ShareApi.h"

#include <map>
#include <set>

#include "ServiceNumber.h"
#include "log.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

namespace {

using Params = std::map<std::string, std::string>;

PrinterInfo parseDevice(const Json::Value& item)
{
    using namespace jsonfields;
    PrinterInfo d;
    d.nID = integer(item, "device_id");
    d.strCode = textOrNumber(item, "device_code");
    d.strNickname = utf8ToWide(text(item, "device_nickname"));
    d.strBrand = text(item, "brand");
    d.strModel = text(item, "model");
    d.strPaperSize = text(item, "size");
    d.strColor = text(item, "color");
    d.strIP = text(item, "device_ip");
    d.nDeviceStatus = integer(item, "device_status");
    // The display state is derived from the raw status; sortDevices groups devices by it.
    d.nDisplayState = mapDeviceStatus(d.nDeviceStatus);
    d.strDeviceUser = text(item, "device_username");
    d.strDevicePassword = text(item, "device_password");
    // Service devices start as the account's own; addLocalDevices is what sets the LAN flag on
    // found boxes.
    d.isLan = false;
    return d;
}

void addDevices(CompanyInfo& account, const Json::Value* list)
{
    // A missing or non-array list leaves the account without devices.
    if (!list || !list->isArray()) return;
    for (const Json::Value& item : *list) {
        if (!item.isObject()) continue;
        PrinterInfo device = parseDevice(item);
        // A repeated id within one list is skipped, so its first entry stays.
        if (account.mapDeviceIndex.count(device.nID)) continue;  // the first one wins
        account.mapDeviceIndex[device.nID] = account.vecDevices.size();
        account.vecDevices.push_back(std::move(device));
    }
}

// The reply's "data" when every check passed; logs why it failed otherwise.
template <class T>
const Json::Value* checked(const Json::Value& rsp, ApiResult<T>& result, const char* file, int line)
{
    // The file and line come from the CHECKED macro, so the log names the call site and not this
    // helper.
    result.status = checkApiReply(rsp, true, file, line);
    result.msg = jsonfields::text(rsp, "msg");
    // Returns nullptr on any failure, so callers test the pointer before reading "data".
    return result.ok() ? &rsp["data"] : nullptr;
}
#define CHECKED(rsp, result) checked((rsp), (result), logBaseName(__FILE__), __LINE__)

}  // namespace

std::vector<CompanyInfo> ShareApi::parseAccounts(unsigned runMode, const Json::Value& data, int agencyId)
{
    std::vector<CompanyInfo> accounts;
    // In mode 0, "data" is one object whose device_list forms a single agency account with type 1
    // and no name.
    if (runMode == 0) {
        CompanyInfo agency;
        agency.nCompanyId = agencyId;
        agency.nCompanyType = 1;
        addDevices(agency, jsonfields::member(data, "device_list"));
        accounts.push_back(std::move(agency));
        return accounts;
    }
    if (!data.isArray()) return accounts;
    std::set<int> seen;
    for (const Json::Value& item : data) {
        if (!item.isObject()) continue;
        CompanyInfo account;
        account.nCompanyId = jsonfields::integer(item, "id");
        // A repeated account id is skipped, so the first entry with that id stays.
        if (!seen.insert(account.nCompanyId).second) continue;
        account.strCompanyName = utf8ToWide(jsonfields::text(item, "name"));
        // Any non-zero limit_color becomes 1.
        account.nLimitColor = jsonfields::integer(item, "limit_color") != 0 ? 1 : 0;
        account.nCompanyType = 2;
        addDevices(account, jsonfields::member(item, "device_list"));
        accounts.push_back(std::move(account));
    }
    return accounts;
}

ApiResult<std::vector<CompanyInfo>> ShareApi::deviceList(unsigned runMode, const std::string& token,
                                                         const std::string& userId, int agencyId) const
{
    // The service numbers the kinds of list differently from the local run modes.
    Params params = {{"token", token}};
    // The modes map as local 2 to service "1" with user_id, local 0 to "3" with agency_id, and any
    // other local mode to "2" with company_id.
    if (runMode == 2) {
        params["run_mode"] = "1";
        params["user_id"] = userId;
    } else if (runMode == 0) {
        params["run_mode"] = "3";
        params["agency_id"] = uintToString(static_cast<uint32_t>(agencyId));
    } else {
        params["run_mode"] = "2";
        params["company_id"] = uintToString(static_cast<uint32_t>(agencyId));
    }
    ApiResult<std::vector<CompanyInfo>> result;
    const Json::Value rsp = callApi(m_baseUrl, kDeviceList, params, "post", m_timeoutMs);
    // Accounts are parsed only when the reply passed every check; otherwise value stays empty.
    if (const Json::Value* data = CHECKED(rsp, result)) result.value = parseAccounts(runMode, *data, agencyId);
    return result;
}

ApiResult<Budget> ShareApi::budget(const BudgetQuery& q) const
{
    // ticket_id and document_id are always "0". double_type is "0" only for duplexType 1, so a
    // duplexType of 2 sends "1".
    Params params = {
        {"token", q.token},
        {"company_type", uintToString(static_cast<uint32_t>(q.companyType))},
        {q.companyType == 1 ? "agency_id" : "company_id", uintToString(static_cast<uint32_t>(q.accountId))},
        {"ticket_id", "0"},
        {"device_id", uintToString(static_cast<uint32_t>(q.deviceId))},
        {"document_id", "0"},
        {"num", uintToString(static_cast<uint32_t>(q.copies))},
        {"page", uintToString(static_cast<uint32_t>(q.pages))},
        {"size", uintToString(static_cast<uint32_t>(q.paperSize))},
        {"color", q.color ? "1" : "0"},
        {"double", q.duplex ? "1" : "0"},
        {"double_type", q.duplexType != 1 ? "1" : "0"},
    };
    ApiResult<Budget> result;
    const Json::Value rsp = callApi(m_baseUrl, kBudget, params, "post", m_timeoutMs);
    const Json::Value* data = CHECKED(rsp, result);
    // A success without a price: the service's "msg" of a success says nothing of why.
    if (result.status == ApiReply::NoData) result.msg = kNoUsablePrice;
    if (!data) return result;
    const auto user = jsonfields::wholeNumber(*data, "user_amount");
    const auto print = jsonfields::wholeNumber(*data, "print_amount");
    // A price must be a whole number and not negative, while the balance only has to be a whole
    // number.
    if (!user || !print || *print < 0) {
        LOG_ERROR("budget reply without a usable amount");
        result.status = ApiReply::NoData;
        result.msg = kNoUsablePrice;
        return result;
    }
    // The order number goes to the confirmation, the journal and the windows: only a service
    // number is taken.
    const std::string order = jsonfields::textOrNumber(*data, "order_id");
    if (!servicenumber::valid(order)) {
        LOG_ERROR("budget reply with an order number that is not one: \"%s\"", order.c_str());
        result.status = ApiReply::NoData;
        result.msg = kNoUsableOrder;
        return result;
    }
    // Budget fields are filled only after every check passed, so a failed result keeps a default
    // Budget.
    result.value.userAmount = *user;
    result.value.printAmount = *print;
    result.value.explain = utf8ToWide(jsonfields::text(*data, "amount_explain"));
    result.value.orderId = order;
    return result;
}

ConfirmAnswer ShareApi::confirmPrint(const ConfirmQuery& q) const
{
    Params params = {
        {"token", q.token},
        {"order_id", q.orderId},
        {"print_type", uintToString(static_cast<uint32_t>(q.printType))},
        {"pay_type", uintToString(static_cast<uint32_t>(q.payType))},
    };
    // document_id is sent only for print type 2.
    if (q.printType == 2) params["document_id"] = q.documentId;
    ConfirmAnswer result;
    // Done only with what was asked for: the balance charged, or a QR payment to show.
    result.answer = PayingAnswer::read(
        httpCall(m_baseUrl, kConfirmPrint, params, "post", m_timeoutMs), [&result](const Json::Value& reply) {
            const Json::Value* data = jsonfields::member(reply, "data");
            if (!data || !data->isObject()) return PayingAnswer::Outcome::Unknown;
            Confirmation& c = result.value;
            c.charged = jsonfields::integer(*data, "pay_type") == 1;
            c.outTradeNo = jsonfields::textOrNumber(*data, "out_trade_no");
            c.payCodeUrl = jsonfields::text(*data, "pay_code_url");
            // A trade number is kept and shown: one that is not a plain number settles nothing.
            if (!c.outTradeNo.empty() && !servicenumber::valid(c.outTradeNo)) {
                // The invalid trade number is cleared so it is neither kept nor shown.
                c.outTradeNo.clear();
                return PayingAnswer::Outcome::Unknown;
            }
            const bool qrDue = !c.outTradeNo.empty() && !c.payCodeUrl.empty();
            return c.charged || qrDue ? PayingAnswer::Outcome::Done : PayingAnswer::Outcome::Unknown;
        });
    const PayingAnswer& a = result.answer;
    // Refusals are logged as info and unknown outcomes as errors, the latter with the order
    // number.
    if (a.refused())
        LOG_INFO("Pay error, %s, %s", a.msg.c_str(), a.why.c_str());
    else if (a.unknown())
        LOG_ERROR("confirmPrint of order %s: %s", q.orderId.c_str(), a.why.c_str());
    return result;
}

PayPoll ShareApi::paySee(const std::string& path, const std::string& token, const std::string& outTradeNo) const
{
    const PayingAnswer a = PayingAnswer::read(
        httpCall(m_baseUrl, path, {{"token", token}, {"out_trade_no", outTradeNo}}, "post", m_timeoutMs),
        PayingAnswer::paidTrade(outTradeNo));
    PayPoll poll;
    poll.msg = a.msg;
    // A done answer means the trade was paid; paidTrade(outTradeNo) is what read gets to judge the
    // reply by.
    if (a.done()) {
        LOG_INFO("Pay success, %s", poll.msg.c_str());
        poll.state = PayState::Paid;
    } else if (a.refused() && a.reply.isObject()) {
        // "Not paid yet" only counts in the service's own words; a 4xx page or a poll that never
        // left says nothing about a payment made on the phone.
        poll.state = jsonfields::integer(a.reply, "code") == 1 ? PayState::Refused : PayState::Pending;
        if (poll.state == PayState::Refused) LOG_INFO("Pay error, %s", poll.msg.c_str());
    } else {
        // The next poll may answer; only the window's last one decides.
        LOG_WARNING("paySee of trade %s: %s", outTradeNo.c_str(), a.why.c_str());
        // Whatever else arrived, such as a failed call or a reply that is not an object, leaves
        // the payment Unknown.
        poll.state = PayState::Unknown;
    }
    return poll;
}
