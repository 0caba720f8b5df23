#include "LoginReply.h"

#include "JsonFields.h"
#include "toolkit.h"

std::string replyText(const Json::Value& data, const char* key)
{
    return jsonfields::textOrNumber(data, key);
}

UserInfo userFromLoginData(const Json::Value& data)
{
    UserInfo user;
    user.strToken = replyText(data, "token");
    user.strUserId = replyText(data, "user_id");
    user.strUserName = utf8ToWide(replyText(data, "username"));
    return user;
}
