#pragma once
// The user's address book in VrkMonitor's wide-text records, over the shared AddressBookApi.
// The calls block the calling thread: run them off the GUI thread.
#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

#include "AddressBookApi.h"
#include "core/AddressInfo.h"

class AddressApi {
public:
    // The service at baseUrl; the configured https_server when empty.
    AddressApi(std::string baseUrl, std::string token);

    // The addresses in the server's order; nullopt when the request failed. A reply without
    // "data" is an empty book.
    std::optional<std::vector<AddressInfo>> list() const;
    AddressResult add(const AddressInfo& address) const;
    AddressResult modify(const AddressInfo& address) const;
    AddressResult remove(const AddressInfo& address) const;

    // name + " " + mobile + " " + province city area address.
    static std::u16string displayText(const AddressInfo& address);

private:
    AddressBookApi m_api;
};
