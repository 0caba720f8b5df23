#pragma once
// The user's address book on the service: list, add, change and remove. Both programs read and
// write the same endpoints through this one class. The calls block: run them off the GUI thread.
#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

#include "AddressRecord.h"

// The outcome of a change: on failure, a text for the user (the server's own message when it
// refused the change).
struct AddressResult {
    bool ok = false;
    std::string message;
};

class AddressBookApi {
public:
    static constexpr const char* kList = "/c3/shapping_address/addressList";
    static constexpr const char* kAdd = "/c3/shapping_address/addAddress";
    static constexpr const char* kModify = "/c3/shapping_address/modifyAddress";
    static constexpr const char* kRemove = "/c3/shapping_address/removeAddress";

    AddressBookApi(std::string baseUrl, std::string token);

    // The addresses in the server's order; nullopt when the request failed. A reply without
    // "data" is an empty book.
    std::optional<std::vector<AddressRecord>> list() const;
    AddressResult add(const AddressRecord& address) const;
    // Needs the address's id; a change of an address without one is refused here.
    AddressResult modify(const AddressRecord& address) const;
    AddressResult remove(const AddressRecord& address) const;

    // One list entry; "id" as number or decimal text (anything else: 0).
    static AddressRecord fromJson(const Json::Value& entry);
    // The body of add; modify adds "id". Every value is a text.
    static Json::Value body(const AddressRecord& address);

private:
    AddressResult change(const char* path, const Json::Value& body) const;

    std::string m_baseUrl;
    std::string m_token;
};
