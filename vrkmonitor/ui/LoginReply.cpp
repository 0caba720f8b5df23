/*
 * Builds a UserInfo from a login reply's token, user_id and username, and refuses it whenever
 * launcharg::handOverProblem reports a problem.
 */
#include "LoginReply.h"

#include "LaunchArgument.h"
#include "LogThrottle.h"
#include "log.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

std::string replyText(const Json::Value& data, const char* key)
{
    return jsonfields::textOrNumber(data, key);
}

std::optional<UserInfo> userFromLoginData(const Json::Value& data, LogThrottle* throttle)
{
    const launcharg::Login login{replyText(data, "token"), replyText(data, "user_id"), replyText(data, "username")};
    // A non-empty text names the problem; with a throttle given, only refusals it admits are
    // logged.
    if (const std::string problem = launcharg::handOverProblem(login); !problem.empty()) {
        if (!throttle || throttle->admit()) LOG_ERROR("login reply refused: %s", problem.c_str());
        return std::nullopt;
    }
    return UserInfo{login.token, login.userId, utf8ToWide(login.userName)};
}
