#pragma once
// The logic of the QR code login window: reuse of a saved login, the login code, the QR code
// request (two tries), the once-a-second poll and the saving of a confirmed login. The window
// (CLoginDlg) shows its state and runs the blocking calls off the GUI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "LogThrottle.h"
#include "core/UserInfo.h"

class LoginController {
public:
    struct Deps {
        std::string baseUrl;                    // the API server
        unsigned runMode = 2;                   // 0 shop merchant, 2 basic, 3 enterprise (no login)
        std::string storeFolder;                // folder of status_data.db (saved login); "" for the status store's
        std::function<int64_t()> now;           // seconds since 1970
        std::function<std::string()> makeCode;  // the login code
        // The application's configuration, settings, clock and secure generator.
        static Deps fromApp();
    };

    enum class Opening {
        NoLogin,     // run mode 3: logged in without a user
        Reused,      // a saved login still valid (its time renewed)
        ShowWindow,  // the QR code is needed
    };

    // What one seeLogin poll came to.
    struct Poll {
        enum class Kind {
            Pending,   // not scanned or not confirmed yet, or no answer: the next tick asks again
            LoggedIn,  // user holds the login
            Refused,   // a confirmed login this program cannot take: the attempt ends
        };
        Kind kind = Kind::Pending;
        UserInfo user;
    };
    // Refused logins logged whole a minute; the rest are counted.
    static constexpr int kLoggedRefusalsPerMinute = 3;

    explicit LoginController(Deps deps);

    // Decides how the login starts; on ShowWindow the code is made.
    Opening open();

    // Blocking and thread-safe (they read only what open() fixed).
    // One scanLogin request: the login URL, or "" when it failed.
    std::string requestLoginUrl() const;
    // requestLoginUrl, tried once more when it failed.
    std::string fetchLoginUrl() const;
    // One seeLogin poll: the user once the code was scanned and confirmed.
    Poll pollLogin(bool autoLogin) const;

    // GUI side.
    void refreshRequested();  // the user clicked the refresh picture
    void loginUrlArrived(const std::string& url);
    // A poll's result; true when the login is done. A confirmed login is saved for reuse
    // when the auto-login box is checked; a refused one stops polling and shows the refresh
    // picture with the failed-login words.
    bool pollArrived(const Poll& poll, bool autoLoginChecked);
    // The SMS login window ended: 1 logged in (not saved for reuse), 2 back to the QR code.
    void smsFinished(int result, const UserInfo& user);

    bool autoLoginVisible() const { return m_deps.runMode != 0; }
    const std::string& code() const { return m_code; }
    const std::string& hint() const { return m_hint; }
    const std::string& loginUrl() const { return m_loginUrl; }
    bool qrShown() const { return m_qrShown; }
    bool refreshVisible() const { return m_refreshVisible; }
    bool polling() const { return m_polling; }
    bool loggedIn() const { return m_loggedIn; }
    UserInfo getUserInfo() const { return m_user; }

private:
    bool reuseSavedLogin();
    void saveLogin(const UserInfo& user) const;

    Deps m_deps;
    std::string m_code;
    std::string m_loginUrl;
    std::string m_hint;
    bool m_qrShown = false;
    bool m_refreshVisible = false;
    bool m_polling = false;
    bool m_loggedIn = false;
    UserInfo m_user;
    mutable LogThrottle m_refusedLog;
};
