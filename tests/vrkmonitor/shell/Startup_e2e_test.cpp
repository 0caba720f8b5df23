// Runs the real VrkMonitor binary in a private home.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "CSQLiteWarpper.h"
#include "HeldDbLock.h"
#include "TestHome.h"
#include "platform/InstanceLock.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The cap only ends a wait that would never end: a sanitized start on a loaded machine is slow.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 120s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class VrkMonitorRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("VRK_BIN_DIR");
        if (!bin) GTEST_SKIP() << "VRK_BIN_DIR is not set";
        program = std::string(bin) + "/VrkMonitor";
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The offscreen plugin never frees its screen; that is not ours to report.
        TestHome::writeFile(home / "lsan.supp", "leak:libqoffscreen.so\n");
        ::setenv("LSAN_OPTIONS", ("suppressions=" + (home / "lsan.supp").string()).c_str(), 1);
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        ::setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "fast_unwind_on_malloc=0").c_str(), 1);
        dataDir = home / "data/VrkTech/VrkMonitor";
    }

    void TearDown() override
    {
        for (pid_t pid : running) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    pid_t start(const std::vector<std::string>& args = {})
    {
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        running.push_back(pid);
        return pid;
    }

    std::string stdoutFile() const { return (home / "stdout.txt").string(); }
    std::string stderrFile() const { return (home / "stderr.txt").string(); }
    std::string errors() const { return TestHome::readFile(stderrFile()); }

    // The exit code of a run that must end by itself; -1 when it did not exit normally.
    int exitCode(const std::vector<std::string>& args = {})
    {
        int status = finish(start(args));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The wait status once the process ended within the limit; -1 otherwise.
    int finish(pid_t pid, std::chrono::milliseconds limit = 120s)
    {
        int status = -1;
        bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) return -1;
        std::erase(running, pid);
        return status;
    }

    std::string log() const { return TestHome::readFile(dataDir / "log/log.txt"); }
    bool logHas(const std::string& what, size_t times = 1)
    {
        return waitFor([&] { return count(log(), what) >= times; });
    }

    TestHome home;
    std::string program;
    std::filesystem::path dataDir;
    std::vector<pid_t> running;
};

TEST_F(VrkMonitorRun, NormalModeStartsKeepsOneInstanceAndStopsOnSigterm)
{
    pid_t first = start();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(logHas("Begin to start auto scan device thread.")) << log();
    EXPECT_NE(log().find("  Starting Program...ver:1.0.0, params:\n"), std::string::npos) << log();
    EXPECT_EQ(modeOf(dataDir), 0700u);
    EXPECT_EQ(modeOf(dataDir / "log"), 0700u);
    EXPECT_EQ(modeOf(dataDir / "config"), 0700u);
    EXPECT_EQ(modeOf(dataDir / "log/log.txt"), 0600u);
    EXPECT_EQ(modeOf(home / "runtime/vrk_monitor"), 0700u);
    EXPECT_TRUE(std::filesystem::exists(dataDir / "config/status_data.db"));

    // A second normal start ends at once, names the running one and leaves no trace in the log.
    const std::string alreadyRunning = "VrkMonitor is already running (pid " + std::to_string(first) + ")\n";
    int status = finish(start());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(errors(), alreadyRunning);
    EXPECT_EQ(count(log(), "Starting Program"), 1u);

    // Another mode runs beside it: the settings window stays until it is closed or told to stop.
    // The mode opens the setting store read-write once its signal handling is up.
    const auto settingStore = dataDir / "config/setting_data.db";
    ASSERT_FALSE(std::filesystem::exists(settingStore));
    pid_t setting = start({"setting"});
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(settingStore); })) << log();
    EXPECT_EQ(finish(setting, std::chrono::milliseconds(300)), -1);
    EXPECT_EQ(exitCode({"setting"}), 1);
    EXPECT_EQ(errors(), "VrkMonitor setting is already running (pid " + std::to_string(setting) + ")\n");
    {
        // The words name the mode that runs, beside the print monitor that runs too.
        platform::InstanceLock cloudprint;
        ASSERT_TRUE(cloudprint.tryLock("VrkMonitor_cloudprint"));
        EXPECT_EQ(exitCode({"cloudprint"}), 1);
        EXPECT_EQ(errors(), "VrkMonitor cloudprint is already running (pid " + std::to_string(::getpid()) + ")\n");
    }
    ::kill(setting, SIGTERM);
    status = finish(setting);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(log().find("  Stop Program. setting\n"), std::string::npos) << log();

    ::kill(first, SIGTERM);
    status = finish(first);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << log();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(log().find("  Stop Program. \n"), std::string::npos) << log();
}

// A question about the arguments is answered before anything starts: no lock, no folder, no log.
TEST_F(VrkMonitorRun, HelpAndUnknownOptionsAnswerWithTheUsage)
{
    EXPECT_EQ(exitCode({"--help"}), 0);
    EXPECT_TRUE(TestHome::readFile(stdoutFile()).starts_with("usage: VrkMonitor [setting | upgrade | uninstall | cloudprint]\n"))
        << TestHome::readFile(stdoutFile());
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(exitCode({"cloudprint", "--bogus"}), 2);
    EXPECT_TRUE(errors().starts_with("VrkMonitor: unknown option: --bogus\nusage: VrkMonitor ")) << errors();
    EXPECT_EQ(TestHome::readFile(stdoutFile()), "");
    // A word that is not a mode, or one too many, starts nothing either.
    EXPECT_EQ(exitCode({"bogus"}), 2);
    EXPECT_TRUE(errors().starts_with("VrkMonitor: not a mode: bogus\nusage: VrkMonitor ")) << errors();
    EXPECT_EQ(exitCode({"setting", "extra"}), 2);
    EXPECT_TRUE(errors().starts_with("VrkMonitor: one mode word at most: setting extra\nusage: VrkMonitor ")) << errors();
    EXPECT_FALSE(std::filesystem::exists(dataDir));
}

TEST_F(VrkMonitorRun, ACrashRestartsTheProgramOnce)
{
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(logHas("Begin to start auto scan device thread."));
    ::kill(pid, SIGSEGV);
    ASSERT_TRUE(logHas("Unhandled exception occur, the program were restart.")) << log();
    // The same process runs the program anew.
    ASSERT_TRUE(logHas("Begin to start auto scan device thread.", 2)) << log();
    ::kill(pid, SIGTERM);
    int status = finish(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << log();
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(VrkMonitorRun, WithoutADisplayUninstallRunsAndWindowModesEndWithAReason)
{
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(exitCode({"uninstall"}), 0) << errors();
    EXPECT_NE(log().find("  Stop Program. uninstall\n"), std::string::npos) << log();

    EXPECT_EQ(exitCode(), 1);
    EXPECT_NE(errors().find("VrkMonitor: no display"), std::string::npos) << errors();
    EXPECT_EQ(exitCode({"setting"}), 1);

    // A display that does not answer fails inside Qt: a failed start, not a crash.
    ::setenv("DISPLAY", ":4093", 1);
    EXPECT_EQ(exitCode(), 1) << errors();
    EXPECT_NE(errors().find("VrkMonitor: the windows cannot be shown"), std::string::npos) << errors();
    EXPECT_EQ(log().find("Unhandled exception"), std::string::npos) << log();
    EXPECT_FALSE(std::filesystem::exists(dataDir / "crash_mark"));
}

TEST_F(VrkMonitorRun, StartFailuresSayWhyAndExitNonZero)
{
    // A copy of the program beside a broken config.json.
    std::filesystem::create_directories(home / "bin/config");
    std::filesystem::create_hard_link(program, home / "bin/VrkMonitor");
    TestHome::writeFile(home / "bin/config/config.json", "{\"version\": ");
    const std::string installed = program;
    program = (home / "bin/VrkMonitor").string();
    EXPECT_EQ(exitCode(), 1);
    EXPECT_NE(errors().find("config.json is not valid JSON"), std::string::npos) << errors();
    program = installed;

    TestHome::writeFile(home / "not-a-folder", "");
    ::setenv("XDG_DATA_HOME", (home / "not-a-folder").c_str(), 1);
    EXPECT_EQ(exitCode(), 1);
    EXPECT_NE(errors().find("data folder"), std::string::npos) << errors();
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);

    // A lock that cannot be taken is not another instance.
    std::filesystem::remove(home / "runtime/VrkMonitor.lock");
    std::filesystem::create_directories(home / "runtime/VrkMonitor.lock");
    EXPECT_EQ(exitCode(), 1);
    EXPECT_NE(errors().find("cannot open the lock file"), std::string::npos) << errors();

    if (::geteuid() == 0) {  // only root can hand a folder to another user
        ::setenv("XDG_RUNTIME_DIR", (home / "gone").c_str(), 1);
        ::setenv("TMPDIR", (home / "tmp").c_str(), 1);
        const auto foreign = home / "tmp" / ("vrk-" + std::to_string(::geteuid()));
        std::filesystem::create_directories(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        // Another user's folder there is not ours to use, nor a reason not to start.
        const pid_t pid = start();
        ASSERT_TRUE(logHas("Begin to start auto scan device thread.")) << errors();
        EXPECT_TRUE(std::filesystem::exists(home / "cache/vrk_run/VrkMonitor.lock"));
        ::kill(pid, SIGTERM);
        const int status = finish(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // With the place that stands in taken too, the start fails and says why. (The run made
        // the missing runtime folder for its job folder: gone again.)
        std::filesystem::remove_all(home / "gone");
        std::filesystem::remove_all(home / "cache/vrk_run");
        std::filesystem::create_directory_symlink(home / "tmp", home / "cache/vrk_run");
        EXPECT_EQ(exitCode(), 1);
        EXPECT_NE(errors().find("no private folder for the instance lock: " + foreign.string() +
                                " belongs to another user (uid 65534)"),
                  std::string::npos)
            << errors();
        ::unsetenv("TMPDIR");
    }
}

TEST_F(VrkMonitorRun, SettingsThatCannotBeReadFailTheStartInsteadOfRunningOnDefaults)
{
    const std::string db = (dataDir / "config/setting_data.db").string();
    {
        CSQLiteWarpper settings;
        ASSERT_TRUE(settings.open(db, CSQLiteWarpper::kReadWrite));
        settings.setValue("KEY_Setting_Data", R"({"run_mode": 0})");
    }
    HeldDbLock lock(db);
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(exitCode(), 1);
    EXPECT_NE(errors().find("the settings in"), std::string::npos) << errors();
    EXPECT_NE(log().find("database is locked"), std::string::npos) << log();
}

}  // namespace
