/*
 * Answers four login paths from state guarded by one mutex: a code issued by the QR-scan path, a
 * count of pending polls for that code, and the SMS number and code. A QR login confirms only
 * after the set number of polls have answered pending for the same code, and an SMS login needs a
 * text to have been sent to the same mobile first. Replies queued per path through queueBadReplies
 * are returned, oldest first, ahead of normal handling.
 */
#include "FakeLoginService.h"

#include <thread>

namespace fakes {

FakeLoginService::FakeLoginService(FakeHttpServer& server) : m_paths(server)
{
    m_paths.handle(kScanLogin, [this](const RecordedRequest& r) { return scanLogin(r); });
    m_paths.handle(kSeeLogin, [this](const RecordedRequest& r) { return seeLogin(r); });
    m_paths.handle(kSendAttach, [this](const RecordedRequest& r) { return sendAttach(r); });
    m_paths.handle(kMobileCodeLogin, [this](const RecordedRequest& r) { return mobileCodeLogin(r); });
}

std::string FakeLoginService::loginUrlFor(const std::string& code)
{
    // The code is appended as given, without URL-escaping.
    return "https://127.0.0.1/m/login?code=" + code;
}

void FakeLoginService::confirmAfter(size_t pendingPolls, FakeLoginUser user)
{
    std::lock_guard lock(m_mutex);
    // The pending count is not reset here. Example: after confirmAfter(2) and a new code, polls
    // one and two answer pending and the third returns the user.
    m_confirming = true;
    m_confirmAfter = pendingPolls;
    m_qrUser = std::move(user);
}

void FakeLoginService::setPollDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_pollDelay = delay;
}

size_t FakeLoginService::maxConcurrentPolls() const
{
    std::lock_guard lock(m_mutex);
    return m_maxPollsInFlight;
}

void FakeLoginService::setSmsCode(const std::string& code, FakeLoginUser user)
{
    std::lock_guard lock(m_mutex);
    m_smsCode = code;
    m_smsUser = std::move(user);
}

std::vector<std::string> FakeLoginService::textedMobiles() const
{
    std::lock_guard lock(m_mutex);
    return m_texted;
}

void FakeLoginService::queueBadReplies(const std::string& path, std::vector<Reply> replies)
{
    std::lock_guard lock(m_mutex);
    // The replies are appended to the path's existing queue rather than replacing it.
    for (auto& r : replies) m_bad[path].push_back(std::move(r));
}

Reply FakeLoginService::pending()
{
    return Reply::refused(kPendingCode, "等待扫码确认");
}

Reply FakeLoginService::loginWithoutUserName()
{
    Json::Value data;
    data["token"] = "no-name-token";
    data["user_id"] = "1";
    return Reply::ok(data);
}

bool FakeLoginService::takeBadReply(const std::string& path, Reply& reply)
{
    // Callers already hold m_mutex.
    auto it = m_bad.find(path);
    if (it == m_bad.end() || it->second.empty()) return false;
    reply = std::move(it->second.front());
    it->second.pop_front();
    return true;
}

Reply FakeLoginService::userReply(const FakeLoginUser& user)
{
    Json::Value data;
    data["token"] = user.token;
    data["user_id"] = user.userId;
    data["username"] = user.userName;
    return Reply::ok(data);
}

Reply FakeLoginService::scanLogin(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    Reply bad;
    if (takeBadReply(kScanLogin, bad)) return bad;
    const std::string code = request.param("code");
    if (code.empty()) return Reply::refused(400, "code missing");
    // A new code restarts the pending count, while asking again for the same code keeps it. A
    // queued bad reply is returned before the code is checked.
    if (code != m_issuedCode) m_pendingPolls = 0;
    m_issuedCode = code;
    Json::Value data;
    data["login_url"] = loginUrlFor(code);
    return Reply::ok(data);
}

Reply FakeLoginService::seeLogin(const RecordedRequest& request)
{
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(m_mutex);
        // The in-flight count goes up before the unlocked sleep, so polls that overlap during the
        // delay raise the recorded maximum.
        m_maxPollsInFlight = std::max(m_maxPollsInFlight, ++m_pollsInFlight);
        delay = m_pollDelay;
    }
    std::this_thread::sleep_for(delay);
    std::lock_guard lock(m_mutex);
    // The in-flight count drops before any bad reply or refusal, so every poll is counted out.
    --m_pollsInFlight;
    Reply bad;
    if (takeBadReply(kSeeLogin, bad)) return bad;
    if (m_issuedCode.empty() || request.param("code") != m_issuedCode) return Reply::refused(404, "unknown code");
    // Once the threshold is reached, the count stops growing and every later poll for that code
    // returns the user.
    if (!m_confirming || m_pendingPolls < m_confirmAfter) {
        ++m_pendingPolls;
        return pending();
    }
    return userReply(m_qrUser);
}

Reply FakeLoginService::sendAttach(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    // The mobile is recorded even when a bad reply is returned, but only a successful send sets
    // the number that mobileCodeLogin accepts.
    m_texted.push_back(request.param("mobile"));
    Reply bad;
    if (takeBadReply(kSendAttach, bad)) return bad;
    m_textedMobile = request.param("mobile");
    return Reply::ok();
}

Reply FakeLoginService::mobileCodeLogin(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    Reply bad;
    if (takeBadReply(kMobileCodeLogin, bad)) return bad;
    // The mobile must match the last successfully texted one and the code must match the one set,
    // or the login is refused.
    if (m_textedMobile.empty() || request.param("mobile") != m_textedMobile ||
        request.param("mobile_code") != m_smsCode)
        return Reply::refused(400, "验证码错误");
    return userReply(m_smsUser);
}

}  // namespace fakes
