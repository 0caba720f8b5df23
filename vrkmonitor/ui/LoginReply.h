#pragma once
// The user of a login reply's "data" (token, user_id, username), shared by both login windows.
#include <json/json.h>

#include "app/UserInfo.h"

// Texts as they stand, whole numbers as decimal text; anything else gives "".
std::string replyText(const Json::Value& data, const char* key);
UserInfo userFromLoginData(const Json::Value& data);
