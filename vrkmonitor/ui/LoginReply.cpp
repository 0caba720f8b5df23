#include "LoginReply.h"

#include "toolkit.h"

std::string replyText(const Json::Value& data, const char* key)
{
    if (!data.isObject()) return "";
    const Json::Value& v = data[key];
    if (v.isString()) return v.asString();
    if (v.isInt64()) return std::to_string(v.asInt64());
    if (v.isUInt64()) return std::to_string(v.asUInt64());
    return "";
}

UserInfo userFromLoginData(const Json::Value& data)
{
    UserInfo user;
    user.strToken = replyText(data, "token");
    user.strUserId = replyText(data, "user_id");
    user.strUserName = utf8ToWide(replyText(data, "username"));
    return user;
}
