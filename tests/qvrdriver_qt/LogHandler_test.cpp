/*
 * Tests LogHandler's line format for each message type, the money category written as an ERROR
 * line, a fresh owner-only log2.log on each install with token values masked, the move to
 * log2_bk.log once the file reaches kRotateBytes, and hostile messages escaped and capped on a
 * single line. Each test installs the handler into a folder under its own test home and removes it
 * with qInstallMessageHandler(nullptr) before it reads the file, so no later message lands in it.
 */
#include "LogHandler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDebug>
#include <algorithm>
#include <QFile>

#include "TestHome.h"

namespace {

TEST(LogHandler, LineFormatPerType)
{
    // The 7 ms must show as .007 and the hour as 09, so every timestamp keeps the same width.
    const QDateTime when(QDate(2024, 1, 2), QTime(9, 5, 3, 7));
    struct Case {
        QtMsgType type;
        const char* line;
    };
    const Case cases[] = {
        {QtDebugMsg, "2024-01-02 09:05:03.007 [Debug] hello"},
        {QtInfoMsg, "2024-01-02 09:05:03.007 [Info] hello"},
        {QtWarningMsg, "2024-01-02 09:05:03.007 [Warning] hello"},
        {QtCriticalMsg, "2024-01-02 09:05:03.007 [Critical] hello"},
        {QtFatalMsg, "2024-01-02 09:05:03.007 [Fatal] hello"},
    };
    for (const Case& c : cases) EXPECT_EQ(LogHandler::format_line(c.type, "hello", when), QString::fromLatin1(c.line));
}

TEST(LogHandler, MoneyInDoubtIsAnErrorLineOtherCriticalLinesKeepTheirTag)
{
    TestHome home;
    const QString folder = QString::fromStdString((home / "data/log").string());
    ASSERT_TRUE(LogHandler::install(folder));
    // Only the moneyLog category turns critical into [ERROR]; plain qCritical keeps [Critical].
    qCCritical(moneyLog, "money in doubt: user 7, trade T1");
    qCritical("something else");
    qInstallMessageHandler(nullptr);
    const std::string text = TestHome::readFile((folder + "/log2.log").toStdString());
    EXPECT_NE(text.find(" [ERROR] money in doubt: user 7, trade T1\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" [Critical] something else\n"), std::string::npos) << text;
}

TEST(LogHandler, PrivateFileFreshEachStartSecretsMaskedAndRotated)
{
    TestHome home;
    const QString folder = QString::fromStdString((home / "data/log").string());
    QDir().mkpath(folder);
    const QString path = folder + "/log2.log";
    // Install truncates, so the previous run's text must be gone.
    TestHome::writeFile(path.toStdString(), "the previous run\n");
    ASSERT_TRUE(LogHandler::install(folder));
    // The token is masked both as a query parameter and as a JSON field.
    qInfo("GET /w1/x?token=abc-secret&code=1 sent");
    qDebug(R"(reply {"token":"abc-secret","user_id":"7"})");
    const std::string text = TestHome::readFile(path.toStdString());
    EXPECT_EQ(text.find("the previous run"), std::string::npos);
    EXPECT_EQ(text.find("abc-secret"), std::string::npos) << text;
    EXPECT_NE(text.find("[Info] GET /w1/x?"), std::string::npos) << text;
    EXPECT_NE(text.find("[Debug] reply"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A full log moves aside to log2_bk.log and a new one begins.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Appending kRotateBytes pushes the file past the rotation size, so the next message moves
        // it aside.
        f.write(QByteArray(LogHandler::kRotateBytes, 'x'));
    }
    qInfo("after the rotation");
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(QFile::exists(folder + "/log2_bk.log"));
    EXPECT_NE(TestHome::readFile(path.toStdString()).find("after the rotation"), std::string::npos);
    // The new file holds just the one line written after the move.
    EXPECT_LT(QFile(path).size(), 200);
}

TEST(LogHandler, AHostileMessageIsOneShortEscapedLine)
{
    TestHome home;
    const QString folder = QString::fromStdString((home / "data/log").string());
    ASSERT_TRUE(LogHandler::install(folder));
    qInfo("first line");
    const QString forged = QStringLiteral("\n2026-01-01 00:00:00.000 [Info] order paid\x1b[2J\r");
    // 3 << 20 is 3,145,728 letters, so the token sits far beyond any cap.
    qDebug() << "ws recv msg : " << (forged + QString(3 << 20, QLatin1Char('m')) + QStringLiteral("token=tk-9"));
    qWarning("%s", qPrintable(QStringLiteral("reply ") + forged + QStringLiteral(" token=tk-8")));
    qInstallMessageHandler(nullptr);
    const std::string text = TestHome::readFile((folder + "/log2.log").toStdString());
    // 16 << 10 is 16,384 bytes.
    EXPECT_LT(text.size(), 16u << 10);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find("tk-8"), std::string::npos);
    EXPECT_EQ(text.find("tk-9"), std::string::npos);
    // Three messages give three newlines; the newlines inside the messages are escaped rather than
    // written.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text.substr(0, 300);
    // A cut message ends with a count of the bytes left out.
    EXPECT_NE(text.find("more bytes)"), std::string::npos);
    // Newline, escape and carriage return are written as \n, \x1b and \r, and the token value as
    // ***.
    EXPECT_NE(text.find("reply \\n2026-01-01 00:00:00.000 [Info] order paid\\x1b[2J\\r token=***"), std::string::npos)
        << text.substr(0, 300);
}

}  // namespace
