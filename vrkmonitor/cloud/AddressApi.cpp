#include "AddressApi.h"

#include "JsonFields.h"
#include "app/ConfigMgr.h"
#include "httpapi.h"
#include "toolkit.h"

namespace {

constexpr int kTimeoutMs = 5000;
constexpr const char* kList = "/c3/shapping_address/addressList";
constexpr const char* kAdd = "/c3/shapping_address/addAddress";
constexpr const char* kModify = "/c3/shapping_address/modifyAddress";
constexpr const char* kRemove = "/c3/shapping_address/removeAddress";

AddressInfo addressFromReply(const Json::Value& e)
{
    AddressInfo a;
    const auto id = jsonfields::wholeNumber(e, "id");
    a.nAddressId = id && *id > 0 && *id <= INT32_MAX ? static_cast<int>(*id) : 0;
    a.strName = utf8ToWide(jsonfields::text(e, "name"));
    a.strMobile = utf8ToWide(jsonfields::textOrNumber(e, "mobile"));
    a.strProvince = utf8ToWide(jsonfields::text(e, "province"));
    a.strCity = utf8ToWide(jsonfields::text(e, "city"));
    a.strArea = utf8ToWide(jsonfields::text(e, "area"));
    a.strAddress = utf8ToWide(jsonfields::text(e, "address"));
    a.nDefault = jsonfields::wholeNumber(e, "default").value_or(0) == 1 ? 1 : 0;
    a.strDisplay = AddressApi::displayText(a);
    return a;
}

Json::Value addressBody(const AddressInfo& a)
{
    Json::Value body(Json::objectValue);
    body["name"] = wideToUtf8(a.strName);
    body["mobile"] = wideToUtf8(a.strMobile);
    body["province"] = wideToUtf8(a.strProvince);
    body["city"] = wideToUtf8(a.strCity);
    body["area"] = wideToUtf8(a.strArea);
    body["address"] = wideToUtf8(a.strAddress);
    body["default"] = a.nDefault ? "1" : "0";
    return body;
}

}  // namespace

AddressApi::AddressApi(std::string baseUrl, std::string token)
    : m_baseUrl(baseUrl.empty() ? ConfigMgr::instance()->getHttpsServer() : std::move(baseUrl)),
      m_token(std::move(token))
{
}

std::u16string AddressApi::displayText(const AddressInfo& a)
{
    return a.strName + u" " + a.strMobile + u" " + a.strProvince + a.strCity + a.strArea + a.strAddress;
}

std::optional<std::vector<AddressInfo>> AddressApi::list() const
{
    const Json::Value rsp = callApi(m_baseUrl, kList, {{"token", m_token}}, "get", kTimeoutMs);
    if (CHECK_API_REPLY(rsp, false) != ApiReply::Ok) return std::nullopt;
    std::vector<AddressInfo> addresses;
    const Json::Value* data = jsonfields::member(rsp, "data");
    if (data && data->isArray())
        for (const Json::Value& e : *data)
            if (e.isObject()) addresses.push_back(addressFromReply(e));
    return addresses;
}

AddressResult AddressApi::change(const char* path, const Json::Value& body) const
{
    const Json::Value rsp = callApiJson(m_baseUrl, path, {{"token", m_token}}, body);
    switch (CHECK_API_REPLY(rsp, false)) {
    case ApiReply::Ok:
        return {true, ""};
    case ApiReply::Refused: {
        const std::string msg = jsonfields::text(rsp, "msg");
        return {false, msg.empty() ? "操作失败，请稍后重试" : msg};
    }
    default:
        return {false, "网络异常，请稍后重试"};
    }
}

AddressResult AddressApi::add(const AddressInfo& address) const
{
    return change(kAdd, addressBody(address));
}

AddressResult AddressApi::modify(const AddressInfo& address) const
{
    Json::Value body = addressBody(address);
    body["id"] = uintToString(static_cast<uint32_t>(address.nAddressId));
    return change(kModify, body);
}

AddressResult AddressApi::remove(const AddressInfo& address) const
{
    Json::Value body(Json::objectValue);
    body["id"] = uintToString(static_cast<uint32_t>(address.nAddressId));
    return change(kRemove, body);
}
