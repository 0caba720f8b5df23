/*
 * Holds the QR-login logic apart from its window. open() must run first: it handles run mode 3,
 * tries the saved login, and otherwise makes the login code. The blocking calls (requestLoginUrl,
 * fetchLoginUrl, pollLogin) read only the dependencies and that code, so the window can run them
 * off the GUI thread. The GUI-side methods turn their results into the displayed state: hint, QR
 * shown, refresh picture, polling and logged in. loginUrlArrived starts polling, and pollArrived
 * stops it on a login or a refusal.
 */
#include "LoginController.h"

#include <ctime>
#include <utility>

#include "LaunchArgument.h"
#include "LoginReply.h"
#include "Redact.h"
#include "core/CLoginStore.h"
#include "core/CSettingData.h"
#include "core/ConfigMgr.h"
#include "httpapi.h"
#include "log.h"
#include "toolkit.h"

namespace {

constexpr int kTimeoutMs = 5000;
constexpr const char* kScanLogin = "/w1/Login/scanLogin";
constexpr const char* kSeeLogin = "/w1/Login/seeLogin";

// A store on the given folder, or on the status store's when none is given.
std::unique_ptr<CLoginStore> openStore(const std::string& folder)
{
    // An empty folder uses CLoginStore's default constructor, so the store lives where the status
    // store keeps its data.
    return folder.empty() ? std::make_unique<CLoginStore>() : std::make_unique<CLoginStore>(folder);
}

}  // namespace

LoginController::Deps LoginController::Deps::fromApp()
{
    Deps deps;
    deps.baseUrl = ConfigMgr::instance()->getHttpsServer();
    deps.runMode = CSettingData::instance()->getRunMode();
    // The clock gives whole seconds since 1970, the same unit the store saves and checks.
    deps.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    deps.makeCode = [] { return randomString(); };
    return deps;
}

LoginController::LoginController(Deps deps)
    : m_deps(std::move(deps)), m_refusedLog("refused login replies", kLoggedRefusalsPerMinute, std::chrono::minutes(1))
{
}

LoginController::Opening LoginController::open()
{
    // Run mode 3 counts as logged in with an empty user and no login code.
    if (m_deps.runMode == 3) {
        m_loggedIn = true;
        return Opening::NoLogin;
    }
    if (reuseSavedLogin()) return Opening::Reused;
    m_code = m_deps.makeCode();
    return Opening::ShowWindow;
}

bool LoginController::reuseSavedLogin()
{
    auto store = openStore(m_deps.storeFolder);
    UserInfo saved;
    int64_t savedTime = 0;
    // No row, or one that cannot be read, means the QR window is needed.
    if (!store->load(saved.strToken, savedTime, saved.strUserId, saved.strUserName)) return false;
    const int64_t now = m_deps.now();
    // isValid judges the token's age from the saved time and now.
    if (!CLoginStore::isValid(saved.strToken, savedTime, now)) return false;
    // A row another program wrote is no safer than a reply.
    const std::string problem =
        launcharg::handOverProblem({saved.strToken, saved.strUserId, wideToUtf8(saved.strUserName)});
    if (!problem.empty()) {
        LOG_WARNING("the saved login is not used: %s", problem.c_str());
        return false;
    }
    LOG_INFO("login status in valid time.");
    m_user = saved;
    m_loggedIn = true;
    // The row is saved again with now, so each reuse moves its time forward.
    store->save(saved.strToken, now, saved.strUserId, saved.strUserName);  // seven days from each reuse
    return true;
}

std::string LoginController::requestLoginUrl() const
{
    const Json::Value rsp = callApi(m_deps.baseUrl, kScanLogin, {{"code", m_code}}, "post", kTimeoutMs);
    // Any reply that is not Ok gives "", which is what lets fetchLoginUrl try again.
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return "";
    const std::string url = replyText(rsp["data"], "login_url");
    if (url.empty()) LOG_ERROR("no login_url in the reply");
    return url;
}

std::string LoginController::fetchLoginUrl() const
{
    std::string url = requestLoginUrl();
    // At most two requests are made. The second result is returned as it is, even if it is empty.
    return url.empty() ? requestLoginUrl() : url;
}

LoginController::Poll LoginController::pollLogin(bool autoLogin) const
{
    const Json::Value rsp = callApi(m_deps.baseUrl, kSeeLogin,
                                    {{"code", m_code}, {"auto_login", autoLogin ? "1" : "0"}}, "post", kTimeoutMs);
    const Json::Value& code = rsp["code"];
    // With no transport error, an integer non-zero code is the usual "not yet" answer. It is
    // logged at debug level only, instead of going through CHECK_API_REPLY as an error.
    if (rsp["curl_error_code"].asInt() == 0 && code.isInt() && code.asInt() != 0) {
        // Not scanned or not confirmed yet: the usual answer while the window waits.
        LOG_DEBUG("login pending: %s", replyExcerpt(rsp.toStyledString()).c_str());
        return {};
    }
    // Transport errors and other bad replies also count as Pending, the default Poll, so the next
    // tick simply asks again.
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return {};
    const std::optional<UserInfo> user = userFromLoginData(rsp["data"], &m_refusedLog);
    // Data that userFromLoginData rejects ends the attempt. Its logging is throttled through
    // m_refusedLog.
    if (!user) return {Poll::Kind::Refused, {}};
    LOG_INFO("login result = %s", replyExcerpt(rsp.toStyledString()).c_str());
    return {Poll::Kind::LoggedIn, *user};
}

void LoginController::refreshRequested()
{
    m_refreshVisible = false;
    // Hides the refresh picture and shows the reconnect hint while a new URL is fetched.
    m_hint = "连接服务器失败，正在尝试重新连接";
}

void LoginController::loginUrlArrived(const std::string& url)
{
    m_loginUrl = url;
    // An empty URL means no QR code, the refresh picture shown, no polling, and the network-error
    // hint.
    m_qrShown = !url.empty();
    m_refreshVisible = url.empty();
    m_polling = !url.empty();
    m_hint = url.empty() ? "网络异常，二维码无法展示，请刷新重试" : "请使用微信、QivoraAPP扫一扫登录";
}

bool LoginController::pollArrived(const Poll& poll, bool autoLoginChecked)
{
    // A poll is ignored once logged in, once polling has stopped (after a refusal or a failed
    // URL), or when it is still pending. In each case the current login state is returned
    // unchanged.
    if (m_loggedIn || !m_polling || poll.kind == Poll::Kind::Pending) return m_loggedIn;
    m_polling = false;
    if (poll.kind == Poll::Kind::Refused) {
        m_qrShown = false;
        m_refreshVisible = true;
        m_hint = "登录失败，请刷新二维码重试";
        return false;
    }
    m_loggedIn = true;
    m_user = poll.user;
    // The login is saved only with the box checked, and it is stamped with the clock's current
    // time.
    if (autoLoginChecked) saveLogin(poll.user);
    return true;
}

void LoginController::smsFinished(int result, const UserInfo& user)
{
    // Any result other than 1, such as 2 (back to the QR code), leaves the state as it was, so
    // polling carries on.
    if (result != 1) return;
    m_user = user;
    m_loggedIn = true;
    // With polling off, a poll that answers after an SMS login is dropped at the first check of
    // pollArrived.
    m_polling = false;
}

void LoginController::saveLogin(const UserInfo& user) const
{
    openStore(m_deps.storeFolder)->save(user.strToken, m_deps.now(), user.strUserId, user.strUserName);
}
