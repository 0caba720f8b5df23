#pragma once
// The user's address book on the service: list, add, change and remove. The calls block the
// calling thread: run them off the GUI thread.
#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

#include "app/AddressInfo.h"

// The outcome of a change: on failure, a text for the user (the server's own message when it
// refused the change).
struct AddressResult {
    bool ok = false;
    std::string message;
};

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
    AddressResult change(const char* path, const Json::Value& body) const;

    std::string m_baseUrl;
    std::string m_token;
};
