#pragma once
// One running program per user. The first start holds the instance lock and listens on a local
// socket in the user's private runtime folder; a later start hands its document path over that
// socket (length-prefixed UTF-8), learns which account the running program has open and whether
// it took the document, and ends.
// A socket left behind by a crashed first start is replaced: the lock, not the socket, decides.
// The path travels with the later start's deadline: a program that reads it only after the later
// start gave up (and told its user so) drops it, so the document never turns up unannounced.
#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/InstanceLock.h"

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kName = "qvrdriver_qt";
    static constexpr int kMaxFrame = 64 * 1024;  // a path, or an account name

    explicit SingleInstance(QString name = QString::fromLatin1(kName), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True for the first start: the lock is held and the socket listens.
    bool claim();
    // Why the last claim failed when no other start holds the lock (no private folder, a lock
    // file that cannot be opened); empty when another start runs.
    QString claim_error() const;
    // The object of this process that claimed the first start; null in a later start.
    static SingleInstance* claimed() { return s_claimed; }
    struct HandOver {
        QString account;  // the running program's account name
        QString refused;  // why it did not take the document; empty when it did
    };
    // A later start: hands the path ("" only raises the window) and gives the running program's
    // answer, or nothing when it could not be reached in time.
    std::optional<HandOver> hand_over(const QString& path, int timeoutMs = 5000);

    // The account name answered to later starts.
    void set_account(std::function<QString()> account) { m_account = std::move(account); }
    // Why a handed-over path cannot become a document ("" when it can), told to the later start.
    // A refused path is queued all the same, so the document list names it to the user here too.
    void set_check(std::function<QString(const QString&)> check) { m_check = std::move(check); }
    // Why the program takes this document now ("" when it does); such a path is refused (and
    // reported by refused()), whether it comes now or waits in the queue when it becomes busy.
    void set_busy(std::function<QString(const QString& path)> busy) { m_busy = std::move(busy); }
    // While it says so, queued paths wait (the program does not know yet whether it takes them).
    void set_hold(std::function<bool()> hold) { m_hold = std::move(hold); }
    // Paths waiting for the document list, oldest first; taking them empties the queue. Nothing
    // while held; those the program is busy for are refused instead.
    void queue_path(const QString& path);
    QStringList take_pending();
    QString socket_path() const { return m_socketPath; }

    // Frames: 4 bytes of big-endian length, then the bytes.
    static QByteArray frame(const QByteArray& payload);
    // The frame of a hand-over: the length carries kDeadlineFlag and 8 bytes of big-endian
    // deadline (steady-clock milliseconds, shared by every process of the machine) come before
    // the path. A program that does not know the flag reads a length beyond kMaxFrame and drops
    // the frame, so the later start tells its user that nobody answered.
    static constexpr quint32 kDeadlineFlag = 0x80000000u;
    static QByteArray hand_over_frame(const QByteArray& path, qint64 deadline_ms);
    static qint64 steady_now_ms();
    enum class Read { Incomplete, Done, Bad };
    // A frame with a deadline gives it in deadline_ms (when not null; Bad otherwise); a frame
    // without one leaves it unset.
    static Read take_frame(QByteArray& buffer, QByteArray& payload, std::optional<qint64>* deadline_ms = nullptr);

signals:
    void path_arrived(const QString& path);
    // A path the program did not take because it was busy, and why: for the user here to see.
    void refused(const QString& path, const QString& reason);
    void raise_requested();

private:
    void accept_connection();
    void serve(QLocalSocket* socket);

    QString m_name;
    QString m_socketPath;
    QString m_folderError;  // why there is no socket path
    platform::InstanceLock m_lock;
    QLocalServer* m_server = nullptr;
    std::function<QString()> m_account;
    std::function<QString(const QString&)> m_check;
    std::function<QString(const QString&)> m_busy;
    std::function<bool()> m_hold;
    QStringList m_pending;
    inline static SingleInstance* s_claimed = nullptr;
};
