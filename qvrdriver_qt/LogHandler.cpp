/*
 * Routes every Qt message of the process into one log file, one line per message, under a single
 * lock. Each message is first bounded, then given a millisecond timestamp and a tag, encoded as
 * UTF-8 and appended. The file is reopened for each line, so a rotation or a path set by
 * set_log_file takes effect at the next line. Until install or set_log_file runs, the path is
 * log.log, relative to the working directory.
 */
#include "LogHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "Redact.h"
#include "platform/Folders.h"

Q_LOGGING_CATEGORY(moneyLog, "money")

namespace {

// These are function-local statics, built on first use. The mutex guards the path and each append,
// so lines from different threads never interleave, and the rotation check runs inside the same
// lock.
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& logPath()
{
    static QString path = QStringLiteral("log.log");
    return path;
}

const char* tagOf(QtMsgType type, const char* category)
{
    // The category is matched by its name. Only critical lines of the money category get this tag;
    // its other levels keep their usual tags.
    if (type == QtCriticalMsg && category && qstrcmp(category, moneyLog().categoryName()) == 0) return " [ERROR] ";
    switch (type) {
        case QtDebugMsg:
            return " [Debug] ";
        case QtWarningMsg:
            return " [Warning] ";
        case QtCriticalMsg:
            return " [Critical] ";
        case QtFatalMsg:
            return " [Fatal] ";
        case QtInfoMsg:
            return " [Info] ";
    }
    // Reached only for a type value outside the enum.
    return " [Trace] ";
}

// Moves a full log aside; the next line starts a new file.
void rotateIfFull(const QString& path)
{
    struct stat st {};
    const QByteArray file = QFile::encodeName(path);
    // A missing file (stat fails) or one under 10485760 bytes is left alone. Otherwise the file is
    // renamed over any earlier backup, for example log2.log to log2_bk.log.
    if (::stat(file.constData(), &st) != 0 || st.st_size < LogHandler::kRotateBytes) return;
    QString backup = path;
    backup.replace(QStringLiteral(".log"), QStringLiteral("_bk.log"));
    ::rename(file.constData(), QFile::encodeName(backup).constData());
}

void appendLine(const QString& path, const QByteArray& line)
{
    rotateIfFull(path);
    // A created file gets mode 0600, and O_NOFOLLOW refuses a symbolic link at the path. If the
    // open fails, the line is silently dropped.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const char* data = line.constData();
    size_t left = static_cast<size_t>(line.size());
    // write may take only part of the line, so the loop sends the rest. It gives up on an error or
    // a zero-byte write, and the remainder is lost.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n <= 0) break;
        data += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

// Bytes the text takes in UTF-8, counted without converting it.
size_t utf8_length(QStringView text)
{
    size_t bytes = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;  // a pair makes 4
    }
    return bytes;
}

}  // namespace

bool LogHandler::install(const QString& folder)
{
    if (folder.isEmpty() || !platform::ensurePrivateDir(folder.toStdString())) return false;
    const QString path = QDir(folder).filePath(QStringLiteral("log2.log"));
    QFile::remove(path);
    set_log_file(path);
    qInstallMessageHandler(&LogHandler::log_message_handler);
    return true;
}

void LogHandler::set_log_file(const QString& path)
{
    std::lock_guard lock(logMutex());
    logPath() = path;
}

QString LogHandler::log_file()
{
    std::lock_guard lock(logMutex());
    return logPath();
}

QString LogHandler::format_line(QtMsgType type, const QString& text, const QDateTime& when, const char* category)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QLatin1String(tagOf(type, category)) + text;
}

QString LogHandler::bounded_text(const QString& text)
{
    // Only the beginning is converted, so a message of any size costs no more than a line.
    const int head = static_cast<int>(std::min<size_t>(static_cast<size_t>(text.size()), kLogLineBytes));
    // head counts UTF-16 characters against kLogLineBytes. For example, a 100000-character message
    // has only its first kLogLineBytes characters converted and masked.
    const std::string masked = redactForLog(text.left(head).toStdString());
    // full is SIZE_MAX when nothing was left out. Otherwise it is the masked head's bytes plus the
    // UTF-8 size of the unconverted rest, which gives logLine the whole message's size without
    // converting it.
    const size_t full = head == text.size() ? SIZE_MAX : masked.size() + utf8_length(QStringView(text).mid(head));
    return QString::fromStdString(logLine(masked, full));
}

void LogHandler::log_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QByteArray line =
        (format_line(type, bounded_text(text), QDateTime::currentDateTime(), context.category) + QLatin1Char('\n'))
            .toUtf8();
    // Formatting and encoding happen before the lock; only the path read, the rotation and the
    // write are serialized.
    std::lock_guard lock(logMutex());
    appendLine(logPath(), line);
}
