// The QR login window against the login endpoints of the fake service.
#include "QvrUILogin.h"

#include <QCheckBox>
#include <QLabel>

#include "Config.h"
#include "FakeHttpServer.h"
#include "FakeLoginService.h"
#include "LoginData.h"
#include "QtTestSupport.h"
#include "TestHome.h"

namespace {

using namespace std::chrono_literals;
using fakes::FakeLoginService;
using fakes::Reply;

// Fixture that writes a config.json naming the fake HTTP server and version 3.1.0 into a temporary
// home, then builds one QvrUILogin from it for each test. Members are declared in the order they
// depend on each other: the service needs the server, and the dialog holds a reference to the
// Config. Destruction runs in reverse, so the dialog and its pending poll go before the server.
class QrLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        TestHome::writeFile(home / "config.json", R"({"https_server":")" + server.baseUrl() + R"(","version":"3.1.0"})");
        config = std::make_unique<Config>(QString::fromStdString((home / "config.json").string()));
        dialog = std::make_unique<QvrUILogin>(*config);
        // A 50 ms poll keeps tests short; the 200 ms idle waits below count on it as four ticks.
        dialog->set_poll_interval(50);
    }

    // Runs what exec() runs, without its modal loop.
    void start()
    {
        dialog->retry(true);
        dialog->show();
    }
    // Runs the event loop until the dialog reports Accepted; returns false if ms passes first.
    bool accepted(int ms = kWaitCapMs)
    {
        return pumpUntil([&] { return dialog->result() == QDialog::Accepted; }, ms);
    }
    // True when LoginData holds a saved login; only the token is handed back, and the time, user
    // and name are discarded.
    bool stored(QString& token)
    {
        QString user, name;
        int time = 0;
        return LoginData().get(token, time, user, name);
    }

    TestHome home;
    fakes::FakeHttpServer server;
    FakeLoginService service{server};
    std::unique_ptr<Config> config;
    std::unique_ptr<QvrUILogin> dialog;
};

// confirmAfter(2, ...) answers two polls as pending and the third with the user, which is why
// exactly three polls are expected. The QR code is fetched by one GET carrying the window's code.
TEST_F(QrLogin, ConfirmedAfterPendingPollsAndSavedWhenAutoLoginIsTicked)
{
    service.confirmAfter(2, {"a1-token", "10086", "张三"});
    start();
    // The picture only appears once the scan request has answered, so the URL, text and title are
    // checked after it.
    ASSERT_TRUE(pumpUntil([&] { return !dialog->lbQr()->pixmap(Qt::ReturnByValue).isNull(); }));
    EXPECT_EQ(dialog->login_url(), QString::fromStdString(FakeLoginService::loginUrlFor(dialog->login_code().toStdString())));
    EXPECT_EQ(dialog->lbText()->text(), QStringLiteral("请使用微信、QivoraAPP扫一扫登录"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Veruzezadirudor 3.1.0"));
    saveScreenshot(*dialog, "qvrui_login_qr");
    // Ticked before the confirming poll lands, so the accepted login is written to LoginData.
    dialog->cbxAutoLogin()->setChecked(true);
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->token, QStringLiteral("a1-token"));
    EXPECT_EQ(dialog->user_id, QStringLiteral("10086"));
    EXPECT_EQ(dialog->user_name, QStringLiteral("张三"));
    EXPECT_EQ(server.requestCount(FakeLoginService::kSeeLogin), 3u);
    const auto scan = server.requests(FakeLoginService::kScanLogin);
    ASSERT_EQ(scan.size(), 1u);
    EXPECT_EQ(scan[0].method, "GET");
    EXPECT_EQ(scan[0].param("code"), dialog->login_code().toStdString());
    QString token;
    ASSERT_TRUE(stored(token));
    EXPECT_EQ(token, QStringLiteral("a1-token"));
}

// Starts from a saved login. With the box left unticked, the saved entry stays readable but its
// token comes back empty. The token starts as "?" so the check shows that get() really overwrote
// it.
TEST_F(QrLogin, UntickedBoxForgetsAnOlderStoredLogin)
{
    LoginData().set("old-token", 1, "1", "old");
    service.confirmAfter(0);
    start();
    ASSERT_TRUE(accepted());
    QString token = "?";
    ASSERT_TRUE(stored(token));
    EXPECT_TRUE(token.isEmpty());
}

TEST_F(QrLogin, IdsAsNumbersAndLoginsWithoutTokenKeepPolling)
{
    Json::Value noToken;
    noToken["token"] = "";
    noToken["user_id"] = 1;
    Json::Value numeric;
    numeric["token"] = "n-1";
    numeric["user_id"] = 42;
    numeric["username"] = "bob";
    // Six replies the dialog must pass over, then a good one with a numeric user_id. 16u << 20 is
    // 16 MiB, and 1000u << 10 is 1,024,000 bytes. Seven polls in all show that no bad reply ended
    // the attempt, and the numeric id reads back as the text "42".
    service.queueBadReplies(FakeLoginService::kSeeLogin,
                            {Reply::ok(noToken), Reply::noCode(), Reply::htmlError(),
                             Reply::json(Json::Value(Json::arrayValue)),
                             // Past the reply cap, and within it but past the parse budget.
                             Reply::wideJson(16u << 20), Reply::wideJson(1000u << 10), Reply::ok(numeric)});
    start();
    // A longer cap, since the two wide replies take time to send.
    ASSERT_TRUE(accepted(20000));
    EXPECT_EQ(dialog->token, QStringLiteral("n-1"));
    EXPECT_EQ(dialog->user_id, QStringLiteral("42"));
    EXPECT_EQ(server.requestCount(FakeLoginService::kSeeLogin), 7u);
}

TEST_F(QrLogin, ALoginThatCannotBeHandedOnEndsTheAttemptUntilARefresh)
{
    // Logins the program could not hand on unchanged.
    const fakes::FakeLoginUser refused[] = {
        {"tok;999;攻击者", "7", "bob"},   {"t-1", "7x", "bob"},
        {"t-1", "7", "bo\nb"},           {"t-1", "7", "bo\x01" "b"},
        {"t-1", "7", std::string(1025, 'n')}, {std::string(200 * 1024, 't'), "7", "bob"},
    };
    // Each login is queued as the very next poll's reply. The dialog must take exactly one poll
    // for it, then stop, clear the picture and show the refresh label.
    for (const auto& user : refused) {
        SCOPED_TRACE(user.userName.substr(0, 20));
        const size_t before = server.requestCount(FakeLoginService::kSeeLogin);
        service.queueBadReplies(FakeLoginService::kSeeLogin, {FakeLoginService::userReply(user)});
        // The first pass opens the window; later passes restart the attempt with a left-button
        // release on the refresh label.
        if (before == 0) {
            start();
        } else {
            QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(dialog->lbFlush(), &click);
        }
        ASSERT_TRUE(pumpUntil([&] { return dialog->lbFlush()->isVisible(); }));
        EXPECT_EQ(dialog->lbText()->text(), QStringLiteral("登录失败，请刷新二维码重试"));
        EXPECT_TRUE(dialog->lbQr()->pixmap(Qt::ReturnByValue).isNull());
        pumpUntil([] { return false; }, 200);  // four ticks: nothing more is asked
        EXPECT_EQ(server.requestCount(FakeLoginService::kSeeLogin), before + 1);
        EXPECT_TRUE(dialog->token.isEmpty());
    }
    saveScreenshot(*dialog, "qvrui_login_refused");
    // After all refusals, one more refresh with a confirming service must still lead to
    // acceptance.
    service.confirmAfter(0);
    QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dialog->lbFlush(), &click);
    ASSERT_TRUE(accepted());
}

TEST_F(QrLogin, ClosingTheWindowStopsThePoll)
{
    // The delay keeps the first poll's reply in flight while reject() runs.
    service.setPollDelay(150ms);  // a poll is still on its way when the window closes
    start();
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakeLoginService::kSeeLogin) >= 1; }));
    service.confirmAfter(0);
    dialog->reject();
    const size_t polls = server.requestCount(FakeLoginService::kSeeLogin);
    pumpUntil([] { return false; }, 600);
    // Only the poll already sent may still reach the server. Its late confirmation must neither
    // set the token nor save a login.
    EXPECT_LE(server.requestCount(FakeLoginService::kSeeLogin), polls + 1);  // at most the one in flight
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(dialog->token.isEmpty());  // the late confirmation was dropped
    QString token;
    EXPECT_FALSE(stored(token));
}

TEST_F(QrLogin, FailedQrRequestsShowTheRefreshPictureUntilALeftClick)
{
    // Two failing scan replies: the dialog asks twice before giving up and showing the refresh
    // picture.
    service.queueBadReplies(FakeLoginService::kScanLogin, {Reply::refused(1, "busy"), Reply::empty()});
    start();
    ASSERT_TRUE(pumpUntil([&] { return dialog->lbFlush()->isVisible(); }));
    EXPECT_EQ(dialog->lbText()->text(), QStringLiteral("网络异常，二维码无法展示，请刷新重试"));
    EXPECT_EQ(server.requestCount(FakeLoginService::kScanLogin), 2u);
    EXPECT_EQ(server.requestCount(FakeLoginService::kSeeLogin), 0u);  // no poll without a QR code
    saveScreenshot(*dialog, "qvrui_login_retry");

    auto release = [&](Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(5, 5), button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dialog->lbFlush(), &e);
    };
    // Only a left-button release counts. A right one leaves the refresh picture in place.
    release(Qt::RightButton);
    EXPECT_TRUE(dialog->lbFlush()->isVisible());
    release(Qt::LeftButton);
    EXPECT_FALSE(dialog->lbFlush()->isVisible());
    EXPECT_EQ(dialog->lbText()->text(), QStringLiteral("连接服务器失败，正在尝试重新连接"));
    ASSERT_TRUE(pumpUntil([&] { return !dialog->lbQr()->pixmap(Qt::ReturnByValue).isNull(); }));
    service.confirmAfter(0);
    ASSERT_TRUE(accepted());
    // Every request asked for the same code.
    for (const auto& r : server.requests()) EXPECT_EQ(r.param("code"), dialog->login_code().toStdString());
}

TEST_F(QrLogin, EachWindowHasItsOwnCode)
{
    // A second window built from the same config must draw a different 16-character code.
    QvrUILogin other(*config);
    EXPECT_NE(other.login_code(), dialog->login_code());
    EXPECT_EQ(dialog->login_code().size(), 16);
}

}  // namespace
