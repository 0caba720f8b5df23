#pragma once
#include <string>

// One shipping address of the logged-in user.
struct AddressInfo {
    int nAddressId = 0;         // "id"
    std::u16string strDisplay;  // name, blank, mobile, blank, province city area address
    std::u16string strName;
    std::u16string strMobile;
    std::u16string strProvince;
    std::u16string strCity;
    std::u16string strArea;
    std::u16string strAddress;
    int nDefault = 0;  // 1 for the user's default address
};
