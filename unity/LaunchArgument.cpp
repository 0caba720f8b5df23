/*
 * Builds the hand-over text of a login and reads it back. handOverProblem vets each field, and
 * loginText and loginArgument join the fields with ';'. parseLaunch tells a login argument from a
 * document path, and takes the payload from the environment value when the argument is the bare
 * prefix.
 */
#include "LaunchArgument.h"

#include <vector>

#include "platform/TextCodec.h"

namespace launcharg {

namespace {

bool plainField(std::string_view text)
{
    // Bytes from 0x80 up pass, so UTF-8 names are allowed; only ';', the C0 controls and DEL are
    // refused.
    for (unsigned char c : text)
        if (c == ';' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// Why text cannot stand as the named field; "" when it can.
std::string fieldProblem(const char* field, std::string_view text, size_t maxBytes)
{
    // Length is checked before content, so an overlong field reports its size even if it also
    // holds ';'.
    if (text.size() > maxBytes)
        return std::string("its ") + field + " is " + std::to_string(text.size()) + " bytes long, more than the " +
               std::to_string(maxBytes) + " a login may carry";
    if (!plainField(text)) return std::string("its ") + field + " holds ';' or a control character";
    return {};
}

}  // namespace

std::string handOverProblem(const Login& login)
{
    // Fields are checked in the order token, user id, user name, and the first problem wins; an
    // empty user name passes.
    if (login.token.empty()) return "it has no token";
    std::string problem = fieldProblem("token", login.token, kMaxTokenBytes);
    if (problem.empty() && (login.userId.empty() || login.userId.size() > 20 ||
                            login.userId.find_first_not_of("0123456789") != std::string::npos))
        problem = "its user id is not a number of up to 20 digits";
    if (problem.empty()) problem = fieldProblem("user name", login.userName, kMaxUserNameBytes);
    return problem;
}

bool canHandOver(const Login& login)
{
    return handOverProblem(login).empty();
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
        // Each ';' ends a part and the text after the last one is the final part, so "a;b;c" gives
        // three parts, "a;b;c;" four and an empty text one.
        parts.push_back(text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    // Only the name is converted; the token and user id are kept as given, and canHandOver is not
    // applied here.
    return Login{std::string(parts[0]), std::string(parts[1]), platform::utf8OrGbkToUtf8(parts[2])};
}

Launch parseLaunch(std::string_view argument, const char* envLogin)
{
    Launch launch;
    // The prefix match is exact and case-sensitive; anything else, the empty argument included, is
    // a document path.
    if (argument.substr(0, kPrefix.size()) != kPrefix) {
        launch.documentPath = std::string(argument);
        return launch;
    }
    launch.loginArgument = true;
    std::string_view payload = argument.substr(kPrefix.size());
    // A payload in the argument wins over the environment. An empty environment value leaves no
    // login, while loginArgument stays true.
    if (payload.empty() && envLogin) payload = envLogin;
    if (!payload.empty()) launch.login = parseLoginText(payload);
    return launch;
}

}  // namespace launcharg
