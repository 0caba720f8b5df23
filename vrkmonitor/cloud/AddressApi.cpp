/*
 * Converts between the shared AddressBookApi's UTF-8 records and the wide-text AddressInfo used by
 * the windows, and forwards list, add, modify and remove. Each listed address gets its display
 * text here, built from its converted fields.
 */
#include "AddressApi.h"

#include <climits>

#include "core/ConfigMgr.h"
#include "toolkit.h"

namespace {

AddressInfo toInfo(const AddressRecord& r)
{
    AddressInfo a;
    // An id above INT32_MAX becomes 0 rather than a wrapped negative int.
    a.nAddressId = r.id <= INT32_MAX ? static_cast<int>(r.id) : 0;
    a.strName = utf8ToWide(r.name);
    a.strMobile = utf8ToWide(r.mobile);
    a.strProvince = utf8ToWide(r.province);
    a.strCity = utf8ToWide(r.city);
    a.strArea = utf8ToWide(r.area);
    a.strAddress = utf8ToWide(r.address);
    a.nDefault = r.isDefault;
    a.strDisplay = AddressApi::displayText(a);
    return a;
}

AddressRecord toRecord(const AddressInfo& a)
{
    AddressRecord r;
    // Ids of zero or below are sent as 0.
    r.id = a.nAddressId > 0 ? a.nAddressId : 0;
    r.name = wideToUtf8(a.strName);
    r.mobile = wideToUtf8(a.strMobile);
    r.province = wideToUtf8(a.strProvince);
    r.city = wideToUtf8(a.strCity);
    r.area = wideToUtf8(a.strArea);
    r.address = wideToUtf8(a.strAddress);
    // Any nonzero nDefault is sent as 1.
    r.isDefault = a.nDefault ? 1 : 0;
    return r;
}

}  // namespace

AddressApi::AddressApi(std::string baseUrl, std::string token)
    : m_api(baseUrl.empty() ? ConfigMgr::instance()->getHttpsServer() : std::move(baseUrl), std::move(token))
{
}

std::u16string AddressApi::displayText(const AddressInfo& a)
{
    // For example, name "A", mobile "123", province "P", city "C", area "D" and address "S" give
    // "A 123 PCDS".
    return a.strName + u" " + a.strMobile + u" " + a.strProvince + a.strCity + a.strArea + a.strAddress;
}

std::optional<std::vector<AddressInfo>> AddressApi::list() const
{
    auto records = m_api.list();
    // Returning nullopt keeps a failed request distinct from an empty book, which gives an empty
    // vector.
    if (!records) return std::nullopt;
    std::vector<AddressInfo> addresses;
    addresses.reserve(records->size());
    for (const AddressRecord& r : *records) addresses.push_back(toInfo(r));
    return addresses;
}

AddressResult AddressApi::add(const AddressInfo& address) const
{
    return m_api.add(toRecord(address));
}

AddressResult AddressApi::modify(const AddressInfo& address) const
{
    return m_api.modify(toRecord(address));
}

AddressResult AddressApi::remove(const AddressInfo& address) const
{
    return m_api.remove(toRecord(address));
}
