/*
 * Builds the SMS-code login window and keeps its widgets in step with a shared LoginMsgController.
 * Each user action (typing the number, sending a code, a timer tick, logging in, going back) is
 * first reported to the controller, and then syncControls reads the send button's state and text
 * and the login button's state back from it. Server calls run through runInBackground with their
 * own copy of the controller's shared_ptr. The dialog ends with done() on the controller's result,
 * which exec() then returns.
 */
#include "CLoginMsgDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QTimer>

#include "BackgroundCall.h"
#include "DialogStyle.h"
#include "DialogUnits.h"
#include "ImageButton.h"
#include "PictureLabel.h"
#include "UiResources.h"

namespace {

const QColor kLoginHover(6, 130, 204);
const QColor kLoginIdle(200, 200, 200);
const QColor kLoginReady(0, 168, 255);

QLabel* greyLabel(const QString& text, const QRect& geometry, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    setGreyText(*label);
    return label;
}

}  // namespace

// The error prompt starts as showErrorBox and can be swapped through setErrorPrompt. syncControls
// runs once before the dialog is shown, so the buttons start in the controller's initial state.
CLoginMsgDlg::CLoginMsgDlg(LoginMsgController::Deps deps, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_controller(std::make_shared<LoginMsgController>(std::move(deps))),
      m_prompt(&CLoginMsgDlg::showErrorBox),
      m_mobile(new QLineEdit(this)),
      m_code(new QLineEdit(this)),
      m_send(new QPushButton(QStringLiteral("发送验证码"), this)),
      m_keep(new QCheckBox(QStringLiteral("7天内自动登录"), this)),
      m_login(new ImageButton(QStringLiteral("登  陆"), this)),
      m_back(new PictureLabel(this)),
      m_note(nullptr),
      m_timer(new QTimer(this))
{
    styleWhiteDialog(*this, kShellDlg9.size(163, 189));
    setProgramIcon(*this);
    buildControls();
    syncControls();
}

void CLoginMsgDlg::showErrorBox(QWidget* parent, const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    setChineseButtonTexts(box);
    box.exec();
}

void CLoginMsgDlg::buildControls()
{
    const DialogUnits& du = kShellDlg9;
    greyLabel(QStringLiteral("手机号："), du.rect(16, 46, 28, 8), this);
    greyLabel(QStringLiteral("验证码："), du.rect(16, 77, 28, 8), this);
    m_mobile->setGeometry(du.rect(46, 42, 96, 14));
    // The pattern accepts only digits, of any length including none. Text that contains anything
    // else is refused before textChanged fires, so the controller only ever sees digits.
    m_mobile->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_mobile));
    m_code->setGeometry(du.rect(46, 72, 42, 14));
    m_send->setGeometry(du.rect(94, 72, 48, 14));
    m_keep->setGeometry(du.rect(86, 96, 71, 11));
    setGreyText(*m_keep);

    m_login->setGeometry(du.rect(16, 119, 126, 18));
    m_login->setFont(cjkFont(QStringLiteral("黑体"), 18, QFont::ExtraLight));
    m_login->setColor(ImageButton::BkIn, kLoginHover);
    m_login->setColor(ImageButton::FgIn, Qt::white);
    m_login->setColor(ImageButton::BkOut, kLoginIdle);
    m_login->setColor(ImageButton::FgOut, Qt::white);

    m_back->setGeometry(du.rect(126, 0, 36, 36));
    m_back->setImage(loadUiImage("login/login_qr.png"));
    m_back->setCursor(Qt::PointingHandCursor);

    m_note = greyLabel(QStringLiteral("注：此入口不支持新用户注册。\n新用户，请使用微信扫一扫打印机上二维码进行注册。"),
                       du.rect(18, 149, 126, 24), this);
    m_note->setWordWrap(true);
    m_note->hide();

    connect(m_mobile, &QLineEdit::textChanged, this, &CLoginMsgDlg::onMobileChange);
    connect(m_send, &QPushButton::clicked, this, &CLoginMsgDlg::sendCode);
    connect(m_login, &QPushButton::clicked, this, &CLoginMsgDlg::login);
    connect(m_back, &PictureLabel::clicked, this, &CLoginMsgDlg::backToQr);
    connect(m_timer, &QTimer::timeout, this, &CLoginMsgDlg::onTimer);
}

void CLoginMsgDlg::syncControls()
{
    m_send->setEnabled(m_controller->sendEnabled());
    m_send->setText(QString::fromStdString(m_controller->sendText()));
    m_login->setEnabled(m_controller->loginEnabled());
    // After the first code request, the idle background switches from kLoginIdle to kLoginReady;
    // nothing in this file switches it back.
    if (m_controller->codeWasRequested()) m_login->setColor(ImageButton::BkOut, kLoginReady);
}

void CLoginMsgDlg::onMobileChange()
{
    m_controller->mobileChanged(m_mobile->text().toStdString());
    syncControls();
}

void CLoginMsgDlg::sendCode()
{
    m_controller->codeRequested();
    // The timer fires every 1000 ms, and onTimer lets the controller count down the send button's
    // wait.
    m_timer->start(1000);
    syncControls();
    // The answer changes nothing: the countdown and the login button go on either way.
    const auto controller = m_controller;
    // The number is copied now, so the background work reads neither widgets nor the dialog.
    const std::string mobile = m_mobile->text().toStdString();
    runInBackground<bool>(
        this, [controller, mobile] { return controller->sendCodeRequest(mobile); }, [](bool) {});
}

void CLoginMsgDlg::onTimer()
{
    // tick() returns false when the countdown is over, which stops the timer. syncControls still
    // runs on that last tick, so the button shows its final text.
    if (!m_controller->tick()) m_timer->stop();
    syncControls();
}

void CLoginMsgDlg::login()
{
    // The controller hears of the login before syncControls runs, so the buttons already reflect a
    // login in flight. The number and code are copied for the background call.
    m_controller->loginStarted();
    syncControls();
    const auto controller = m_controller;
    const std::string mobile = m_mobile->text().toStdString();
    const std::string code = m_code->text().toStdString();
    runInBackground<std::optional<UserInfo>>(
        this, [controller, mobile, code] { return controller->mobileCodeLogin(mobile, code); },
        [this](std::optional<UserInfo> user) {
            // loginFinished receives the user (empty when the server call failed) and the
            // keep-login choice. When it returns true, the dialog closes with the controller's
            // result; otherwise the error prompt runs and the buttons are resynced so the user can
            // try again.
            if (m_controller->loginFinished(user, m_keep->isChecked())) {
                done(m_controller->result());
                return;
            }
            m_prompt(this, QStringLiteral("验证失败。"), QStringLiteral("错误"));
            syncControls();
        });
}

void CLoginMsgDlg::backToQr()
{
    // The controller records the way back first, so done() passes the result for returning to the
    // QR code.
    m_controller->backToQr();
    done(m_controller->result());
}
