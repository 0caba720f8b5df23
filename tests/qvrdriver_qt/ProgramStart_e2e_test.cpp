// The real qvrdriver_qt, offscreen, against the fake login service: how it starts logged in,
// and what later starts do while it runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "CSQLiteWarpper.h"
#include "DriverRun.h"
#include "FakeHttpServer.h"
#include "FakeLoginService.h"
#include "LaunchArgument.h"
#include "LoginRow.h"
#include "TestHome.h"
#include "MoneyJournal.h"
#include "platform/InstanceLock.h"

namespace {

using fakes::FakeLoginService;

class ProgramStart : public ::testing::Test {
protected:
    TestHome home;
    fakes::FakeHttpServer server;
    FakeLoginService service{server};
    DriverRun driver{home.path(), server.baseUrl()};
};

// Options are answered before anything starts: no window, no instance, no log.
TEST_F(ProgramStart, HelpPrintsTheUsageAndAnUnknownOptionIsRefusedWithIt)
{
    struct Case {
        const char* argument;
        int exitCode;
    };
    for (const Case& c : {Case{"--help", 0}, Case{"--verbose", 2}, Case{"--", 2}}) {
        const auto run = driver.laterStart({c.argument});
        EXPECT_TRUE(run.exited) << c.argument;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.argument;
        EXPECT_NE(run.output.find("Usage: qvrdriver_qt [token=TOKEN;UID;NAME | FILE]"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("already running"), std::string::npos) << run.output;
        EXPECT_FALSE(driver.listening()) << c.argument;
    }
}

TEST_F(ProgramStart, TheLauncherFormOpensLoggedInWithoutTheLoginWindow)
{
    const pid_t first = driver.startFirst({"token="}, {std::string(launcharg::kLoginEnv) + "=e2e-secret-tok;77;王五"});
    ASSERT_TRUE(driver.waitForAccount("王五"));
    EXPECT_EQ(server.requestCount(FakeLoginService::kScanLogin), 0u);
    // The token is read and wiped: not even the process's own environment shows it any more.
    EXPECT_EQ(TestHome::readFile("/proc/" + std::to_string(first) + "/environ").find("e2e-secret-tok"), std::string::npos);

    // A later start with a login changes nothing: the running program keeps its account.
    const auto later = driver.laterStart({"token=other-tok;1;李四"});
    EXPECT_EQ(later.exitCode, 0);
    EXPECT_NE(later.output.find("already running for 王五; its window was raised."), std::string::npos) << later.output;

    // A relative path of a later start arrives whole, made absolute in the later start's folder.
    TestHome::writeFile(home / "报告,第1版.pdf", "%PDF-1.4\n");
    const auto handed = driver.laterStart({"报告,第1版.pdf"});
    EXPECT_EQ(handed.exitCode, 0);
    EXPECT_NE(handed.output.find("the document was handed to it."), std::string::npos) << handed.output;
    EXPECT_NE(driver.log().find("a later start handed over a document"), std::string::npos);
    EXPECT_EQ(driver.log().find("e2e-secret-tok"), std::string::npos);

    // What the running program cannot print is never reported as handed over.
    // A missing file is named by its whole path (made absolute where the later start ran); a type
    // it does not print is answered with the types it does.
    TestHome::writeFile(home / "notes.zip", "PK");
    TestHome::writeFile(home / "empty.pdf", "");
    const std::string missing = "文件不存在：" + std::filesystem::weakly_canonical(home / "missing.pdf").string();
    const struct {
        const char* argument;
        std::string reason;
        const char* then;
    } refused[] = {{"missing.pdf", missing, "\n"},
                   {"notes.zip", "不支持的文件类型：notes.zip", "\n请选择以下类型的文件：PDF、DOC、DOCX、WPS"},
                   {"empty.pdf", "文件为空，无法打印：empty.pdf", "\n"}};
    for (const auto& r : refused) {
        const auto later = driver.laterStart({r.argument});
        EXPECT_EQ(later.exitCode, 1) << r.argument;
        EXPECT_NE(later.output.find("it refused the document: " + r.reason + r.then), std::string::npos)
            << later.output;
        EXPECT_EQ(later.output.find("handed to it"), std::string::npos) << later.output;
        EXPECT_NE(driver.log().find("cannot be printed: " + r.reason + "\n"), std::string::npos) << r.argument;
    }
}

// Its exit status, or -1 when it did not end within the (wide) wait.
int exitStatusOf(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(ProgramStart, ASignalEndsItInOrderAndANoticeOfMoneyLeftInDoubtStaysUntilItsUserClosedIt)
{
    // The record kept before the journal, as an earlier version left it.
    const std::string record = std::filesystem::path(MoneyJournal::defaultPath()).parent_path() / "unsettled-qvrdriver_qt.json";
    std::filesystem::create_directories(std::filesystem::path(record).parent_path());
    TestHome::writeFile(record, R"([{"user":"77","order":"","trade":"T-77","amount_fen":1800,"what":"paid by QR, no order was made","when":1765700000},
                                    {"user":"88","order":"","trade":"T-88","amount_fen":1800,"what":"paid by QR, no order was made","when":1765700000}])");
    const pid_t first = driver.startFirst({"token="}, {std::string(launcharg::kLoginEnv) + "=tok;77;王五"});
    ASSERT_TRUE(driver.waitForAccount("王五"));
    const auto logged = [&](const std::string& part) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (driver.log().find(part) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    };
    EXPECT_TRUE(logged("telling the user of money left in doubt before")) << driver.log();
    EXPECT_TRUE(logged("T-77")) << driver.log();
    ::kill(first, SIGTERM);
    EXPECT_EQ(exitStatusOf(first), 0);
    EXPECT_NE(driver.log().find("signal 15: the program ends"), std::string::npos) << driver.log();
    EXPECT_NE(driver.log().find("Stop Program. qvrdriver_qt"), std::string::npos);
    // The old record went into the journal. The notice ended unanswered, so it comes back at the
    // next start; another user's waits for that user.
    MoneyJournal journal;
    const auto mine = journal.entriesOf(MoneyJournal::kQvrdriver, "77").entries;
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].trade, "T-77");
    EXPECT_EQ(mine[0].state, MoneyJournal::State::Notice);
    const auto others = journal.entriesOf(MoneyJournal::kQvrdriver, "88").entries;
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].trade, "T-88");
}

TEST_F(ProgramStart, AStoredLoginIsReusedAndAKilledFirstStartBlocksNothing)
{
    {
        CSQLiteWarpper db;
        ASSERT_TRUE(db.open(LoginRow::databasePath(LoginRow::defaultFolder()), CSQLiteWarpper::kReadWrite));
        ASSERT_TRUE(LoginRow(db).save({"s-tok", static_cast<int64_t>(std::time(nullptr)) - 3600, "5", "赵六"}));
    }
    const pid_t first = driver.startFirst({});
    ASSERT_TRUE(driver.waitForAccount("赵六"));
    EXPECT_EQ(server.requestCount(FakeLoginService::kScanLogin), 0u);

    driver.kill(first);
    ASSERT_TRUE(std::filesystem::exists(driver.socketPath()));  // left behind, nobody listening
    EXPECT_FALSE(driver.listening());
    driver.startFirst({});
    EXPECT_TRUE(driver.waitForAccount("赵六"));
}

// The QR login runs; a missing file the start was given is named on its stderr at once, as a
// running program's refusal is (the window names it too).
TEST_F(ProgramStart, WithoutALoginTheQrLoginRuns)
{
    service.confirmAfter(1, {"q-tok", "10086", "张三"});
    const auto errors = home / "first.err";
    driver.startFirst({(home / "nope.pdf").string()}, {}, errors);
    ASSERT_TRUE(driver.waitForAccount("张三"));
    EXPECT_GE(server.requestCount(FakeLoginService::kScanLogin), 1u);
    EXPECT_NE(TestHome::readFile(errors).find("qvrdriver_qt: the document was not added: 文件不存在：" +
                                              (home / "nope.pdf").string() + "\n"),
              std::string::npos)
        << TestHome::readFile(errors);
}

TEST_F(ProgramStart, NoRunningProgramToHandToEndsWithAnError)
{
    // A runtime folder whose socket nobody serves while another process holds the lock.
    platform::InstanceLock other;
    ASSERT_TRUE(other.tryLock("qvrdriver_qt"));
    const auto r = driver.laterStart({"/tmp/a.pdf"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_NE(r.output.find("did not answer"), std::string::npos) << r.output;
}

TEST_F(ProgramStart, NoPrivateFolderForTheLockIsSaidAsSuchNotAsAlreadyRunning)
{
    // No runtime folder; the name in the temporary folder and its stand-in are both taken.
    const std::filesystem::path tmp = home / "tmp";
    std::filesystem::create_directories(tmp / ("vrk-" + std::to_string(::geteuid())));
    ::chmod((tmp / ("vrk-" + std::to_string(::geteuid()))).c_str(), 0777);
    std::filesystem::create_directory_symlink(tmp, home / "cache/vrk_run");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.c_str(), 1);
    const auto r = driver.laterStart({"/tmp/a.pdf"});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("qvrdriver_qt cannot start: no private folder for the instance lock"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("already running"), std::string::npos) << r.output;
}

}  // namespace
