#include "SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>

#include <QFileInfo>
#include <QLocalSocket>
#include <filesystem>
#include <future>

#include "QtTestSupport.h"
#include "TestHome.h"

namespace {

class OneInstance : public ::testing::Test {
protected:
    void SetUp() override { testApp(); }

    // A later start in its own thread (it blocks while the first one answers on this one).
    std::optional<SingleInstance::HandOver> handOver(SingleInstance& later, const QString& path)
    {
        auto answer = std::async(std::launch::async, [&] { return later.hand_over(path, 3000); });
        pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }
    // The account the running program answered; nothing when it did not answer.
    std::optional<QString> accountOf(SingleInstance& later, const QString& path)
    {
        const auto answer = handOver(later, path);
        if (!answer) return std::nullopt;
        EXPECT_EQ(answer->refused, QString()) << qPrintable(path);
        return answer->account;
    }

    TestHome home;
};

TEST_F(OneInstance, LaterStartsHandTheirPathsToTheFirst)
{
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    first.set_account([] { return QStringLiteral("张三"); });
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raise_requested, [&] { ++raised; });

    SingleInstance later;
    EXPECT_FALSE(later.claim());
    const QStringList paths = {QStringLiteral("/home/u/a,b,c.pdf"), QStringLiteral("/home/u/报告 2024.pdf"),
                               QStringLiteral("/tmp/x;token=y.pdf")};
    for (const QString& path : paths) EXPECT_EQ(accountOf(later, path), QStringLiteral("张三"));
    // A start with a login only raises the window: nothing is queued, no login travels.
    EXPECT_EQ(accountOf(later, QString()), QStringLiteral("张三"));
    EXPECT_EQ(raised, 4);
    EXPECT_EQ(first.take_pending(), paths);
    EXPECT_TRUE(first.take_pending().isEmpty());
}

TEST_F(OneInstance, ALaterStartLearnsWhyItsDocumentWasRefused)
{
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    first.set_account([] { return QStringLiteral("张三"); });
    first.set_check([](const QString& path) {
        return path.endsWith(QLatin1String(".zip")) ? QStringLiteral("不支持的文件类型：x.zip") : QString();
    });
    SingleInstance later;
    const auto refused = handOver(later, "/tmp/x.zip");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->account, QStringLiteral("张三"));
    EXPECT_EQ(refused->refused, QStringLiteral("不支持的文件类型：x.zip"));
    EXPECT_EQ(accountOf(later, "/tmp/y.pdf"), QStringLiteral("张三"));
    EXPECT_EQ(accountOf(later, QString()), QStringLiteral("张三")) << "raising the window checks no path";
    EXPECT_EQ(first.take_pending(), (QStringList{"/tmp/x.zip", "/tmp/y.pdf"})) << "the list names the refused one";
}

// While the program takes no document (an order is locked), a handed file is refused with the
// reason, told here too, and never queued: it cannot be dropped later without a word. A path
// queued before (the first start's own) waits while held and is refused once the program is busy.
TEST_F(OneInstance, ADocumentHandedWhileTheProgramIsBusyIsRefusedAndNotKept)
{
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    QString busy = QStringLiteral("正在处理一笔订单");
    first.set_busy([&busy](const QString& path) { return busy.isEmpty() ? busy : busy + QFileInfo(path).fileName(); });
    QStringList told;
    QObject::connect(&first, &SingleInstance::refused, [&told](const QString& path, const QString& reason) {
        told << path + QStringLiteral(" | ") + reason;
    });
    SingleInstance later;
    const auto refused = handOver(later, "/tmp/a.pdf");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->refused, busy + QStringLiteral("a.pdf"));
    EXPECT_EQ(told, QStringList{QStringLiteral("/tmp/a.pdf | 正在处理一笔订单a.pdf")});
    EXPECT_EQ(accountOf(later, QString()), QString()) << "raising the window is never refused";
    EXPECT_TRUE(first.take_pending().isEmpty());
    busy.clear();
    EXPECT_EQ(accountOf(later, "/tmp/b.pdf"), QString());
    EXPECT_EQ(first.take_pending(), QStringList{"/tmp/b.pdf"});

    bool held = true;
    first.set_hold([&held] { return held; });
    first.queue_path(QStringLiteral("/tmp/first.pdf"));
    EXPECT_TRUE(first.take_pending().isEmpty()) << "held: the path waits";
    busy = QStringLiteral("busy:");
    held = false;
    told.clear();
    EXPECT_TRUE(first.take_pending().isEmpty());
    EXPECT_EQ(told, QStringList{QStringLiteral("/tmp/first.pdf | busy:first.pdf")});
    EXPECT_TRUE(first.take_pending().isEmpty()) << "refused once";
}

TEST_F(OneInstance, AStaleSocketNeverBlocksAStart)
{
    SingleInstance probe;
    // What a killed first start leaves behind: the socket file, nobody listening.
    const std::string socketPath = probe.socket_path().toStdString();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    SingleInstance first;
    ASSERT_TRUE(first.claim());
    SingleInstance later;
    EXPECT_EQ(accountOf(later, "/tmp/a.pdf"), QString());
    EXPECT_EQ(first.take_pending(), QStringList{"/tmp/a.pdf"});
}

TEST_F(OneInstance, AFolderAnotherUserTookIsNeverARunningInstance)
{
    // No runtime folder; the expected name in the temporary folder is open to all.
    const std::filesystem::path tmp = home / "tmp";
    const std::filesystem::path taken = tmp / ("vrk-" + std::to_string(::geteuid()));
    std::filesystem::create_directories(taken);
    ::chmod(taken.c_str(), 0777);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    {
        SingleInstance first;
        ASSERT_TRUE(first.claim()) << qPrintable(first.claim_error());
        EXPECT_TRUE(first.socket_path().startsWith(QString::fromStdString((home / "cache/vrk_run/").string())))
            << qPrintable(first.socket_path());
        first.set_account([] { return QStringLiteral("张三"); });
        SingleInstance later;
        EXPECT_FALSE(later.claim());
        EXPECT_EQ(later.claim_error(), QString());
        EXPECT_EQ(accountOf(later, QString()), QStringLiteral("张三"));
    }
    // The stand-in taken as well: the start is refused, saying why.
    std::filesystem::remove_all(home / "cache/vrk_run");
    std::filesystem::create_directory_symlink(tmp, home / "cache/vrk_run");
    SingleInstance refused;
    EXPECT_FALSE(refused.claim());
    EXPECT_TRUE(refused.claim_error().contains(QStringLiteral("is open to other users"))) << qPrintable(refused.claim_error());
    ::unsetenv("TMPDIR");
}

TEST_F(OneInstance, NoFirstStartNoAnswer)
{
    SingleInstance later;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(later.hand_over("/tmp/a.pdf", 300));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));  // wide: far beyond its 300 ms
}

TEST_F(OneInstance, EachUserHasItsOwnInstance)
{
    SingleInstance userA;
    ASSERT_TRUE(userA.claim());
    TestHome otherUser;  // another runtime folder
    SingleInstance userB;
    EXPECT_TRUE(userB.claim());
    EXPECT_NE(userA.socket_path(), userB.socket_path());
}

TEST_F(OneInstance, AnOversizedFrameIsDroppedAndServingGoesOn)
{
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    QLocalSocket rogue;
    rogue.connectToServer(first.socket_path());
    ASSERT_TRUE(rogue.waitForConnected(kWaitCapMs));
    rogue.write(QByteArray::fromHex("7fffffff") + QByteArray(16, 'x'));
    rogue.flush();
    EXPECT_TRUE(pumpUntil([&] { return rogue.state() == QLocalSocket::UnconnectedState; }));
    SingleInstance later;
    EXPECT_TRUE(handOver(later, "/tmp/b.pdf").has_value());
    EXPECT_EQ(first.take_pending(), QStringList{"/tmp/b.pdf"});
}

TEST_F(OneInstance, AHandOverReadOnlyAfterTheLaterStartGaveUpIsDropped)
{
    SingleInstance first;
    ASSERT_TRUE(first.claim());
    int raised = 0;
    QObject::connect(&first, &SingleInstance::raise_requested, [&] { ++raised; });
    SingleInstance later;
    // The first start is busy (this thread pumps no events) until the later one has given up.
    auto late = std::async(std::launch::async, [&] { return later.hand_over("/tmp/late.pdf", 300); });
    EXPECT_FALSE(late.get().has_value());
    // Served in the order they came: once the next one is answered, the late one was read.
    EXPECT_TRUE(handOver(later, "/tmp/in-time.pdf").has_value());
    EXPECT_EQ(first.take_pending(), QStringList{"/tmp/in-time.pdf"});
    EXPECT_EQ(raised, 1);
}

TEST(Frames, AHandOverCarriesItsDeadlineAndAPlainOneStillReads)
{
    QByteArray buffer = SingleInstance::hand_over_frame("/tmp/a.pdf", 123456789012LL) + SingleInstance::frame("/tmp/b.pdf");
    QByteArray payload;
    std::optional<qint64> deadline;
    EXPECT_EQ(SingleInstance::take_frame(buffer, payload, &deadline), SingleInstance::Read::Done);
    EXPECT_EQ(payload, "/tmp/a.pdf");
    EXPECT_EQ(deadline, 123456789012LL);
    EXPECT_EQ(SingleInstance::take_frame(buffer, payload, &deadline), SingleInstance::Read::Done);
    EXPECT_EQ(payload, "/tmp/b.pdf");
    EXPECT_FALSE(deadline.has_value());
    // A reader that expects no deadline, and a flagged frame too short to hold one, refuse it.
    QByteArray flagged = SingleInstance::hand_over_frame("", 1);
    EXPECT_EQ(SingleInstance::take_frame(flagged, payload), SingleInstance::Read::Bad);
    QByteArray shortFrame = QByteArray::fromHex("80000004") + QByteArray(4, 'x');
    EXPECT_EQ(SingleInstance::take_frame(shortFrame, payload, &deadline), SingleInstance::Read::Bad);
}

TEST(Frames, SplitAtTheirLength)
{
    QByteArray buffer = SingleInstance::frame("ab") + SingleInstance::frame("") + SingleInstance::frame("c").left(3);
    QByteArray payload;
    EXPECT_EQ(SingleInstance::take_frame(buffer, payload), SingleInstance::Read::Done);
    EXPECT_EQ(payload, "ab");
    EXPECT_EQ(SingleInstance::take_frame(buffer, payload), SingleInstance::Read::Done);
    EXPECT_EQ(payload, "");
    EXPECT_EQ(SingleInstance::take_frame(buffer, payload), SingleInstance::Read::Incomplete);
}

}  // namespace
