#pragma once
// The signed HTTP requests to a print box on the local network ("cgi-bin/win/..."). Every call
// blocks for at most its time-out, never throws, and logs no token or signature.
#include <json/json.h>

#include <map>
#include <string>

namespace printbox {

// A reply result code for a reply that arrived but carries no integer "result-code".
constexpr int kMalformedReply = -2;
// isCanPrint without a box address or token.
constexpr int kNoBox = -99;

// "http://" + box + "/" (with ":" + box_http_port when that is not 80); "" when the box address
// is not a dotted IPv4 address.
std::string baseUrl(const std::string& boxIp);

// The request: token and ts are added, the map is signed with box_sign_key, then `unsigned` is
// added after signing. A bad box address gives {"curl_error_code": -1} without a request.
Json::Value request(const std::string& boxIp, const std::string& path, std::map<std::string, std::string> params,
                    const std::map<std::string, std::string>& unsignedParams, const std::string& token, int timeoutMs);

// True when the reply arrived and holds an integer "result-code".
bool wellFormed(const Json::Value& reply);
// The reply's "result-code" when well formed, else its transport code (-1) or kMalformedReply.
int resultCode(const Json::Value& reply);

// portControl open (15 s) or close (5 s) for the job; true when the box answered result-code 0.
bool portControl(const std::string& boxIp, const std::string& token, bool open, const std::string& orderId, int pages,
                 bool visitor);

// One keep-alive request; true when the box answered result-code 0.
bool keepAlive(const std::string& boxIp, const std::string& token);

}  // namespace printbox

// Whether the box's printer can print now: its result code, kNoBox without address or token,
// -1 when the box did not answer, kMalformedReply for a reply without an integer result code.
int isCanPrint(const std::string& boxIp, const std::string& deviceCode, const std::string& token);

// isCanPrint as the text shown to the user: "" when the device may print.
std::u16string checkPrinterStatus(const std::string& boxIp, const std::string& deviceCode, const std::string& token);

// The printer behind the box: tid and its address ("ip"); returns the result code (as isCanPrint
// does for replies that are not well formed). Without address or token: -1, outputs untouched.
int getPrinterInfo(const std::string& boxIp, const std::string& token, int& tid, std::string& printerAddr);
