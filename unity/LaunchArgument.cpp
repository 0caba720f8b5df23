#include "LaunchArgument.h"

#include <vector>

#include "platform/TextCodec.h"

namespace launcharg {

namespace {

bool plainField(std::string_view text)
{
    for (unsigned char c : text)
        if (c == ';' || c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

bool canHandOver(const Login& login)
{
    const bool numericId = !login.userId.empty() && login.userId.size() <= 20 &&
                           login.userId.find_first_not_of("0123456789") == std::string::npos;
    return !login.token.empty() && plainField(login.token) && numericId && plainField(login.userName);
}

std::string loginText(const Login& login)
{
    return login.token + ";" + login.userId + ";" + login.userName;
}

std::string loginArgument(const Login& login)
{
    return std::string(kPrefix) + loginText(login);
}

std::optional<Login> parseLoginText(std::string_view text)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t semi = text.find(';', start);
        parts.push_back(text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    return Login{std::string(parts[0]), std::string(parts[1]), platform::utf8OrGbkToUtf8(parts[2])};
}

Launch parseLaunch(std::string_view argument, const char* envLogin)
{
    Launch launch;
    if (argument.substr(0, kPrefix.size()) != kPrefix) {
        launch.documentPath = std::string(argument);
        return launch;
    }
    launch.loginArgument = true;
    std::string_view payload = argument.substr(kPrefix.size());
    if (payload.empty() && envLogin) payload = envLogin;
    if (!payload.empty()) launch.login = parseLoginText(payload);
    return launch;
}

}  // namespace launcharg
