#pragma once
// The push channel of the document list: a websocket to the service's push server. It logs in
// when the server greets it ("init"), pings every 10 s, and reports each finished conversion as
// pdf_convert(document id, row state: 4 ready, 5 failed). A lost connection is reopened after a
// growing delay (1 s doubling to 60 s); never after close_channel() or a refused login (18001).
#include <QPointer>
#include <QString>
#include <QWebSocket>

#include "ReconnectBackoff.h"

class Config;
class QJsonObject;
class QTimer;
class QWidget;

class QvrWS : public QWebSocket {
    Q_OBJECT
public:
    static constexpr int kPingMs = 10000;
    static constexpr int kRefusedCode = 18001;
    static constexpr int kHandshakeMs = 15000;
    // A push is a few hundred bytes: a frame or message past this is refused unread and the
    // connection is opened anew.
    static constexpr quint64 kMaxMessageBytes = 1u << 20;
    // What of a received message reaches the log.
    static constexpr int kLoggedChars = 512;

    struct Settings {
        QString url;
        QString sign_key;  // proves the login is this program's; never sent
        int backoff_base_ms = 1000;
        int backoff_max_ms = 60000;
        int ping_ms = kPingMs;
        // A connect whose handshake does not finish in this time is given up and tried again.
        int handshake_ms = kHandshakeMs;

        // ws_url, and ws_sign_key (ws_sign_key_dev for a development server).
        static Settings from_config(const Config& config);
    };

    // The program's configuration; connects at once.
    QvrWS(const QString& user_id, QWidget* parent);
    QvrWS(const QString& user_id, const Settings& settings, QWidget* parent);
    ~QvrWS() override;

    // Closes the connection for good: no reconnect follows.
    void close_channel();

    // The login message: the fields JSON-escaped, signed with the MD5 of the same text carrying
    // the key in place of the sign.
    static QString login_message(const QString& client_id, const QString& user_id, const QString& key);
    static QString ping_message(const QString& client_id, qint64 seconds);
    // Escaped for a place between double quotes in a JSON text.
    static QString json_escaped(const QString& text);

    QString m_user_id;
    QString m_client_id;  // given by the server's "init"; kept across reconnects until the next
    QString m_url;
    bool m_connected = false;
    bool m_stop_reconnect = false;  // a refused login or close_channel()

    // The refusal box has been shown in this process.
    static bool s_login_refused;

signals:
    void pdf_convert(QString doc_id, int status);
    // The server accepted the login; pushes sent while the channel was down were missed.
    void logged_in();

private:
    void on_connected();
    void on_disconnected();
    void on_error();
    void on_message(const QString& message);
    void ping_timer();
    void login();
    void ping();
    void on_login_reply(int code, const QString& text);
    void on_convert_message(const QJsonObject& data);
    void schedule_reconnect();
    void reopen();
    void on_handshake_timeout();

    QString m_sign_key;
    QPointer<QWidget> m_box_parent;
    ReconnectBackoff m_backoff;
    QTimer* m_reconnect_timer;
    QTimer* m_handshake_timer;
    bool m_closing = false;
    bool m_refused_too_large = false;  // the closing connection sent a message over the limit
};
