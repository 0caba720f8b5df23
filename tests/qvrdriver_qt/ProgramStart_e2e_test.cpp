// The real qvrdriver_qt, offscreen, against the fake login service: how it starts logged in,
// and what later starts do while it runs.
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "CSQLiteWarpper.h"
#include "FakeHttpServer.h"
#include "FakeLoginService.h"
#include "LaunchArgument.h"
#include "LoginRow.h"
#include "TestHome.h"
#include "gtest/gtest.h"
#include "platform/Process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fakes::FakeLoginService;

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("VRK_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        // A program folder of its own, so the program reads this test's config.json.
        fs::create_directories(prog / "config");
        for (const char* file : {"qvrdriver_qt", "libqvrui_qt.so"})
            fs::copy_file(fs::path(bin) / file, prog / file, fs::copy_options::overwrite_existing);
        TestHome::writeFile(prog / "config/config.json",
                            R"({"https_server":")" + server.baseUrl() + R"(","version":"9.9.9"})");
    }

    void TearDown() override
    {
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // A first start that keeps running; extraEnv goes into its environment only.
    pid_t startFirst(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {})
    {
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0"};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> argv = {program()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto pointers = [](std::vector<std::string>& v) {
            std::vector<char*> p;
            for (auto& s : v) p.push_back(s.data());
            p.push_back(nullptr);
            return p;
        };
        auto argvp = pointers(argv);
        auto envp = pointers(env);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, argvp.data(), envp.data()), 0);
        running.push_back(pid);
        // Later starts begin once it listens, so none of them becomes the first by chance.
        int tries = 0;
        while (!listening() && ++tries < 300) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(listening());
        return pid;
    }

    platform::ProcessResult laterStart(const std::vector<std::string>& args)
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the offscreen plugin keeps its screen
        return platform::runProcessCapture(program(), args, 30000, 1 << 16, home.path().string());
    }

    // Asks the running program (as a later start does) until it has this account open.
    bool waitForAccount(const std::string& name, int seconds = 40)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (laterStart({}).output.find("already running for " + name + ";") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    fs::path socketPath() const { return home / "runtime/qvrdriver_qt.sock"; }
    bool listening() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        socketPath().string().copy(addr.sun_path, sizeof addr.sun_path - 1);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    std::string program() const { return (prog / "qvrdriver_qt").string(); }
    std::string log() const { return TestHome::readFile(home / "data/VrkTech/VrkMonitor/log/log2.log"); }

    TestHome home;
    fs::path prog = home / "prog";
    fakes::FakeHttpServer server;
    FakeLoginService service{server};
    std::vector<pid_t> running;
};

TEST_F(ProgramStart, TheLauncherFormOpensLoggedInWithoutTheLoginWindow)
{
    const pid_t first = startFirst({"token="}, {std::string(launcharg::kLoginEnv) + "=e2e-secret-tok;77;王五"});
    ASSERT_TRUE(waitForAccount("王五"));
    EXPECT_EQ(server.requestCount(FakeLoginService::kScanLogin), 0u);
    // The token is read and wiped: not even the process's own environment shows it any more.
    EXPECT_EQ(TestHome::readFile("/proc/" + std::to_string(first) + "/environ").find("e2e-secret-tok"), std::string::npos);

    // A later start with a login changes nothing: the running program keeps its account.
    const auto later = laterStart({"token=other-tok;1;李四"});
    EXPECT_EQ(later.exitCode, 255);
    EXPECT_NE(later.output.find("already running for 王五; its window was raised."), std::string::npos) << later.output;

    // A relative path of a later start arrives whole, made absolute in the later start's folder.
    const auto handed = laterStart({"报告,第1版.pdf"});
    EXPECT_NE(handed.output.find("the document was handed to it."), std::string::npos) << handed.output;
    EXPECT_NE(log().find("a later start handed over a document"), std::string::npos);
    EXPECT_EQ(log().find("e2e-secret-tok"), std::string::npos);
}

TEST_F(ProgramStart, AStoredLoginIsReusedAndAKilledFirstStartBlocksNothing)
{
    {
        CSQLiteWarpper db;
        ASSERT_TRUE(db.open(LoginRow::databasePath(LoginRow::defaultFolder()), CSQLiteWarpper::kReadWrite));
        ASSERT_TRUE(LoginRow(db).save({"s-tok", static_cast<int64_t>(std::time(nullptr)) - 3600, "5", "赵六"}));
    }
    const pid_t first = startFirst({});
    ASSERT_TRUE(waitForAccount("赵六"));
    EXPECT_EQ(server.requestCount(FakeLoginService::kScanLogin), 0u);

    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    running.clear();
    ASSERT_TRUE(fs::exists(socketPath()));  // left behind, nobody listening
    const auto started = std::chrono::steady_clock::now();
    startFirst({});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    EXPECT_TRUE(waitForAccount("赵六"));
}

TEST_F(ProgramStart, WithoutALoginTheQrLoginRuns)
{
    service.confirmAfter(1, {"q-tok", "10086", "张三"});
    startFirst({});
    ASSERT_TRUE(waitForAccount("张三"));
    EXPECT_GE(server.requestCount(FakeLoginService::kScanLogin), 1u);
}

}  // namespace
