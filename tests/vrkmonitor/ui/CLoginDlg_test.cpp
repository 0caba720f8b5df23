/*
 * Tests the login dialog against a fake login service from LoginTestEnv. It covers the QR code
 * path, with polling until a user is confirmed; failure pictures and retries; closing while a poll
 * is pending; skipping the window in run mode 3 or with a saved login; and handing over to the SMS
 * window and back. Each test configures the fake first, builds the dialog from qrDeps and smsDeps,
 * calls prepare and show or exec, and waits with pumpUntil or reacts through when callbacks.
 * Results are read from the dialog, the saved login and the fake server's request log.
 */
#include "ui/CLoginDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "LoginTestEnv.h"
#include "UiTestSupport.h"
#include "ui/CLoginMsgDlg.h"
#include "ui/ImageButton.h"
#include "ui/PictureLabel.h"

namespace {

using namespace std::chrono_literals;
using fakes::FakeLoginService;
using fakes::Reply;

class LoginWindow : public LoginTestEnv {
protected:
    void SetUp() override
    {
        testApp();
        useBuiltUiResources();
        LoginTestEnv::SetUp();
    }

    // Null unless the active modal widget is the SMS login window.
    static CLoginMsgDlg* smsWindow() { return qobject_cast<CLoginMsgDlg*>(QApplication::activeModalWidget()); }
};

TEST_F(LoginWindow, ClickThroughTheQrCodeToALogin)
{
    // The fake confirms after one poll, so the two see-login requests checked at the end are one
    // unconfirmed poll and the confirming one.
    service.confirmAfter(1, {"tok-view-1", "31", "周九"});
    service.setPollDelay(1200ms);  // longer than the tick: polls must still come one at a time
    CLoginDlg dlg(qrDeps(), smsDeps());
    ASSERT_TRUE(dlg.prepare());
    dlg.show();
    EXPECT_TRUE(dlg.windowTitle().startsWith(QStringLiteral("Qivora智能云打印机 v")));
    EXPECT_FALSE(dlg.windowIcon().isNull());
    EXPECT_TRUE(dlg.autoLoginBox()->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return dlg.qrPicture()->isVisible(); }));
    EXPECT_FALSE(dlg.qrPicture()->image().isNull());
    EXPECT_FALSE(dlg.refreshPicture()->isVisible());
    EXPECT_EQ(dlg.hintLabel()->text(), QStringLiteral("请使用微信、QivoraAPP扫一扫登录"));
    saveScreenshot(dlg, QStringLiteral("login_qr"));

    clickWidget(dlg.autoLoginBox());
    EXPECT_TRUE(dlg.autoLoginBox()->isChecked());
    ASSERT_TRUE(pumpUntil([&] { return !dlg.isVisible(); }));
    EXPECT_TRUE(dlg.loggedIn());
    EXPECT_EQ(dlg.getUserInfo().strToken, "tok-view-1");
    EXPECT_EQ(dlg.getUserInfo().strUserName, u"周九");
    EXPECT_EQ(savedLogin().token, "tok-view-1");
    // A value of 1 shows that each poll waited for the previous 1200 ms reply rather than starting
    // on every tick.
    EXPECT_EQ(service.maxConcurrentPolls(), 1u);
    EXPECT_EQ(server.requestCount(FakeLoginService::kSeeLogin), 2u);
}

TEST_F(LoginWindow, FailedQrRequestsShowTheRefreshPictureAndAClickRetries)
{
    // The empty reply and the non-JSON reply fail the first two QR requests, so the third, sent
    // after the click, is the first good one.
    service.queueBadReplies(FakeLoginService::kScanLogin, {Reply::empty(), Reply::notJson()});
    CLoginDlg dlg(qrDeps(), smsDeps());
    ASSERT_TRUE(dlg.prepare());
    dlg.show();
    ASSERT_TRUE(pumpUntil([&] { return dlg.refreshPicture()->isVisible(); }));
    EXPECT_FALSE(dlg.qrPicture()->isVisible());
    EXPECT_EQ(dlg.hintLabel()->text(), QStringLiteral("网络异常，二维码无法展示，请刷新重试"));
    saveScreenshot(dlg, QStringLiteral("login_refresh"));

    service.setPollDelay(0ms);
    clickWidget(dlg.refreshPicture());
    // Right after the click, the picture hides and the hint shows the reconnecting text until the
    // new QR code loads.
    EXPECT_FALSE(dlg.refreshPicture()->isVisible());
    EXPECT_EQ(dlg.hintLabel()->text(), QStringLiteral("连接服务器失败，正在尝试重新连接"));
    ASSERT_TRUE(pumpUntil([&] { return dlg.qrPicture()->isVisible(); }));
    EXPECT_EQ(server.requestCount(FakeLoginService::kScanLogin), 3u);
    dlg.reject();
}

TEST_F(LoginWindow, ARefusedLoginStopsPollingAndShowsTheFailedLoginPicture)
{
    service.confirmAfter(0);
    // The confirming reply carries a 1025-character user name, and the dialog refuses it as a
    // login.
    service.queueBadReplies(FakeLoginService::kSeeLogin,
                            {FakeLoginService::userReply({"tok-1", "7", std::string(1025, 'n')})});
    CLoginDlg dlg(qrDeps(), smsDeps());
    ASSERT_TRUE(dlg.prepare());
    dlg.show();
    ASSERT_TRUE(pumpUntil([&] { return dlg.refreshPicture()->isVisible(); }));
    EXPECT_FALSE(dlg.qrPicture()->isVisible());
    EXPECT_EQ(dlg.hintLabel()->text(), QStringLiteral("登录失败，请刷新二维码重试"));
    saveScreenshot(dlg, QStringLiteral("login_refused"));
    pumpUntil([] { return false; }, 2500);  // two ticks: nothing more is asked
    EXPECT_EQ(server.requestCount(FakeLoginService::kSeeLogin), 1u);
    EXPECT_FALSE(dlg.loggedIn());
    dlg.reject();
}

TEST_F(LoginWindow, ClosingWhilePollingEndsWithoutALoginEvenWhenAReplyComesLate)
{
    service.setPollDelay(600ms);
    // qrDeps(0) selects run mode 0, which hides the auto-login box and sends auto_login as 0.
    CLoginDlg dlg(qrDeps(0), smsDeps());
    ASSERT_TRUE(dlg.prepare());
    dlg.show();
    EXPECT_FALSE(dlg.autoLoginBox()->isVisible());  // run mode 0
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakeLoginService::kSeeLogin) > 0; }));
    // Confirmation is switched on only after the first poll is in flight, so its reply, delayed
    // 600 ms, arrives after close.
    service.confirmAfter(0);
    dlg.close();
    pumpUntil([] { return false; }, 1500);  // the confirmed reply arrives after the close
    EXPECT_FALSE(dlg.loggedIn());
    EXPECT_EQ(server.requests(FakeLoginService::kSeeLogin).at(0).param("auto_login"), "0");
}

TEST_F(LoginWindow, NoWindowInRunModeThreeOrWithASavedLogin)
{
    CLoginDlg skip(qrDeps(3), smsDeps());
    EXPECT_EQ(skip.exec(), 0);
    EXPECT_TRUE(skip.loggedIn());
    EXPECT_FALSE(skip.isVisible());

    // A login saved an hour before kNow is reused; the empty request log shows the server was
    // never asked.
    saveLogin("a-b", kNow - 3600);
    CLoginDlg reuse(qrDeps(), smsDeps());
    reuse.exec();
    EXPECT_TRUE(reuse.loggedIn());
    EXPECT_EQ(reuse.getUserInfo().strToken, "a-b");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(LoginWindow, SmsLoginTakesOverAndItsPictureLeadsBackToTheQrCode)
{
    service.setSmsCode("2468", {"sms-view-tok", "55", "吴十"});
    CLoginDlg dlg(qrDeps(), smsDeps());
    bool sawSms = false;
    // First visit: back to the QR code. Second visit: log in by SMS code.
    when([&] { return dlg.qrPicture()->isVisible(); }, [&] { dlg.switchToSmsLogin(); });
    when([] { return smsWindow() != nullptr; },
         [&] {
             sawSms = true;
             clickWidget(smsWindow()->backPicture());
             // Waits for the dialog to show again with a second QR request, which shows the code
             // was asked for again after the SMS window closed.
             when([&] { return dlg.isVisible() && server.requestCount(FakeLoginService::kScanLogin) == 2; },
                  [&] {
                      dlg.switchToSmsLogin();
                      when([] { return smsWindow() != nullptr; },
                           [&] {
                               CLoginMsgDlg* sms = smsWindow();
                               typeText(sms->mobileEdit(), QStringLiteral("13800138000"));
                               sms->sendButton()->click();
                               // An ASSERT inside this lambda ends only this callback if no code
                               // is ever texted.
                               ASSERT_TRUE(pumpUntil([&] { return !service.textedMobiles().empty(); }));
                               typeText(sms->codeEdit(), QStringLiteral("2468"));
                               sms->keepBox()->setChecked(true);
                               sms->loginButton()->click();
                           });
                  });
         });
    dlg.exec();
    EXPECT_TRUE(sawSms);
    EXPECT_TRUE(dlg.loggedIn());
    EXPECT_EQ(dlg.getUserInfo().strToken, "sms-view-tok");
    EXPECT_EQ(statusRow()["login_token"].asString(), "sms-view-tok");
    // Even with the keep box ticked, no login is saved, and the token appears only in the status
    // row.
    EXPECT_FALSE(savedLogin().present);
    EXPECT_EQ(server.requestCount(FakeLoginService::kScanLogin), 2u);  // asked again after coming back
}

}  // namespace
