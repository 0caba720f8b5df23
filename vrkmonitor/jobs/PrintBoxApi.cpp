/*
 * Builds, signs and sends the GET requests to a print box and turns their JSON replies into result
 * codes and user texts. Every call goes through request, which checks the box address, adds token,
 * time stamp and signature, and hands the map to callApi with a per-call time-out. wellFormed and
 * resultCode then read each reply the same way: an integer "result-code" wins, a negative
 * transport code comes next, anything else counts as kMalformedReply. portControl, keepAlive,
 * isCanPrint and getPrinterInfo differ only in path, parameters, time-out and what they log.
 */
#include "PrintBoxApi.h"

#include <ctime>

#include "Ipv4Subnet.h"
#include "core/ConfigMgr.h"
#include "httpapi.h"
#include "log.h"

namespace {

// The per-job box token is a credential of sorts: it never goes to the log.
constexpr const char* kMaskedToken = "***";

// Seconds since the epoch as decimal text, passed through uint32_t before printing.
std::string timeStamp()
{
    return std::to_string(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
}

// The same shape a request that got no answer is taken to have, so resultCode reads it as -1 and
// wellFormed as false.
Json::Value noReply()
{
    Json::Value v(Json::objectValue);
    v["curl_error_code"] = -1;
    return v;
}

}  // namespace

namespace printbox {

std::string baseUrl(const std::string& boxIp)
{
    // Only a parsed dotted IPv4 address is put into the URL; anything else yields "" and request
    // sends nothing.
    if (!Ipv4Subnet::parseAddress(boxIp)) return "";
    const int port = ConfigMgr::instance()->getBoxHttpPort();
    return "http://" + boxIp + (port == 80 ? "" : ":" + std::to_string(port)) + "/";
}

Json::Value request(const std::string& boxIp, const std::string& path, std::map<std::string, std::string> params,
                    const std::map<std::string, std::string>& unsignedParams, const std::string& token, int timeoutMs)
{
    const std::string base = baseUrl(boxIp);
    if (base.empty()) {
        LOG_ERROR("Print box address is not an IPv4 address: %s", boxIp.c_str());
        return noReply();
    }
    // token and ts go in before signing so the signature covers them.
    params["token"] = token;
    params["ts"] = timeStamp();
    params["sign"] = makeSign(params, ConfigMgr::instance()->getBoxSignKey());
    // Unsigned parameters go in after the signature and overwrite any signed key with the same
    // name.
    for (const auto& [k, v] : unsignedParams) params[k] = v;
    return callApi(base, path, params, "get", timeoutMs);
}

bool wellFormed(const Json::Value& reply)
{
    return reply.isObject() && reply["curl_error_code"].isInt() && reply["curl_error_code"].asInt() == 0 &&
           reply["result-code"].isInt();
}

int resultCode(const Json::Value& reply)
{
    if (wellFormed(reply)) return reply["result-code"].asInt();
    const Json::Value& curl = reply["curl_error_code"];
    // A negative transport code, such as the -1 of noReply, is passed on as is; a positive one, or
    // a code-0 reply without an integer result-code, becomes kMalformedReply.
    if (curl.isInt() && curl.asInt() < 0) return curl.asInt();
    return kMalformedReply;
}

bool portControl(const std::string& boxIp, const std::string& token, bool open, const std::string& orderId, int pages,
                 bool visitor)
{
    if (boxIp.empty() || token.empty()) return false;
    const std::map<std::string, std::string> params = {
        {"cmd", open ? "open" : "close"}, {"port", "9100"}, {"orderid", orderId}, {"vistor", visitor ? "1" : "0"}};
    // pages is the one parameter left out of the signature.
    const std::map<std::string, std::string> after = {{"pages", std::to_string(static_cast<unsigned>(pages))}};
    const Json::Value reply = request(boxIp, "cgi-bin/win/portControl", params, after, token, open ? 15000 : 5000);
    if (wellFormed(reply) && reply["result-code"].asInt() == 0) return true;
    if (open) {
        // 0 is logged when the reply was not well formed.
        const int code = wellFormed(reply) ? reply["result-code"].asInt() : 0;
        LOG_ERROR("device open port error, ip = %s, token = %s, result-code = %d", boxIp.c_str(), kMaskedToken, code);
    } else {
        LOG_ERROR("device close port error, ip = %s, token = %s", boxIp.c_str(), kMaskedToken);
    }
    return false;
}

bool keepAlive(const std::string& boxIp, const std::string& token)
{
    if (boxIp.empty() || token.empty()) return false;
    const Json::Value reply = request(boxIp, "cgi-bin/win/keepalive", {}, {}, token, 5000);
    if (wellFormed(reply) && reply["result-code"].asInt() == 0) return true;
    LOG_ERROR("Device keeplive error, ip = %s, token = %s", boxIp.c_str(), kMaskedToken);
    return false;
}

}  // namespace printbox

int isCanPrint(const std::string& boxIp, const std::string& deviceCode, const std::string& token)
{
    if (boxIp.empty() || token.empty()) {
        // The token's presence is logged only as the mask, never its text.
        LOG_INFO("ip: %s, token: %s", boxIp.c_str(), token.empty() ? "" : kMaskedToken);
        return printbox::kNoBox;
    }
    const Json::Value reply =
        printbox::request(boxIp, "cgi-bin/win/isCanPrint", {{"code", deviceCode}}, {}, token, 5000);
    // A well-formed reply returns its result code as is, 0 included.
    if (printbox::wellFormed(reply)) return reply["result-code"].asInt();
    LOG_ERROR("isCanPrint = no, ip = %s, token = %s", boxIp.c_str(), kMaskedToken);
    return printbox::resultCode(reply);
}

std::u16string checkPrinterStatus(const std::string& boxIp, const std::string& deviceCode, const std::string& token)
{
    const int code = isCanPrint(boxIp, deviceCode, token);
    switch (code) {
        case printbox::kNoBox:
            return u"打印机4G联网，请检查打印机有线网络是否连接正常。";
        case 2201:
            return u"打印机纸盒中无纸，请您补充纸张后重试";
        case 2208:
            return u"打印机卡纸，请您根据屏幕提示取出卡纸后重试";
        case 2211:
            return u"设备暂停使用，请您联系Qivora客服报修。";
        case 2212:
            return u"当前设备正在使用中，请您稍后重试";
        default:
            break;
    }
    // Codes below zero other than kNoBox are shown as their digits, e.g. -1 becomes u"-1" and
    // kMalformedReply u"-2"; digits and '-' are ASCII, so copying char by char is enough.
    if (code < 0) {
        const std::string text = std::to_string(code);
        return std::u16string(text.begin(), text.end());
    }
    // 0 and any positive code not listed above give no text.
    return u"";
}

int getPrinterInfo(const std::string& boxIp, const std::string& token, int& tid, std::string& printerAddr)
{
    if (boxIp.empty() || token.empty()) return -1;
    const Json::Value reply = printbox::request(boxIp, "cgi-bin/win/printerinfo", {}, {}, token, 5000);
    if (!printbox::wellFormed(reply))
        LOG_ERROR("getPrinterInfo = no, ip = %s, token = %s", boxIp.c_str(), kMaskedToken);
    // The outputs are set even for a reply that is not well formed: 0 and "" when the fields are
    // missing or of another type.
    tid = reply["tid"].isInt() ? reply["tid"].asInt() : 0;
    printerAddr = reply["ip"].isString() ? reply["ip"].asString() : "";
    return printbox::resultCode(reply);
}
