// The real qvrdriver_qt, offscreen, against the fake login service: how it starts logged in,
// and what later starts do while it runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "CSQLiteWarpper.h"
#include "DriverRun.h"
#include "FakeHttpServer.h"
#include "FakeLoginService.h"
#include "LaunchArgument.h"
#include "LoginRow.h"
#include "TestHome.h"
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
    TestHome::writeFile(home / "notes.zip", "PK");
    const struct {
        const char* argument;
        const char* reason;
    } refused[] = {{"missing.pdf", "文件不存在：missing.pdf"}, {"notes.zip", "不支持的文件类型：notes.zip"}};
    for (const auto& r : refused) {
        const auto later = driver.laterStart({r.argument});
        EXPECT_EQ(later.exitCode, 1) << r.argument;
        EXPECT_NE(later.output.find(std::string("it refused the document: ") + r.reason), std::string::npos)
            << later.output;
        EXPECT_EQ(later.output.find("handed to it"), std::string::npos) << later.output;
        EXPECT_NE(driver.log().find(std::string("cannot be printed: ") + r.reason), std::string::npos) << r.argument;
    }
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

TEST_F(ProgramStart, WithoutALoginTheQrLoginRuns)
{
    service.confirmAfter(1, {"q-tok", "10086", "张三"});
    driver.startFirst({});
    ASSERT_TRUE(driver.waitForAccount("张三"));
    EXPECT_GE(server.requestCount(FakeLoginService::kScanLogin), 1u);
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
