#pragma once
#include <string>

// The logged-in user.
struct UserInfo {
    std::string strToken;
    std::string strUserId;
    std::u16string strUserName;
};
