#pragma once
// The QR code login window. exec() logs the user in: at once without a window in run mode 3 or
// with a valid saved login, otherwise it shows the QR code and waits until a phone confirmed it
// (or the user closed the window). Afterwards loggedIn() and getUserInfo() tell the outcome.
#include <QDialog>
#include <memory>

#include "LoginController.h"
#include "LoginMsgController.h"

class QCheckBox;
class QLabel;
class QTimer;
class PictureLabel;

// What a login gave: the logged-in flag and the user (empty in run mode 3).
struct LoginOutcome {
    bool loggedIn = false;
    UserInfo user;
};

class CLoginDlg : public QDialog {
    Q_OBJECT
public:
    // The application's configuration, settings and stores.
    explicit CLoginDlg(QWidget* parent = nullptr);
    CLoginDlg(LoginController::Deps deps, LoginMsgController::Deps smsDeps, QWidget* parent = nullptr);

    // True when the window is needed; false when the login was settled at once.
    bool prepare();
    int exec() override;
    void done(int result) override;

    bool loggedIn() const { return m_controller->loggedIn(); }
    UserInfo getUserInfo() const { return m_controller->getUserInfo(); }
    LoginOutcome outcome() const { return {loggedIn(), getUserInfo()}; }

    PictureLabel* qrPicture() const { return m_qr; }
    PictureLabel* refreshPicture() const { return m_refresh; }
    QLabel* hintLabel() const { return m_hint; }
    QCheckBox* autoLoginBox() const { return m_autoLogin; }

public slots:
    // The SMS login (its corner picture stays hidden, as the window always had it).
    void switchToSmsLogin();

private slots:
    void onRefreshClicked();
    void onPollTimer();

private:
    void buildControls();
    void refreshQrCode();
    void showQrState();
    void runSmsLogin();

    std::shared_ptr<LoginController> m_controller;
    LoginMsgController::Deps m_smsDeps;
    PictureLabel* m_qr;
    PictureLabel* m_refresh;
    PictureLabel* m_sms;
    QLabel* m_hint;
    QCheckBox* m_autoLogin;
    QTimer* m_pollTimer;
    bool m_qrInFlight = false;
    bool m_pollInFlight = false;
    bool m_smsRequested = false;
    bool m_prepared = false;
    bool m_finished = false;  // replies that come later are dropped
};

// Runs the QR login on the GUI thread and gives its outcome. JobRun reaches it through the UI
// gateway: ui.call([] { return runLoginDialog(); }).
LoginOutcome runLoginDialog();
