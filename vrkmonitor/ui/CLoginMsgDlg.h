#pragma once
// The SMS code login window: mobile number, code, send button with countdown, keep-login box,
// login button and a corner picture back to the QR code. exec() gives the controller's result
// (0 closed, 1 logged in, 2 back to the QR code).
#include <QDialog>
#include <functional>
#include <memory>

#include "LoginMsgController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class ImageButton;
class PictureLabel;

class CLoginMsgDlg : public QDialog {
    Q_OBJECT
public:
    // Shows an error to the user (text, caption); a modal message box unless replaced.
    using ErrorPrompt = std::function<void(QWidget* parent, const QString& text, const QString& caption)>;

    explicit CLoginMsgDlg(LoginMsgController::Deps deps, QWidget* parent = nullptr);

    int loginResult() const { return m_controller->result(); }
    UserInfo getUserInfo() const { return m_controller->getUserInfo(); }
    void setErrorPrompt(ErrorPrompt prompt) { m_prompt = std::move(prompt); }
    // The prompt used unless replaced: a modal box with one "确定" button.
    static void showErrorBox(QWidget* parent, const QString& text, const QString& caption);

    QLineEdit* mobileEdit() const { return m_mobile; }
    QLineEdit* codeEdit() const { return m_code; }
    QPushButton* sendButton() const { return m_send; }
    ImageButton* loginButton() const { return m_login; }
    QCheckBox* keepBox() const { return m_keep; }
    PictureLabel* backPicture() const { return m_back; }

private slots:
    void onMobileChange();
    void sendCode();
    void onTimer();
    void login();
    void backToQr();

private:
    void buildControls();
    void syncControls();

    std::shared_ptr<LoginMsgController> m_controller;
    ErrorPrompt m_prompt;
    QLineEdit* m_mobile;
    QLineEdit* m_code;
    QPushButton* m_send;
    QCheckBox* m_keep;
    ImageButton* m_login;
    PictureLabel* m_back;
    QLabel* m_note;
    QTimer* m_timer;
};
