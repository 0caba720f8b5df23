#include "LogHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <mutex>

#include "Redact.h"
#include "platform/Folders.h"

namespace {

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

const char* tagOf(QtMsgType type)
{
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
    return " [Trace] ";
}

// Moves a full log aside; the next line starts a new file.
void rotateIfFull(const QString& path)
{
    struct stat st {};
    const QByteArray file = QFile::encodeName(path);
    if (::stat(file.constData(), &st) != 0 || st.st_size < LogHandler::kRotateBytes) return;
    QString backup = path;
    backup.replace(QStringLiteral(".log"), QStringLiteral("_bk.log"));
    ::rename(file.constData(), QFile::encodeName(backup).constData());
}

void appendLine(const QString& path, const QByteArray& line)
{
    rotateIfFull(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const char* data = line.constData();
    size_t left = static_cast<size_t>(line.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n <= 0) break;
        data += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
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

QString LogHandler::format_line(QtMsgType type, const QString& text, const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QLatin1String(tagOf(type)) + text;
}

void LogHandler::log_message_handler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const QString masked = QString::fromStdString(redactForLog(text.toStdString()));
    const QByteArray line = (format_line(type, masked, QDateTime::currentDateTime()) + QLatin1Char('\n')).toUtf8();
    std::lock_guard lock(logMutex());
    appendLine(logPath(), line);
}
