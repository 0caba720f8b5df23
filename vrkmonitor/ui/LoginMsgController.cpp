/*
 * Runs the SMS-code login state. mobileChanged, codeRequested and tick move the send button
 * through enabled, countdown and ready, while loginStarted and loginFinished gate the login
 * button. A successful login is stored in the CStatusData singleton and saved. The two request
 * methods call the server through callApi with a 5-second timeout and read no member but m_deps.
 */
#include "LoginMsgController.h"

#include <ctime>
#include <utility>

#include "LoginReply.h"
#include "Redact.h"
#include "core/CStatusData.h"
#include "core/ConfigMgr.h"
#include "httpapi.h"
#include "log.h"
#include "platform/JsonFields.h"
#include "toolkit.h"

namespace {

constexpr int kTimeoutMs = 5000;
constexpr int kCountdownSeconds = 60;
constexpr size_t kMobileLength = 11;

// Counts code points, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so an 11-digit
// number counts 11 and a two-byte character counts once.
size_t characterCount(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

LoginMsgController::Deps LoginMsgController::Deps::fromApp()
{
    Deps deps;
    deps.baseUrl = ConfigMgr::instance()->getHttpsServer();
    deps.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    return deps;
}

LoginMsgController::LoginMsgController(Deps deps) : m_deps(std::move(deps)) {}

void LoginMsgController::mobileChanged(const std::string& mobile)
{
    // During a countdown, edits are ignored and only tick re-enables sending when it reaches zero.
    if (m_countdown > 0) return;
    m_sendEnabled = characterCount(mobile) == kMobileLength;
}

void LoginMsgController::codeRequested()
{
    m_countdown = kCountdownSeconds;
    m_sendEnabled = false;
    m_codeRequested = true;
    m_loginEnabled = true;
}

bool LoginMsgController::tick()
{
    // The number is shown before the decrement, so from 60 the text runs 60 down to 1, and the
    // 61st call resets the label and returns false.
    if (m_countdown > 0) {
        m_sendText = std::to_string(m_countdown) + "秒后再发送";
        --m_countdown;
        return true;
    }
    m_sendText = "发送验证码";
    m_sendEnabled = true;
    return false;
}

void LoginMsgController::loginStarted()
{
    m_loginEnabled = false;
}

bool LoginMsgController::loginFinished(const std::optional<UserInfo>& user, bool keep)
{
    // Re-enabled on failure too, so the user can retry; only a returned user moves the result to
    // LoggedIn.
    m_loginEnabled = true;
    if (!user) return false;
    m_user = *user;
    m_result = LoggedIn;
    keepLogin(*user, keep);
    return true;
}

void LoginMsgController::keepLogin(const UserInfo& user, bool keep) const
{
    CStatusData* status = CStatusData::instance();
    if (keep) {
        status->setLoginToken(user.strToken);
        status->setLoginTime(static_cast<int>(m_deps.now()));
        status->setUserId(user.strUserId);
        status->setUserName(wideToUtf8(user.strUserName));
    } else {
        status->setLoginToken("");
        status->setLoginTime(0);
        status->setUserId("");
        status->setUserName("");
    }
    // Saved in both cases, so a login that is not kept also erases one kept earlier.
    status->save();
}

bool LoginMsgController::sendCodeRequest(const std::string& mobile) const
{
    const Json::Value rsp = callApi(m_deps.baseUrl, "/w1/Login/sendAttach", {{"mobile", mobile}}, "post", kTimeoutMs);
    return CHECK_API_REPLY(rsp, true) == ApiReply::Ok;
}

std::optional<UserInfo> LoginMsgController::mobileCodeLogin(const std::string& mobile, const std::string& code) const
{
    const Json::Value rsp = callApi(m_deps.baseUrl, "/w1/Login/mobileCodeLogin",
                                    {{"mobile", mobile}, {"mobile_code", code}}, "post", kTimeoutMs);
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return std::nullopt;
    const Json::Value& data = rsp["data"];
    // A reply without a username counts as failed even after the API check passed;
    // userFromLoginData can still refuse it afterwards.
    if (!jsonfields::member(data, "username") || data["username"].isNull()) {
        LOG_INFO("login failed: %s\n", replyExcerpt(rsp.toStyledString()).c_str());
        return std::nullopt;
    }
    std::optional<UserInfo> user = userFromLoginData(data);
    if (user) LOG_INFO("user %s, %s login.\n", replyText(data, "username").c_str(), user->strUserId.c_str());
    return user;
}
