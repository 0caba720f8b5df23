#pragma once
// One delivery address as the address-book endpoints send and take it (UTF-8 texts).
#include <cstdint>
#include <string>

struct AddressRecord {
    int64_t id = 0;  // 0: not yet on the server
    std::string name;
    std::string mobile;
    std::string province;
    std::string city;
    std::string area;
    std::string address;
    int isDefault = 0;  // 1 for the user's default address
};
