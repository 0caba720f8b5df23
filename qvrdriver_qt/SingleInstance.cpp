/*
 * Keeps one running program per user. claim takes the lock and listens; hand_over, from a later
 * start, connects, sends a path framed with its deadline, and reads two answer frames. In the
 * running program, serve keeps partial bytes on each socket between reads and drops a path that
 * arrives after the sender's deadline. It consults the busy and check callbacks, queues the path
 * and answers. take_pending later drains the queue, subject to the hold and busy callbacks.
 */
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <chrono>

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name))
{
    std::string why;
    // lockDir sets why when there is no folder; the socket path then stays empty, so claim and
    // hand_over fail at once.
    const QString dir = QString::fromStdString(platform::InstanceLock::lockDir(&why));
    if (!dir.isEmpty()) m_socketPath = dir + QLatin1Char('/') + m_name + QStringLiteral(".sock");
    m_folderError = QString::fromStdString(why);
}

QString SingleInstance::claim_error() const
{
    return m_socketPath.isEmpty() ? m_folderError : QString::fromStdString(m_lock.error());
}

SingleInstance::~SingleInstance()
{
    // Only the object that claimed clears the static pointer.
    if (s_claimed == this) s_claimed = nullptr;
}

bool SingleInstance::claim()
{
    if (m_socketPath.isEmpty() || !m_lock.tryLock(m_name.toStdString())) return false;
    // Removal happens only after the lock is won, so a live first start's socket is never removed.
    QLocalServer::removeServer(m_socketPath);  // a socket a crashed start left behind
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen is only warned about: claim still succeeds, and later starts then find no
    // answer before their deadline.
    if (!m_server->listen(m_socketPath))
        qWarning("cannot listen for later starts on %s: %s", qPrintable(m_socketPath), qPrintable(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept_connection);
    s_claimed = this;
    return true;
}

std::optional<SingleInstance::HandOver> SingleInstance::hand_over(const QString& path, int timeoutMs)
{
    if (m_socketPath.isEmpty()) return std::nullopt;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The first start may hold the lock a moment before it listens.
    for (;;) {
        socket.connectToServer(m_socketPath);
        // Waits are clamped to at least 1 ms, so an expired deadline never passes 0 or a negative
        // value (Qt takes -1 as no timeout).
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) break;
        if (deadline.hasExpired()) return std::nullopt;
        QThread::msleep(50);
    }
    // The running program must take the path while this start still waits for its answer.
    const qint64 margin = std::min<qint64>(1000, timeoutMs / 4);
    socket.write(hand_over_frame(path.toUtf8(), steady_now_ms() + deadline.remainingTime() - margin));
    if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) return std::nullopt;
    // Two frames: the account, then why the document was refused (empty: taken).
    QByteArray buffer;
    QByteArray payload;
    QStringList answer;
    while (socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
        buffer += socket.readAll();
        Read read;
        while ((read = take_frame(buffer, payload)) == Read::Done) answer << QString::fromUtf8(payload);
        if (answer.size() >= 2) return HandOver{answer[0], answer[1]};
        if (read == Read::Bad || deadline.hasExpired()) break;
    }
    return std::nullopt;
}

void SingleInstance::queue_path(const QString& path)
{
    m_pending.append(path);
    emit path_arrived(path);
}

QStringList SingleInstance::take_pending()
{
    // While held, nothing leaves the queue, and paths that arrive meanwhile are still appended.
    if (m_hold && m_hold()) return {};
    QStringList paths;
    paths.swap(m_pending);
    QStringList taken;
    for (const QString& path : paths) {
        // Busy is judged when the path is taken, so a path queued while the program was free can
        // still be refused here.
        const QString busy = m_busy ? m_busy(path) : QString();
        if (busy.isEmpty()) {
            taken << path;
            continue;
        }
        qWarning("a document was not added: %s", qUtf8Printable(busy));
        emit refused(path, busy);
    }
    return taken;
}

QByteArray SingleInstance::frame(const QByteArray& payload)
{
    QByteArray out(4, '\0');
    // A 5-byte payload gets the prefix 00 00 00 05.
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), out.data());
    return out + payload;
}

QByteArray SingleInstance::hand_over_frame(const QByteArray& path, qint64 deadline_ms)
{
    QByteArray out(12, '\0');
    // The length counts the 8 deadline bytes: a 10-byte path gives 18, or 0x80000012 with the
    // flag.
    qToBigEndian<quint32>(static_cast<quint32>(8 + path.size()) | kDeadlineFlag, out.data());
    qToBigEndian<qint64>(deadline_ms, out.data() + 4);
    return out + path;
}

qint64 SingleInstance::steady_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SingleInstance::Read SingleInstance::take_frame(QByteArray& buffer, QByteArray& payload,
                                                std::optional<qint64>* deadline_ms)
{
    if (buffer.size() < 4) return Read::Incomplete;
    quint32 length = qFromBigEndian<quint32>(buffer.constData());
    const bool withDeadline = (length & kDeadlineFlag) != 0;
    length &= ~kDeadlineFlag;
    // The flag is stripped before the limit check, and an oversized length is rejected at once
    // instead of being waited for.
    if (length > static_cast<quint32>(kMaxFrame)) return Read::Bad;
    // A deadline frame is Bad when the caller passes no deadline_ms, as hand_over does, or when it
    // is too short to hold the 8 bytes.
    if (withDeadline && (!deadline_ms || length < 8)) return Read::Bad;
    if (static_cast<quint32>(buffer.size()) < 4 + length) return Read::Incomplete;
    payload = buffer.mid(4, static_cast<int>(length));
    // Only this frame's bytes are removed; anything after it stays for the next call.
    buffer.remove(0, 4 + static_cast<int>(length));
    if (withDeadline) {
        *deadline_ms = qFromBigEndian<qint64>(payload.constData());
        payload.remove(0, 8);
    } else if (deadline_ms) {
        deadline_ms->reset();
    }
    return Read::Done;
}

void SingleInstance::accept_connection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Each socket deletes itself once the peer disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
    }
}

void SingleInstance::serve(QLocalSocket* socket)
{
    // Partial bytes live on the socket's "buffer" property between readyRead calls until a whole
    // frame is there.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    QByteArray payload;
    std::optional<qint64> deadline;
    const Read read = take_frame(buffer, payload, &deadline);
    socket->setProperty("buffer", buffer);
    if (read == Read::Incomplete) return;
    if (read == Read::Bad) {
        socket->abort();
        return;
    }
    const QString path = QString::fromUtf8(payload);
    // A frame without a deadline, as frame() builds, is never dropped for lateness.
    if (deadline && steady_now_ms() > *deadline) {
        // That start has told its user that nobody answered; taking the file now would surprise.
        qWarning("a later start's hand-over arrived %lld ms after it gave up; dropped%s%s",
                 static_cast<long long>(steady_now_ms() - *deadline), path.isEmpty() ? "" : ": ",
                 qUtf8Printable(QFileInfo(path).fileName()));
        socket->abort();
        return;
    }
    // Busy is asked first; the check runs only when the program is not busy.
    const QString busy = !path.isEmpty() && m_busy ? m_busy(path) : QString();
    const QString refusal = !busy.isEmpty() ? busy : !path.isEmpty() && m_check ? m_check(path) : QString();
    if (path.isEmpty())
        qInfo("a later start asked for the window");
    else if (refusal.isEmpty())
        qInfo("a later start handed over a document");
    else
        qWarning("a later start handed over a document that cannot be printed: %s",
                 qUtf8Printable(refusal.section(QLatin1Char('\n'), 0, 0)));
    if (!path.isEmpty() && busy.isEmpty()) queue_path(path);
    if (!busy.isEmpty()) emit refused(path, busy);
    // The window is raised in every case, refused paths included.
    emit raise_requested();
    // Two frames always go back, the account and then the refusal, which is empty for a
    // window-only request.
    socket->write(frame((m_account ? m_account() : QString()).toUtf8()) + frame(refusal.toUtf8()));
    socket->disconnectFromServer();
}
