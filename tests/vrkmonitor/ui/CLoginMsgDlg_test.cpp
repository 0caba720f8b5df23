/*
 * Drives the SMS login dialog offscreen against the fake login service that LoginTestEnv provides.
 * The tests type a mobile number, send a code, log in with a wrong code and then a right one,
 * follow the picture back to QR login, use the close box, and open the static failure box. Error
 * prompts go to a recorder in place of a message box, so no modal box blocks those tests. The last
 * test answers its real box from a zero-delay timer.
 */
#include "ui/CLoginMsgDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>

#include "LoginTestEnv.h"
#include "UiTestSupport.h"
#include "ui/ImageButton.h"
#include "ui/PictureLabel.h"

namespace {

using fakes::FakeLoginService;

class SmsLoginWindow : public LoginTestEnv {
protected:
    // The application object is made before the base setup, so that setup and every dialog built
    // after it have one to run in.
    void SetUp() override
    {
        testApp();
        useBuiltUiResources();
        LoginTestEnv::SetUp();
    }

    // Holds what the dialog prompted in place of a message box: how many prompts came, and the
    // last text and caption.
    struct Prompted {
        int count = 0;
        QString text, caption;
    };
    // The returned prompt captures p by reference, so the Prompted must outlive the dialog holding
    // the prompt. Each call bumps the count and overwrites the text and caption.
    static CLoginMsgDlg::ErrorPrompt recordTo(Prompted& p)
    {
        return [&p](QWidget*, const QString& text, const QString& caption) {
            ++p.count;
            p.text = text;
            p.caption = caption;
        };
    }
};

TEST_F(SmsLoginWindow, DigitsOnlyElevenEnableSendingAndSendingEnablesLogin)
{
    CLoginMsgDlg dlg(smsDeps());
    dlg.show();
    EXPECT_FALSE(dlg.sendButton()->isEnabled());
    EXPECT_FALSE(dlg.loginButton()->isEnabled());
    EXPECT_FALSE(dlg.backPicture()->image().isNull());
    EXPECT_FALSE(dlg.windowIcon().isNull());
    saveScreenshot(dlg, QStringLiteral("login_sms_idle"));

    // The letters are dropped, which leaves eleven digits, the length that enables sending. One
    // more digit disables sending again, and the backspace below brings it back to eleven.
    typeText(dlg.mobileEdit(), QStringLiteral("138a0013b8000"));  // letters are not taken
    EXPECT_EQ(dlg.mobileEdit()->text(), QStringLiteral("13800138000"));
    EXPECT_TRUE(dlg.sendButton()->isEnabled());
    typeText(dlg.mobileEdit(), QStringLiteral("1"));
    EXPECT_FALSE(dlg.sendButton()->isEnabled());
    dlg.mobileEdit()->backspace();

    // Before a code is sent, the login button's idle colour is grey. Sending switches it to the
    // blue pair checked after the click.
    EXPECT_EQ(dlg.loginButton()->color(ImageButton::BkOut), QColor(200, 200, 200));
    dlg.sendButton()->click();
    EXPECT_FALSE(dlg.sendButton()->isEnabled());
    EXPECT_TRUE(dlg.loginButton()->isEnabled());
    EXPECT_EQ(dlg.loginButton()->color(ImageButton::BkOut), QColor(0, 168, 255));
    EXPECT_EQ(dlg.loginButton()->color(ImageButton::BkIn), QColor(6, 130, 204));
    // The countdown text changes through the event loop, so the test pumps until it appears
    // instead of checking at once.
    ASSERT_TRUE(pumpUntil([&] { return dlg.sendButton()->text() == QStringLiteral("60秒后再发送"); }));
    EXPECT_EQ(service.textedMobiles(), std::vector<std::string>{"13800138000"});
    // A synthetic Enter event puts the login button into its hover look for the screenshot.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(dlg.loginButton(), &enter);
    saveScreenshot(dlg, QStringLiteral("login_sms_counting_hover"));
}

TEST_F(SmsLoginWindow, WrongCodeShowsTheErrorAndARightOneLogsIn)
{
    // Only code 1357 logs in, as the user with token sms-win-tok. The fake refuses any other code.
    service.setSmsCode("1357", {"sms-win-tok", "12", "郑一"});
    Prompted prompted;
    CLoginMsgDlg dlg(smsDeps());
    dlg.setErrorPrompt(recordTo(prompted));
    dlg.show();
    typeText(dlg.mobileEdit(), QStringLiteral("13800138000"));
    dlg.sendButton()->click();
    // Waits until the fake has texted the number, so the code entered next follows the sending.
    ASSERT_TRUE(pumpUntil([&] { return !service.textedMobiles().empty(); }));

    typeText(dlg.codeEdit(), QStringLiteral("9999"));
    dlg.loginButton()->click();
    EXPECT_FALSE(dlg.loginButton()->isEnabled());  // while the call runs
    // The refusal arrives asynchronously and goes to the recorder, not a box. Once it is counted,
    // the button must be enabled again and the result still Closed.
    ASSERT_TRUE(pumpUntil([&] { return prompted.count == 1; }));
    EXPECT_EQ(prompted.text, QStringLiteral("验证失败。"));
    EXPECT_EQ(prompted.caption, QStringLiteral("错误"));
    EXPECT_TRUE(dlg.loginButton()->isEnabled());
    EXPECT_EQ(dlg.loginResult(), LoginMsgController::Closed);

    dlg.codeEdit()->setText(QStringLiteral("1357"));
    dlg.loginButton()->click();
    // A successful login hides the dialog, which is how the test knows the call finished.
    ASSERT_TRUE(pumpUntil([&] { return !dlg.isVisible(); }));
    EXPECT_EQ(dlg.loginResult(), LoginMsgController::LoggedIn);
    EXPECT_EQ(dlg.getUserInfo().strToken, "sms-win-tok");
    EXPECT_FALSE(statusRow().isMember("login_token"));  // box unchecked
}

TEST_F(SmsLoginWindow, ThePictureLeadsBackAndTheCloseBoxEndsWithoutALogin)
{
    CLoginMsgDlg back(smsDeps());
    back.show();
    // Clicking the picture hides the dialog with BackToQr and never reaches a login.
    clickWidget(back.backPicture());
    EXPECT_FALSE(back.isVisible());
    EXPECT_EQ(back.loginResult(), LoginMsgController::BackToQr);

    CLoginMsgDlg closed(smsDeps());
    closed.show();
    closed.close();
    EXPECT_EQ(closed.loginResult(), LoginMsgController::Closed);
}

TEST_F(SmsLoginWindow, TheFailureBoxAnswersWithQueDing)
{
    QStringList buttons;
    // showErrorBox blocks in its own loop, so this zero-delay timer is the first thing to run
    // inside it. It reads the button texts of the active modal box and clicks the first button to
    // end it. If no QMessageBox is modal, it does nothing.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        saveScreenshot(*box, QStringLiteral("login_sms_failure_box"));
        box->buttons().front()->click();
    });
    CLoginMsgDlg::showErrorBox(nullptr, QStringLiteral("验证失败。"), QStringLiteral("错误"));
    // The box offers exactly one button.
    EXPECT_EQ(buttons, QStringList{QStringLiteral("确定")});
}

}  // namespace
