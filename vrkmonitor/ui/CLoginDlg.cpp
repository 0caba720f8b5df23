/*
 * The QR login window, run by a shared LoginController. prepare opens the controller and schedules
 * the first QR fetch. The URL fetch and each poll run in the background, and their replies update
 * the controller and then the window from its state. A one-second timer polls while the controller
 * reports polling. The SMS login is a separate modal window run between passes of QDialog::exec
 * inside exec's loop.
 */
#include "CLoginDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include "BackgroundCall.h"
#include "CLoginMsgDlg.h"
#include "DialogStyle.h"
#include "DialogUnits.h"
#include "PictureLabel.h"
#include "PlainText.h"
#include "QrImage.h"
#include "UiResources.h"

CLoginDlg::CLoginDlg(QWidget* parent)
    : CLoginDlg(LoginController::Deps::fromApp(), LoginMsgController::Deps::fromApp(), parent)
{
}

CLoginDlg::CLoginDlg(LoginController::Deps deps, LoginMsgController::Deps smsDeps, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_controller(std::make_shared<LoginController>(std::move(deps))),
      m_smsDeps(std::move(smsDeps)),
      m_qr(new PictureLabel(this)),
      m_refresh(new PictureLabel(this)),
      m_sms(new PictureLabel(this)),
      m_hint(new QLabel(this)),
      m_autoLogin(new QCheckBox(QStringLiteral("自动登录"), this)),
      m_pollTimer(new QTimer(this))
{
    styleWhiteDialog(*this, kShellDlg9.size(163, 189));
    setProgramIcon(*this);
    buildControls();
}

void CLoginDlg::buildControls()
{
    const DialogUnits& du = kShellDlg9;
    m_qr->setGeometry(du.rect(27, 24, 110, 110));
    m_qr->hide();
    m_refresh->setGeometry(du.rect(62, 61, 40, 37));
    m_refresh->setImage(loadUiImage("login/flush.png"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->hide();
    m_sms->setGeometry(du.rect(126, 0, 36, 36));
    m_sms->setImage(loadUiImage("login/login_pc.png"));
    m_sms->hide();
    m_hint->setGeometry(du.rect(7, 155, 149, 16));
    m_hint->setAlignment(Qt::AlignCenter);
    setGreyText(*m_hint);
    m_autoLogin->setGeometry(du.rect(63, 137, 71, 11));
    setGreyText(*m_autoLogin);

    connect(m_refresh, &PictureLabel::clicked, this, &CLoginDlg::onRefreshClicked);
    connect(m_sms, &PictureLabel::clicked, this, &CLoginDlg::switchToSmsLogin);
    connect(m_pollTimer, &QTimer::timeout, this, &CLoginDlg::onPollTimer);
}

bool CLoginDlg::prepare()
{
    if (m_prepared) return true;
    // When the controller settles the login without a window, m_prepared stays false, so the next
    // prepare asks the controller again.
    if (m_controller->open() != LoginController::Opening::ShowWindow) return false;
    m_prepared = true;
    if (!m_controller->autoLoginVisible()) {
        m_autoLogin->setChecked(false);
        m_autoLogin->hide();
    }
    // The fetch is queued and therefore runs from the event loop that exec starts.
    QTimer::singleShot(100, this, &CLoginDlg::refreshQrCode);
    return true;
}

int CLoginDlg::exec()
{
    // A login settled without the window returns 0 and shows nothing.
    if (!prepare()) return 0;
    // hide() in switchToSmsLogin ends QDialog::exec with m_smsRequested set. The loop shows the QR
    // window again only when the SMS window asked to go back; a login or any other ending returns
    // 0.
    for (;;) {
        m_smsRequested = false;
        const int result = QDialog::exec();
        if (!m_smsRequested) return result;
        runSmsLogin();
        if (loggedIn() || !m_smsRequested) return 0;
    }
}

void CLoginDlg::done(int result)
{
    // Setting m_finished first makes fetch and poll replies that arrive later return without
    // touching the window.
    m_finished = true;
    m_pollTimer->stop();
    QDialog::done(result);
}

void CLoginDlg::refreshQrCode()
{
    // Only one fetch runs at a time; the reply clears the flag even after the window has finished.
    if (m_qrInFlight) return;
    m_qrInFlight = true;
    const auto controller = m_controller;
    // The lambda copies the shared_ptr, so the controller stays alive for as long as the
    // background call holds it.
    runInBackground<std::string>(
        this, [controller] { return controller->fetchLoginUrl(); },
        [this](std::string url) {
            m_qrInFlight = false;
            if (m_finished) return;
            m_controller->loginUrlArrived(url);
            if (m_controller->qrShown()) {
                QImage image;
                createQrImage(image, url);
                m_qr->setImage(image);
            }
            showQrState();
            if (m_controller->polling()) m_pollTimer->start(1000);
        });
}

void CLoginDlg::showQrState()
{
    plaintext::setText(m_hint, QString::fromStdString(m_controller->hint()));
    m_qr->setVisible(m_controller->qrShown());
    m_refresh->setVisible(m_controller->refreshVisible());
}

void CLoginDlg::onRefreshClicked()
{
    m_controller->refreshRequested();
    showQrState();
    refreshQrCode();
}

void CLoginDlg::onPollTimer()
{
    if (m_pollInFlight) return;  // one poll at a time; the next tick asks again
    m_pollInFlight = true;
    const auto controller = m_controller;
    // The checkbox is read here on the GUI thread; the reply reads it again because the user may
    // have changed it meanwhile.
    const bool autoLogin = m_autoLogin->isChecked();
    runInBackground<LoginController::Poll>(
        this, [controller, autoLogin] { return controller->pollLogin(autoLogin); },
        [this](const LoginController::Poll& poll) {
            m_pollInFlight = false;
            if (m_finished || !m_pollTimer->isActive()) return;  // closed, or the QR code was left
            if (m_controller->pollArrived(poll, m_autoLogin->isChecked())) {
                m_pollTimer->stop();
                // The return value is 0 even on success; callers learn the result from loggedIn().
                done(0);
            } else if (!m_controller->polling()) {
                m_pollTimer->stop();  // a refused login ends this attempt
                showQrState();
            }
        });
}

void CLoginDlg::switchToSmsLogin()
{
    m_pollTimer->stop();
    m_smsRequested = true;
    hide();  // ends this run of the window; exec() goes on with the SMS login
}

void CLoginDlg::runSmsLogin()
{
    CLoginMsgDlg sms(m_smsDeps);
    sms.exec();
    m_controller->smsFinished(sms.loginResult(), sms.getUserInfo());
    m_smsRequested = sms.loginResult() == LoginMsgController::BackToQr;
    // The refresh is queued so that it runs from the event loop of the next QDialog::exec pass.
    if (m_smsRequested) QTimer::singleShot(0, this, &CLoginDlg::refreshQrCode);
}

LoginOutcome runLoginDialog()
{
    CLoginDlg dlg;
    // exec's return value is ignored; the outcome comes from the controller.
    dlg.exec();
    return dlg.outcome();
}
