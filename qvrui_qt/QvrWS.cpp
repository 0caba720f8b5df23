#include "QvrWS.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "Config.h"
#include "PlainText.h"
#include "PongWatch.h"
#include "PushMessage.h"

bool QvrWS::s_login_refused = false;

namespace {

QString login_text(const QString& client_id, const QString& user_id, const char* last_key, const QString& last)
{
    return QStringLiteral("{\"type\":\"login\",\"client_id\":\"%1\",\"user_id\":\"%2\",\"only\":\"winpc\",\"%3\":\"%4\"}")
        .arg(QvrWS::json_escaped(client_id), QvrWS::json_escaped(user_id), QLatin1String(last_key),
             QvrWS::json_escaped(last));
}

}  // namespace

QvrWS::Settings QvrWS::Settings::from_config(const Config& config)
{
    Settings s;
    const ConfigDocument& doc = config.document();
    s.url = QString::fromStdString(doc.wsUrl());
    s.sign_key = QString::fromStdString(doc.text(config.is_dev() ? "ws_sign_key_dev" : "ws_sign_key", ""));
    return s;
}

QvrWS::QvrWS(const QString& user_id, QWidget* parent)
    : QvrWS(user_id, Settings::from_config(*Config::instance()), parent)
{
}

QvrWS::QvrWS(const QString& user_id, const Settings& settings, QWidget* parent)
    : QWebSocket(QString(), QWebSocketProtocol::Version13, parent),
      m_user_id(user_id),
      m_url(settings.url),
      m_sign_key(settings.sign_key),
      m_box_parent(parent),
      m_backoff(settings.backoff_base_ms, settings.backoff_max_ms),
      m_reconnect_timer(new QTimer(this)),
      m_handshake_timer(new QTimer(this)),
      m_watch_timer(new QTimer(this)),
      // Qt answers pings on its own, a whole read turn of them at once (a megabyte and more):
      // what they cost shows only in what the socket has to write, checked after each one.
      m_pong_watch(new PongWatch(this, [this] { check_owed(); }))
{
    if (m_sign_key.isEmpty()) qWarning("ws: no signing key configured; the push server will refuse the login");
    setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    setReadBufferSize(kReadBufferBytes);
    m_reconnect_timer->setSingleShot(true);
    // A coarse timer may fire 5 % early; the back-off is a floor the server can count on.
    m_reconnect_timer->setTimerType(Qt::PreciseTimer);
    connect(m_reconnect_timer, &QTimer::timeout, this, &QvrWS::reopen);
    m_handshake_timer->setSingleShot(true);
    m_handshake_timer->setInterval(settings.handshake_ms);
    connect(m_handshake_timer, &QTimer::timeout, this, &QvrWS::on_handshake_timeout);
    m_watch_timer->setInterval(kWatchMs);
    connect(m_watch_timer, &QTimer::timeout, this, &QvrWS::watch_output);
    connect(this, &QWebSocket::bytesWritten, this, [this](qint64 n) { m_written += n; });
    connect(this, &QWebSocket::connected, this, &QvrWS::on_connected);
    connect(this, &QWebSocket::disconnected, this, &QvrWS::on_disconnected);
    // A refused or failed connect never reports disconnected, only the error.
    connect(this, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &QvrWS::on_error);
    connect(this, &QWebSocket::textMessageReceived, this, &QvrWS::on_message);
    // The close code outlives its connection; only a close that begins now tells of this one.
    connect(this, &QWebSocket::aboutToClose, this,
            [this] { m_refused_too_large = closeCode() == QWebSocketProtocol::CloseCodeTooMuchData; });
    reopen();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &QvrWS::ping_timer);
    timer->start(settings.ping_ms);
}

QvrWS::~QvrWS()
{
    // What the socket reports while it goes must not reach this half-destroyed object.
    m_closing = true;
    QObject::disconnect(this, nullptr, this, nullptr);
    close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void QvrWS::close_channel()
{
    m_closing = true;
    m_stop_reconnect = true;
    m_reconnect_timer->stop();
    m_handshake_timer->stop();
    close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void QvrWS::reopen()
{
    if (m_closing || m_stop_reconnect || state() != QAbstractSocket::UnconnectedState) return;
    open(QUrl(m_url, QUrl::TolerantMode));
    if (!m_pong_watch->attach() && !m_pongs_unwatched) {
        m_pongs_unwatched = true;
        qWarning("ws: pongs cannot be watched one by one; what is owed is checked every %d ms", kWatchMs);
    }
    m_handshake_timer->start();
}

void QvrWS::on_handshake_timeout()
{
    // A server that takes the connection but never answers the upgrade would hold the channel
    // silent for good: no disconnect, no error, no reconnect.
    if (m_closing || state() == QAbstractSocket::ConnectedState) return;
    qDebug("ws handshake timed out, goto reconnect");
    abort();
    schedule_reconnect();
}

void QvrWS::on_connected()
{
    qDebug("ws connect success");
    m_handshake_timer->stop();
    m_connected = true;
    // The handshake request is behind us; from here on all but our own messages are pongs.
    m_written = m_own = m_pongs_at_window = 0;
    m_watches_in_window = 0;
    m_watch_timer->start();
    ping();
}

void QvrWS::on_disconnected()
{
    if (m_refused_too_large)
        qWarning("ws message larger than %llu bytes dropped (%s)", static_cast<unsigned long long>(kMaxMessageBytes),
                 qPrintable(closeReason()));
    m_refused_too_large = false;
    qDebug("ws disconnect , goto reconnect");
    m_connected = false;
    m_watch_timer->stop();
    schedule_reconnect();
}

void QvrWS::on_error()
{
    qDebug("ws error: %s", qPrintable(errorString()));
    if (state() == QAbstractSocket::UnconnectedState) schedule_reconnect();
}

void QvrWS::schedule_reconnect()
{
    // A failure reports an error and a disconnect; one attempt follows.
    if (m_closing || m_stop_reconnect || m_reconnect_timer->isActive()) return;
    m_reconnect_timer->start(m_backoff.next_delay());
}

qint64 QvrWS::pong_bytes() const
{
    // Own messages are counted with the largest frame head, so the rest never overstates pongs.
    return m_written + bytesToWrite() - m_own;
}

void QvrWS::check_owed()
{
    if (!m_connected) return;
    const qint64 owed = bytesToWrite();
    m_most_owed = std::max(m_most_owed, owed);
    if (owed > kMaxOwedBytes) return drop_peer("is not reading; bytes owed to it", owed);
    const qint64 pongs = pong_bytes() - m_pongs_at_window;
    if (pongs > kMaxPongBytesPerSecond) return drop_peer("pings too fast; pong bytes this second", pongs);
}

void QvrWS::watch_output()
{
    check_owed();
    if (!m_connected) return;
    if (++m_watches_in_window * kWatchMs >= 1000) {
        m_watches_in_window = 0;
        m_pongs_at_window = pong_bytes();
    }
}

void QvrWS::drop_peer(const char* why, qint64 bytes)
{
    qWarning("ws server %s: %lld; connection dropped", why, static_cast<long long>(bytes));
    m_dropped_for_flood = true;
    m_connected = false;
    m_watch_timer->stop();
    // abort() forgets what is owed; close() would queue its frame behind it.
    abort();
    schedule_reconnect();
}

qint64 QvrWS::send(const QString& message)
{
    constexpr qint64 kLargestClientFrameHead = 14;
    const qint64 sent = sendTextMessage(message);
    m_own += sent + kLargestClientFrameHead;
    check_owed();
    return sent;
}

void QvrWS::ping_timer()
{
    ping();
}

QString QvrWS::json_escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '"': out += QLatin1String("\\\""); break;
            case '\\': out += QLatin1String("\\\\"); break;
            case '\n': out += QLatin1String("\\n"); break;
            case '\r': out += QLatin1String("\\r"); break;
            case '\t': out += QLatin1String("\\t"); break;
            default:
                if (c.unicode() < 0x20)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    return out;
}

QString QvrWS::ping_message(const QString& client_id, qint64 seconds)
{
    return QStringLiteral("{\"type\":\"ping\",\"client_id\":\"%1\",\"time\":%2}").arg(json_escaped(client_id)).arg(seconds);
}

QString QvrWS::login_message(const QString& client_id, const QString& user_id, const QString& key)
{
    const QByteArray keyed = login_text(client_id, user_id, "key", key).toUtf8();
    const QString sign = QString::fromLatin1(QCryptographicHash::hash(keyed, QCryptographicHash::Md5).toHex());
    return login_text(client_id, user_id, "sign", sign);
}

void QvrWS::ping()
{
    if (!m_connected) return;
    send(ping_message(m_client_id, QDateTime::currentSecsSinceEpoch()));
}

void QvrWS::login()
{
    send(login_message(m_client_id, m_user_id, m_sign_key));
}

void QvrWS::on_message(const QString& message)
{
    if (!message.contains(QLatin1String("pong")) && m_recv_log.admit())
        qDebug() << "ws recv msg : " << PushMessage::excerpt(message, kLoggedChars);
    const PushMessage push = PushMessage::read(message);
    switch (push.kind) {
        case PushMessage::Kind::Init:
            m_client_id = push.client_id;
            login();
            break;
        case PushMessage::Kind::Login: on_login_reply(push.code, push.text); break;
        case PushMessage::Kind::Convert:
            if (push.row_state != 0) emit pdf_convert(push.document_id, push.row_state);
            break;
        case PushMessage::Kind::Other: break;  // "document_assign", "pong" and the rest
    }
}

void QvrWS::on_login_reply(int code, const QString& text)
{
    if (code == 0) {
        if (!m_dropped_for_flood) m_backoff.reset();
        m_dropped_for_flood = false;
        emit logged_in();
        return;
    }
    if (code != kRefusedCode) return;
    // Reconnecting would only be refused again.
    m_stop_reconnect = true;
    m_reconnect_timer->stop();
    if (s_login_refused) return;
    s_login_refused = true;
    plaintext::openBox(QMessageBox::Information, QStringLiteral("提示"), text, m_box_parent);
}
