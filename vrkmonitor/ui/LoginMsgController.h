#pragma once
// The logic of the SMS code login window: the 11-digit rule of the send button, the 60-second
// countdown, the code request, the login and where a login is kept. The window (CLoginMsgDlg)
// shows its state and runs the blocking calls off the GUI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/UserInfo.h"

class LoginMsgController {
public:
    enum Result { Closed = 0, LoggedIn = 1, BackToQr = 2 };

    struct Deps {
        std::string baseUrl;           // the API server
        std::function<int64_t()> now;  // seconds since 1970
        static Deps fromApp();         // configuration and clock
    };

    explicit LoginMsgController(Deps deps);

    // GUI side.
    // While no countdown runs, the send button is usable exactly with an 11-character number.
    void mobileChanged(const std::string& mobile);
    // The send button was clicked: the countdown starts at 60 and the login button is usable
    // from now on, whatever the request gives.
    void codeRequested();
    // One second of the countdown; false once the timer is to stop.
    bool tick();
    void loginStarted();
    // A login call's result. On success the login goes into the status store (or the SMS
    // login there is emptied when keep is false) and the result becomes LoggedIn.
    bool loginFinished(const std::optional<UserInfo>& user, bool keep);
    void backToQr() { m_result = BackToQr; }

    // Blocking and thread-safe.
    bool sendCodeRequest(const std::string& mobile) const;
    std::optional<UserInfo> mobileCodeLogin(const std::string& mobile, const std::string& code) const;

    bool sendEnabled() const { return m_sendEnabled; }
    const std::string& sendText() const { return m_sendText; }
    bool loginEnabled() const { return m_loginEnabled; }
    bool codeWasRequested() const { return m_codeRequested; }
    int countdown() const { return m_countdown; }
    int result() const { return m_result; }
    UserInfo getUserInfo() const { return m_user; }

private:
    void keepLogin(const UserInfo& user, bool keep) const;

    Deps m_deps;
    int m_result = Closed;
    int m_countdown = 0;
    bool m_sendEnabled = false;
    bool m_loginEnabled = false;
    bool m_codeRequested = false;
    std::string m_sendText = "发送验证码";
    UserInfo m_user;
};
