#include "QvrWS.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonObject>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "Config.h"
#include "ToolKit.h"

bool QvrWS::s_login_refused = false;

namespace {

// A member sent as text or as a whole number; 0 for anything else.
int whole_number(const QJsonValue& value)
{
    if (value.isString()) return value.toString().toInt();
    const double d = value.toDouble();
    return value.isDouble() && d == static_cast<int>(d) ? static_cast<int>(d) : 0;
}

QString text_or_number(const QJsonValue& value)
{
    if (value.isDouble()) return QString::number(static_cast<qint64>(value.toDouble()));
    return value.toString();
}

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
      m_handshake_timer(new QTimer(this))
{
    if (m_sign_key.isEmpty()) qWarning("ws: no signing key configured; the push server will refuse the login");
    setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    m_reconnect_timer->setSingleShot(true);
    // A coarse timer may fire 5 % early; the back-off is a floor the server can count on.
    m_reconnect_timer->setTimerType(Qt::PreciseTimer);
    connect(m_reconnect_timer, &QTimer::timeout, this, &QvrWS::reopen);
    m_handshake_timer->setSingleShot(true);
    m_handshake_timer->setInterval(settings.handshake_ms);
    connect(m_handshake_timer, &QTimer::timeout, this, &QvrWS::on_handshake_timeout);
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
    sendTextMessage(ping_message(m_client_id, QDateTime::currentSecsSinceEpoch()));
}

void QvrWS::login()
{
    sendTextMessage(login_message(m_client_id, m_user_id, m_sign_key));
}

void QvrWS::on_message(const QString& message)
{
    if (!message.contains(QLatin1String("pong"))) {
        QString shown = message.left(kLoggedChars);
        if (message.size() > kLoggedChars) shown += QStringLiteral("...(%1 more characters)").arg(message.size() - kLoggedChars);
        qDebug() << "ws recv msg : " << shown;
    }
    const QJsonObject json = ToolKit::load_json_buff_utf8(message);
    const QJsonValue type = json.value(QLatin1String("type"));
    if (!type.isString()) return;
    const QString kind = type.toString();
    const QJsonObject data = json.value(QLatin1String("data")).toObject();
    if (kind == QLatin1String("init")) {
        m_client_id = data.value(QLatin1String("client_id")).toString();
        login();
    } else if (kind == QLatin1String("login")) {
        on_login_reply(whole_number(json.value(QLatin1String("return_code"))),
                       json.value(QLatin1String("message")).toString());
    } else if (kind == QLatin1String("pdf_convert")) {
        if (json.value(QLatin1String("data")).isObject()) on_convert_message(data);
    }
    // "document_assign", "pong" and anything else: nothing to do.
}

void QvrWS::on_login_reply(int code, const QString& text)
{
    if (code == 0) {
        m_backoff.reset();
        emit logged_in();
        return;
    }
    if (code != kRefusedCode) return;
    // Reconnecting would only be refused again.
    m_stop_reconnect = true;
    m_reconnect_timer->stop();
    if (s_login_refused) return;
    s_login_refused = true;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, m_box_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void QvrWS::on_convert_message(const QJsonObject& data)
{
    if (!data.contains(QLatin1String("status"))) return;
    const QString doc_id = text_or_number(data.value(QLatin1String("user_document_id")));
    // The server's 5 is "converted", its 4 "failed": the row states are the other way round.
    switch (whole_number(data.value(QLatin1String("status")))) {
        case 5: emit pdf_convert(doc_id, 4); break;
        case 4: emit pdf_convert(doc_id, 5); break;
        default: break;
    }
}
