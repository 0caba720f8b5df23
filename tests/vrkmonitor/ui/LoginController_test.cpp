/*
 * Checks LoginController against a fake login service, a saved-login row and a captured log from
 * LoginTestEnv. open decides, from the run mode and the saved row alone, between no login, reuse
 * or showing the window. fetchLoginUrl makes up to two scan-login requests, and loginUrlArrived
 * applies the outcome: a QR code with polling, or a refresh picture. pollLogin and pollArrived
 * follow confirmation until a login, a refusal or a bad reply, and refreshRequested starts a new
 * attempt. Each test checks the requests the server saw, the saved row, hints and log text.
 */
#include "ui/LoginController.h"

#include "LoginTestEnv.h"

namespace {

using fakes::FakeLoginService;
using fakes::Reply;
using Opening = LoginController::Opening;
using PollKind = LoginController::Poll::Kind;

class LoginControllerTest : public LoginTestEnv {};

TEST_F(LoginControllerTest, RunModeThreeLogsInWithoutAUserOrARequest)
{
    // Even with a valid saved login, mode 3 returns NoLogin with an empty user and contacts no
    // server.
    saveLogin("valid-token", kNow);
    LoginController c(qrDeps(3));
    EXPECT_EQ(c.open(), Opening::NoLogin);
    EXPECT_TRUE(c.loggedIn());
    const UserInfo user = c.getUserInfo();
    EXPECT_TRUE(user.strToken.empty() && user.strUserId.empty() && user.strUserName.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LoginControllerTest, SavedLoginIsReusedForSevenDaysFromItsLastUse)
{
    // Seven days in seconds, 7 × 86400. A saved login is reused only while savedAt > kNow - kWeek:
    // one second short of a week is reused, exactly a week is not.
    constexpr int64_t kWeek = 604800;
    struct Case {
        const char* name;
        std::string token;
        int64_t savedAt;
        bool reused;
    } cases[] = {
        {"six days old", "a-b", kNow - 6 * 86400, true},
        {"one second left", "a-b", kNow - kWeek + 1, true},
        {"exactly seven days", "a-b", kNow - kWeek, false},
        {"token without a dash", "abc", kNow, false},
        {"emptied row", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same saved row before a fresh controller opens it.
        saveLogin(c.token, c.savedAt, "7", u"李四");
        LoginController login(qrDeps());
        EXPECT_EQ(login.open(), c.reused ? Opening::Reused : Opening::ShowWindow);
        EXPECT_EQ(login.loggedIn(), c.reused);
        EXPECT_EQ(savedLogin().time, c.reused ? kNow : c.savedAt);  // reuse renews the seven days
        if (c.reused) {
            EXPECT_EQ(login.getUserInfo().strToken, c.token);
            EXPECT_EQ(login.getUserInfo().strUserName, u"李四");
        } else {
            // When the row is not reused, the window opens with the environment's code ready for
            // the QR request.
            EXPECT_EQ(login.code(), kCode);
        }
    }
    // No case reaches the server, because reuse and the choice to show the window come from the
    // saved row alone.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LoginControllerTest, RunModeZeroHidesAutoLoginButStillReusesASavedLogin)
{
    LoginController fresh(qrDeps(0));
    EXPECT_EQ(fresh.open(), Opening::ShowWindow);
    // Mode 0 hides the auto-login option but still reuses a valid saved row; mode 2 shows the
    // option.
    EXPECT_FALSE(fresh.autoLoginVisible());

    saveLogin("a-b", kNow - 100);
    LoginController reuse(qrDeps(0));
    EXPECT_EQ(reuse.open(), Opening::Reused);
    EXPECT_TRUE(LoginController(qrDeps(2)).autoLoginVisible());
}

TEST_F(LoginControllerTest, TwoFailedQrRequestsShowTheRefreshPicture)
{
    const Reply badShapes[] = {Reply::empty(),    Reply::notJson(),   Reply::noCode(), Reply::refused(500, "busy"),
                               Reply::nullData(), Reply::htmlError(), Reply::ok()};  // ok(): no login_url
    for (const Reply& bad : badShapes) {
        SCOPED_TRACE(bad.body);
        server.clearRequests();
        // The same bad reply is queued twice so both the first request and its single retry fail.
        service.queueBadReplies(FakeLoginService::kScanLogin, {bad, bad});
        LoginController c(qrDeps());
        ASSERT_EQ(c.open(), Opening::ShowWindow);
        // fetchLoginUrl performs the requests and loginUrlArrived applies the result; here both
        // run on the test thread, one after the other.
        c.loginUrlArrived(c.fetchLoginUrl());
        EXPECT_FALSE(c.qrShown());
        EXPECT_TRUE(c.refreshVisible());
        EXPECT_FALSE(c.polling());
        EXPECT_EQ(c.hint(), "网络异常，二维码无法展示，请刷新重试");
        const auto requests = server.requests(FakeLoginService::kScanLogin);
        // Exactly two requests; the retry is a POST carrying the code.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].method, "POST");
        EXPECT_EQ(requests[1].param("code"), kCode);
    }
}

TEST_F(LoginControllerTest, SecondTryOrAUserRefreshBringsTheQrCode)
{
    // Only one failure is queued, so the retry gets the fake's normal reply, the QR code shows and
    // polling starts after two requests.
    service.queueBadReplies(FakeLoginService::kScanLogin, {Reply::empty()});
    LoginController c(qrDeps());
    c.open();
    c.loginUrlArrived(c.fetchLoginUrl());
    EXPECT_TRUE(c.qrShown());
    EXPECT_TRUE(c.polling());
    EXPECT_EQ(c.loginUrl(), FakeLoginService::loginUrlFor(kCode));
    EXPECT_EQ(c.hint(), "请使用微信、QivoraAPP扫一扫登录");
    EXPECT_EQ(server.requestCount(FakeLoginService::kScanLogin), 2u);

    service.queueBadReplies(FakeLoginService::kScanLogin, {Reply::empty(), Reply::empty()});
    LoginController again(qrDeps());
    again.open();
    again.loginUrlArrived(again.fetchLoginUrl());
    // After two failures, a refresh hides the picture and changes the hint before the next fetch,
    // which succeeds because the queue is empty.
    again.refreshRequested();
    EXPECT_FALSE(again.refreshVisible());
    EXPECT_EQ(again.hint(), "连接服务器失败，正在尝试重新连接");
    again.loginUrlArrived(again.fetchLoginUrl());
    EXPECT_TRUE(again.qrShown());
    EXPECT_FALSE(again.refreshVisible());
}

TEST_F(LoginControllerTest, PendingPollsThenAConfirmedLoginSavedWhenAutoLoginIsChecked)
{
    // Two Pending polls, then LoggedIn on the third, for three see-login requests in all.
    service.confirmAfter(2, {"tok-2024-xyz", "88", "王五"});
    LoginController c(qrDeps());
    c.open();
    c.loginUrlArrived(c.fetchLoginUrl());
    for (int i = 0; i < 2; ++i) {
        const auto pending = c.pollLogin(true);
        EXPECT_EQ(pending.kind, PollKind::Pending);
        // A Pending result returns false and leaves polling running.
        EXPECT_FALSE(c.pollArrived(pending, true));
        EXPECT_TRUE(c.polling());
    }
    const auto user = c.pollLogin(true);
    ASSERT_EQ(user.kind, PollKind::LoggedIn);
    EXPECT_TRUE(c.pollArrived(user, true));
    EXPECT_TRUE(c.loggedIn());
    EXPECT_FALSE(c.polling());
    EXPECT_EQ(c.getUserInfo().strToken, "tok-2024-xyz");
    EXPECT_EQ(c.getUserInfo().strUserId, "88");
    EXPECT_EQ(c.getUserInfo().strUserName, u"王五");

    const auto polls = server.requests(FakeLoginService::kSeeLogin);
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(polls[0].param("code"), kCode);
    // Passing true sends auto_login=1, so the login is saved with the token, kNow and the name.
    EXPECT_EQ(polls[0].param("auto_login"), "1");
    const Saved saved = savedLogin();
    EXPECT_EQ(saved.token, "tok-2024-xyz");
    EXPECT_EQ(saved.time, kNow);
    EXPECT_EQ(saved.userName, u"王五");

    // The token never reaches the log; pending polls are not errors.
    const std::string log = logged();
    EXPECT_NE(log.find("login result ="), std::string::npos);
    EXPECT_EQ(log.find("tok-2024-xyz"), std::string::npos) << log;
    EXPECT_EQ(log.find("<3>"), std::string::npos) << log;
}

TEST_F(LoginControllerTest, UncheckedAutoLoginUsesTheLoginButKeepsTheSavedRow)
{
    // An eight-day-old row, so the window opens. A login polled with auto-login off is used but
    // leaves the old row untouched.
    saveLogin("old-token", kNow - 8 * 86400, "7", u"旧");
    service.confirmAfter(0, {"new-token", "9", "新"});
    LoginController c(qrDeps());
    ASSERT_EQ(c.open(), Opening::ShowWindow);
    c.loginUrlArrived(c.fetchLoginUrl());
    const auto user = c.pollLogin(false);
    EXPECT_EQ(server.requests(FakeLoginService::kSeeLogin).at(0).param("auto_login"), "0");
    EXPECT_TRUE(c.pollArrived(user, false));
    EXPECT_EQ(c.getUserInfo().strToken, "new-token");
    EXPECT_EQ(savedLogin().token, "old-token");
    EXPECT_EQ(savedLogin().time, kNow - 8 * 86400);
}

TEST_F(LoginControllerTest, BadPollRepliesAreFailuresNotLogins)
{
    LoginController c(qrDeps());
    c.open();
    c.loginUrlArrived(c.fetchLoginUrl());
    service.confirmAfter(0);
    // The last two: past the reply cap, and within it but past the parse budget.
    service.queueBadReplies(FakeLoginService::kSeeLogin,
                            {Reply::empty(), Reply::notJson(), Reply::noCode(), Reply::nullData(),
                             Reply::wideJson(16u << 20), Reply::wideJson(1000u << 10)});
    // The six queued bad replies are served before the fake's confirmation, so six polls fail
    // without logging in and the seventh succeeds. The last two replies are 16 MiB (16u << 20) and
    // 1,024,000 bytes (1000u << 10).
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(c.pollArrived(c.pollLogin(false), false));
    EXPECT_FALSE(c.loggedIn());
    EXPECT_TRUE(c.pollArrived(c.pollLogin(false), false));
}

// The logins the mail-order program could not be handed unchanged.
const fakes::FakeLoginUser kUncarriable[] = {
    {"tok;999;攻击者", "7", "bob"},
    {"tok-1", "7", "bo;b"},
    {"tok-1", "999x", "bob"},
    {"tok-1", "7", "bob\n2026-01-01 00:00:00  [INFO] forged"},
    {"tok-1\r", "7", "bob"},
    {std::string(200 * 1024, 't'), "7", "bob"},  // too long for the program's environment
    {"tok-1", "7", std::string(2000, 'n')},
    {"tok-1", "7", std::string(1025, 'n')},
    {"tok-1", "7", "bo\x01" "b"},
    {"tok-1", "7", "bo\x1b[2Jb"},
};

TEST_F(LoginControllerTest, ALoginThatCannotBeHandedOnEndsTheAttemptWithTheFailedLoginPicture)
{
    service.confirmAfter(0);
    // Each case gets a fresh controller whose single poll returns that user.
    for (const auto& user : kUncarriable) {
        SCOPED_TRACE(user.token.substr(0, 20) + " " + user.userName.substr(0, 20));
        service.queueBadReplies(FakeLoginService::kSeeLogin, {FakeLoginService::userReply(user)});
        LoginController c(qrDeps());
        c.open();
        c.loginUrlArrived(c.fetchLoginUrl());
        const auto refused = c.pollLogin(true);
        // Refused ends the attempt: polling stops, the QR code is replaced by the refresh picture
        // with the failure hint, and nothing is saved even with auto-login on.
        EXPECT_EQ(refused.kind, PollKind::Refused);
        EXPECT_FALSE(c.pollArrived(refused, true));
        EXPECT_FALSE(c.loggedIn());
        EXPECT_FALSE(c.polling());
        EXPECT_FALSE(c.qrShown());
        EXPECT_TRUE(c.refreshVisible());
        EXPECT_EQ(c.hint(), "登录失败，请刷新二维码重试");
        EXPECT_FALSE(savedLogin().present);
    }
    // A click on the refresh picture starts a new attempt, which may succeed.
    LoginController c(qrDeps());
    c.open();
    c.loginUrlArrived(c.fetchLoginUrl());
    service.queueBadReplies(FakeLoginService::kSeeLogin, {FakeLoginService::userReply(kUncarriable[0])});
    EXPECT_FALSE(c.pollArrived(c.pollLogin(true), true));
    // A refresh and a new fetch restart polling; with the queue now empty, the next poll gets the
    // fake's confirmation.
    c.refreshRequested();
    c.loginUrlArrived(c.fetchLoginUrl());
    EXPECT_TRUE(c.polling());
    EXPECT_TRUE(c.pollArrived(c.pollLogin(true), true));

    // Nor is such a login reused from the shared row.
    saveLogin("tok-a;999;x", kNow, "7", u"李四");
    LoginController reuse(qrDeps());
    EXPECT_EQ(reuse.open(), Opening::ShowWindow);
}

TEST_F(LoginControllerTest, RefusedLoginRepliesLogAFewLinesAMinute)
{
    service.confirmAfter(0);
    LoginController c(qrDeps());
    c.open();
    const fakes::FakeLoginUser hostile{"tok-1", "7", std::string(1025, 'n')};
    const int kTries = 40;
    for (int i = 0; i < kTries; ++i) {
        service.queueBadReplies(FakeLoginService::kSeeLogin, {FakeLoginService::userReply(hostile)});
        // Each round fetches a new QR code and is refused once, 40 refusals in all.
        c.loginUrlArrived(c.fetchLoginUrl());
        EXPECT_FALSE(c.pollArrived(c.pollLogin(true), true));
    }
    const std::string log = logged();
    size_t lines = 0;
    // Counts every occurrence of the refusal text by restarting the search one character past the
    // last match.
    for (size_t at = log.find("login reply refused"); at != std::string::npos;
         at = log.find("login reply refused", at + 1))
        ++lines;
    // Forty refusals in one run must log exactly the per-minute allowance and no success line.
    EXPECT_EQ(lines, size_t(LoginController::kLoggedRefusalsPerMinute)) << log;
    EXPECT_EQ(log.find("login result ="), std::string::npos);
}

TEST_F(LoginControllerTest, SmsLoginResultIsTakenOverWithoutSaving)
{
    LoginController c(qrDeps());
    c.open();
    // A first argument of 2 with an empty user leaves the controller logged out; 1 with a user
    // logs it in without writing the saved row.
    c.smsFinished(2, {});
    EXPECT_FALSE(c.loggedIn());
    c.smsFinished(1, {"sms-token", "5", u"赵六"});
    EXPECT_TRUE(c.loggedIn());
    EXPECT_EQ(c.getUserInfo().strToken, "sms-token");
    EXPECT_FALSE(savedLogin().present);
}

}  // namespace
