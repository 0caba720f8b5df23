/*
 * Wraps the service's address-book endpoints for one token. list fetches the book and turns each
 * object entry into an AddressRecord through fromJson. add, modify and remove build a JSON body
 * and all go through change, which posts it with the token as the "token" parameter and turns the
 * reply into an AddressResult. modify and remove check the id locally first, so an address never
 * saved gets no request at all.
 */
#include "AddressBookApi.h"

#include "httpapi.h"
#include "platform/JsonFields.h"

namespace {

constexpr int kTimeoutMs = 5000;

}  // namespace

AddressBookApi::AddressBookApi(std::string baseUrl, std::string token)
    : m_baseUrl(std::move(baseUrl)), m_token(std::move(token))
{
}

AddressRecord AddressBookApi::fromJson(const Json::Value& e)
{
    AddressRecord a;
    const auto id = jsonfields::wholeNumber(e, "id");
    // A missing, unreadable or non-positive id becomes 0, the "not yet on the server" value that
    // modify and remove refuse.
    a.id = id && *id > 0 ? *id : 0;
    a.name = jsonfields::text(e, "name");
    a.mobile = jsonfields::textOrNumber(e, "mobile");
    a.province = jsonfields::text(e, "province");
    a.city = jsonfields::text(e, "city");
    a.area = jsonfields::text(e, "area");
    a.address = jsonfields::text(e, "address");
    // Only a value of exactly 1 marks the default; 2, a missing field or anything unreadable gives
    // 0.
    a.isDefault = jsonfields::wholeNumber(e, "default").value_or(0) == 1 ? 1 : 0;
    return a;
}

Json::Value AddressBookApi::body(const AddressRecord& a)
{
    Json::Value body(Json::objectValue);
    body["name"] = a.name;
    body["mobile"] = a.mobile;
    body["province"] = a.province;
    body["city"] = a.city;
    body["area"] = a.area;
    body["address"] = a.address;
    // Sent as the text "1" or "0" rather than a number, in line with every other field of the
    // body.
    body["default"] = a.isDefault ? "1" : "0";
    return body;
}

std::optional<std::vector<AddressRecord>> AddressBookApi::list() const
{
    const Json::Value rsp = callApi(m_baseUrl, kList, {{"token", m_token}}, "get", kTimeoutMs);
    // Any outcome other than Ok gives nullopt, so a caller can tell a failed request from an empty
    // book.
    if (CHECK_API_REPLY(rsp, false) != ApiReply::Ok) return std::nullopt;
    std::vector<AddressRecord> addresses;
    const Json::Value* data = jsonfields::member(rsp, "data");
    if (data && data->isArray())
        for (const Json::Value& e : *data)
            if (e.isObject()) addresses.push_back(fromJson(e));
    return addresses;
}

AddressResult AddressBookApi::change(const char* path, const Json::Value& body) const
{
    const Json::Value rsp = callApiJson(m_baseUrl, path, {{"token", m_token}}, body);
    // Only a refusal passes on the server's "msg", falling back to a generic retry text when it is
    // empty; every other outcome is reported as a network error.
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

AddressResult AddressBookApi::add(const AddressRecord& address) const
{
    return change(kAdd, body(address));
}

AddressResult AddressBookApi::modify(const AddressRecord& address) const
{
    // Checked here so that no request goes out for an address that has no server id.
    if (address.id <= 0) return {false, "收件地址无效，请刷新后重试"};
    Json::Value b = body(address);
    b["id"] = std::to_string(address.id);
    return change(kModify, b);
}

AddressResult AddressBookApi::remove(const AddressRecord& address) const
{
    if (address.id <= 0) return {false, "收件地址无效，请刷新后重试"};
    Json::Value b(Json::objectValue);
    b["id"] = std::to_string(address.id);
    return change(kRemove, b);
}
