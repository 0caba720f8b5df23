#pragma once
// The program's log: log2.log in the data folder's log folder (folder 0700, file 0600), begun
// afresh at each start and rotated to log2_bk.log at 10 MiB. Every Qt message of the process,
// the library's and unity's included, becomes one line: "yyyy-MM-dd hh:mm:ss.zzz [Tag] text",
// with secrets masked, line breaks and other control characters escaped and cut to a few KiB.
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

// Money left in doubt: its critical lines are tagged " [ERROR] ", the word the monitor's log and the
// README use, so one grep finds both programs' lines.
Q_DECLARE_LOGGING_CATEGORY(moneyLog)

class LogHandler {
public:
    static constexpr qint64 kRotateBytes = 10485760;

    // Deletes the folder's log2.log, makes it the log file and installs the message handler.
    static bool install(const QString& folder);
    static void set_log_file(const QString& path);
    static QString log_file();
    static QString format_line(QtMsgType type, const QString& text, const QDateTime& when,
                               const char* category = nullptr);
    // The message as the log takes it: masked, escaped, one bounded line.
    static QString bounded_text(const QString& text);
    static void log_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
};
