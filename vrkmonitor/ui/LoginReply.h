#pragma once
// The user of a login reply's "data" (token, user_id, username), shared by both login windows.
#include <json/json.h>

#include <optional>

#include "core/UserInfo.h"

class LogThrottle;

// Texts as they stand, whole numbers as decimal text; anything else gives "".
std::string replyText(const Json::Value& data, const char* key);
// The user, or nothing (logged, while the throttle admits when one is given) when the reply's
// login cannot be handed on to the mail-order program unchanged: such a reply counts as a bad one.
std::optional<UserInfo> userFromLoginData(const Json::Value& data, LogThrottle* throttle = nullptr);
