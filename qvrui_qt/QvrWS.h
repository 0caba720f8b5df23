#pragma once
// The push channel of the document list: a websocket to the service's push server. It logs in
// when the server greets it ("init"), pings every 10 s, and reports each finished conversion as
// pdf_convert(document id, row state: 4 ready, 5 failed). A lost connection is reopened after a
// growing delay (1 s doubling to 60 s); never after close_channel() or a refused login (18001).
// A peer that makes the channel owe it more than it takes (pongs to a ping flood), or pings
// faster than any server needs to, is dropped and reconnected to with the same back-off.
#include <QPointer>
#include <QString>
#include <QWebSocket>

#include "LogThrottle.h"
#include "ReconnectBackoff.h"

class Config;
class PongWatch;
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
    // Output the peer has not taken yet (pongs, our own messages): past this it is not reading.
    static constexpr qint64 kMaxOwedBytes = 256 * 1024;
    // Output the channel did not send itself (Qt's pongs) within a second: a server that needs
    // more pings thousands of times a second.
    static constexpr qint64 kMaxPongBytesPerSecond = 16 * 1024;
    // What Qt reads ahead of the channel: a whole frame of the largest message (Qt takes a frame
    // only once it is all buffered). It bounds the handshake reply too: one whose head never
    // ends stalls here until the handshake times out.
    static constexpr qint64 kReadBufferBytes = kMaxMessageBytes + 14;
    static constexpr int kWatchMs = 100;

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
    qint64 m_most_owed = 0;  // the most any connection was seen to owe its peer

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
    qint64 send(const QString& message);
    void schedule_reconnect();
    void reopen();
    void on_handshake_timeout();
    void watch_output();
    // What the channel owes, checked as it is owed: after each pong and each own message.
    void check_owed();
    qint64 pong_bytes() const;
    void drop_peer(const char* why, qint64 bytes);

    QString m_sign_key;
    QPointer<QWidget> m_box_parent;
    ReconnectBackoff m_backoff;
    QTimer* m_reconnect_timer;
    QTimer* m_handshake_timer;
    bool m_closing = false;
    bool m_refused_too_large = false;  // the closing connection sent a message over the limit
    QTimer* m_watch_timer;
    PongWatch* m_pong_watch;
    bool m_pongs_unwatched = false;  // this Qt gives no word of each pong; said once
    // Of the current connection: bytes written out, and of them those of our own messages.
    qint64 m_written = 0;
    qint64 m_own = 0;
    qint64 m_pongs_at_window = 0;
    int m_watches_in_window = 0;
    // The last connection was dropped for flooding: the login after it keeps the back-off growing.
    bool m_dropped_for_flood = false;
    // Received messages are logged, but a flood of them must not rotate the log away.
    LogThrottle m_recv_log{"push messages", 20, std::chrono::minutes(1)};
};
