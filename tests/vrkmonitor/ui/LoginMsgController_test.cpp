/*
 * Tests the SMS login controller against the fake login service on loopback. The tests cover when
 * the send button is enabled (mobile length and countdown), the sixty-tick countdown, the code
 * request, and code login with bad replies. They also cover how a finished login is written to the
 * status store or cleared from it. Each test builds a fresh controller from smsDeps(), whose clock
 * is pinned at kNow.
 */
#include "ui/LoginMsgController.h"

#include "LoginTestEnv.h"

namespace {

using fakes::FakeLoginService;
using fakes::Reply;

class LoginMsgControllerTest : public LoginTestEnv {};

TEST_F(LoginMsgControllerTest, SendButtonNeedsElevenCharactersAndNoCountdown)
{
    LoginMsgController c(smsDeps());
    EXPECT_FALSE(c.sendEnabled());
    EXPECT_FALSE(c.loginEnabled());
    const struct {
        const char* mobile;
        bool enabled;
    } cases[] = {{"1380013800", false}, {"13800138000", true}, {"138001380001", false}, {"", false}};
    for (const auto& t : cases) {
        c.mobileChanged(t.mobile);
        EXPECT_EQ(c.sendEnabled(), t.enabled) << t.mobile;
    }
    c.mobileChanged("13800138000");
    c.codeRequested();
    // The new number also has 11 digits, so the button stays off only because the countdown is
    // running.
    c.mobileChanged("13900139000");  // a countdown runs: no change
    EXPECT_FALSE(c.sendEnabled());
}

TEST_F(LoginMsgControllerTest, CountdownShowsSixtyToOneThenOffersTheButtonAgain)
{
    LoginMsgController c(smsDeps());
    c.mobileChanged("13800138000");
    c.codeRequested();
    EXPECT_EQ(c.countdown(), 60);
    EXPECT_TRUE(c.loginEnabled());
    EXPECT_TRUE(c.codeWasRequested());
    // Each of the 60 ticks returns true and shows the seconds left, starting from "60秒后再发送", and
    // sending stays disabled throughout.
    for (int left = 60; left >= 1; --left) {
        ASSERT_TRUE(c.tick());
        EXPECT_EQ(c.sendText(), std::to_string(left) + "秒后再发送");
        EXPECT_FALSE(c.sendEnabled());
    }
    EXPECT_FALSE(c.tick());  // the 61st tick ends it, whatever the number holds now
    EXPECT_EQ(c.sendText(), "发送验证码");
    EXPECT_TRUE(c.sendEnabled());
    c.mobileChanged("123");  // and the rule applies again from the next change
    EXPECT_FALSE(c.sendEnabled());
}

TEST_F(LoginMsgControllerTest, CodeRequestCarriesTheMobileAndReportsBadReplies)
{
    LoginMsgController c(smsDeps());
    EXPECT_TRUE(c.sendCodeRequest("13800138000"));
    // An empty reply and then a 429 refusal are queued, so the next two requests fail in that
    // order after the first one has succeeded.
    service.queueBadReplies(FakeLoginService::kSendAttach, {Reply::empty(), Reply::refused(429, "too often")});
    EXPECT_FALSE(c.sendCodeRequest("13800138000"));
    EXPECT_FALSE(c.sendCodeRequest("13800138000"));
    const auto sent = server.requests(FakeLoginService::kSendAttach);
    // Failed requests still reach the server, so all three are recorded.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method, "POST");
    // The mobile goes in the query string, which ends with a trailing "&", not in a body.
    EXPECT_EQ(sent[0].rawQuery, "mobile=13800138000&");
}

TEST_F(LoginMsgControllerTest, LoginNeedsTheTextedCodeAndAUserName)
{
    service.setSmsCode("4321", {"sms-tok-1", "66", "钱七"});
    LoginMsgController c(smsDeps());
    ASSERT_TRUE(c.sendCodeRequest("13800138000"));
    EXPECT_FALSE(c.mobileCodeLogin("13800138000", "0000"));
    EXPECT_FALSE(c.mobileCodeLogin("13900139000", "4321"));
    service.queueBadReplies(FakeLoginService::kMobileCodeLogin,
                            {FakeLoginService::loginWithoutUserName(), Reply::nullData(), Reply::notJson(),
                             FakeLoginService::userReply({"tok;999;攻击者", "66", "钱七"}),
                             FakeLoginService::userReply({"sms-tok-1", "66", "钱;七"})});
    // The five queued replies are taken in order: no user name, null data, non-JSON, a token
    // containing ';', and a name containing ';'. Each one fails the login, the result stays
    // Closed, and the login button stays usable for another try.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(c.loginFinished(c.mobileCodeLogin("13800138000", "4321"), true));
    EXPECT_EQ(c.result(), LoginMsgController::Closed);
    EXPECT_TRUE(c.loginEnabled());

    const auto user = c.mobileCodeLogin("13800138000", "4321");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->strToken, "sms-tok-1");
    EXPECT_EQ(user->strUserName, u"钱七");
    EXPECT_EQ(server.requests(FakeLoginService::kMobileCodeLogin).back().param("mobile_code"), "4321");
    const std::string log = logged();
    EXPECT_NE(log.find("login failed"), std::string::npos);
    // The failure is logged, but the string no-name-token never appears in the log.
    EXPECT_EQ(log.find("no-name-token"), std::string::npos) << log;
}

TEST_F(LoginMsgControllerTest, KeptLoginGoesToTheStatusStoreAndAnUnkeptOneEmptiesIt)
{
    const UserInfo user{"sms-tok-2", "77", u"孙八"};
    LoginMsgController keep(smsDeps());
    EXPECT_TRUE(keep.loginFinished(user, true));
    EXPECT_EQ(keep.result(), LoginMsgController::LoggedIn);
    Json::Value row = statusRow();
    EXPECT_EQ(row["login_token"].asString(), "sms-tok-2");
    // login_time is the pinned clock, kNow (1'700'000'000).
    EXPECT_EQ(row["login_time"].asInt64(), kNow);
    EXPECT_EQ(row["user_id"].asString(), "77");
    EXPECT_EQ(row["user_name"].asString(), "孙八");

    LoginMsgController forget(smsDeps());
    EXPECT_TRUE(forget.loginFinished(user, false));
    row = statusRow();
    // An unkept login removes the token and blanks the time, id and name in the status row.
    EXPECT_FALSE(row.isMember("login_token"));
    EXPECT_EQ(row["login_time"].asInt(), 0);
    EXPECT_EQ(row["user_id"].asString(), "");
    EXPECT_EQ(row["user_name"].asString(), "");
    EXPECT_FALSE(savedLogin().present);  // the QR login row is not touched
}

}  // namespace
