#pragma once
// The QR login window of the Qt programs. exec() returns 1 at once, without a window, when a
// login stored within the last seven days can be reused; otherwise it shows a QR code of a
// random login code, polls the server once a second and returns 1 when the phone confirmed
// the login (0 when the user closed the window). token, user_id and user_name then hold the user.
#include <QDialog>
#include <string>

#include "QvrUiExport.h"

class Config;
class QCheckBox;
class QLabel;
class QTimer;
struct HttpReply;

class QVRUI_EXPORT QvrUILogin : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPollMs = 1000;

    QvrUILogin();
    // With that configuration (server and title), for tests and tools.
    explicit QvrUILogin(const Config& config);
    ~QvrUILogin() override;

    int exec() override;
    void done(int result) override;
    // Forgets the stored login (logout); the window is untouched.
    void reset();

    QString token;
    QString user_id;
    QString user_name;

    // The steps of exec(), public so that a caller (or a test) can run them without a modal loop.
    bool reuse_stored_login();
    // Asks for a QR code (tried twice) and starts the poll; first is false for a click on the
    // refresh picture.
    void retry(bool first);
    void set_poll_interval(int ms) { m_poll_ms = ms; }
    QString login_code() const { return m_login_code; }
    QString login_url() const { return m_login_url; }

    QLabel* lbQr() const { return m_lbQr; }
    QLabel* lbText() const { return m_lbText; }
    QCheckBox* cbxAutoLogin() const { return m_cbxAutoLogin; }
    QLabel* lbFlush() const { return m_lbFlush; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Why the login in token, user_id and user_name cannot be handed to another program
    // unchanged; "" when it can.
    std::string hand_over_problem() const;
    void build_form();
    void http_get_qr(int attempts_left);
    void show_qr();
    void show_retry();
    // A confirmed login that is refused: the attempt ends with the refresh picture.
    void show_refused();
    void result_timeout();
    void login_arrived(const HttpReply& reply);
    void store_login();

    QString m_base_url;
    bool logged_in = false;
    bool m_finished = false;  // closed: late replies are dropped and nothing polls
    bool m_qr_in_flight = false;
    bool m_poll_in_flight = false;
    int m_poll_ms = kPollMs;
    QString m_login_code;
    QString m_login_url;
    QTimer* timer;
    QLabel* m_lbQr;
    QLabel* m_lbText;
    QCheckBox* m_cbxAutoLogin;
    QLabel* m_lbFlush;
};
