/*
 * Tests MailOrderLauncher against a shell script written under the test home. The script saves its
 * arguments and its QVRDRIVER_LOGIN environment value to record.txt, then runs a per-test body.
 * Each test builds a launcher on the script path, calls launch with a UserInfo, and compares the
 * Result with what the body did: exit 0, exit non-zero, lack execute permission, not exist, or
 * keep running. recorded() polls for the record file, so tests read what the child saw without a
 * fixed wait. The oversized-login test relies on that file never appearing to show nothing
 * started.
 */
#include "core/MailOrderLauncher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestHome.h"

namespace {

using namespace std::chrono_literals;

// A stand-in for the mail-order program: a script that records its arguments and the login it
// found in its environment, then behaves as the body says.
class MailOrderLaunch : public ::testing::Test {
protected:
    // Writes the script to home/bin/qvrdriver_qt and returns its path. The default mode gives the
    // owner read, write and execute; 0600 drops execute, so that start must fail. The script
    // writes record.txt.tmp and then renames it, so record.txt appears only when complete and a
    // poller never reads half a line.
    std::string standIn(const std::string& body, mode_t mode = 0700)
    {
        const std::filesystem::path program = home / "bin" / "qvrdriver_qt";
        std::filesystem::create_directories(program.parent_path());
        TestHome::writeFile(program, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record().string() +
                                         ".tmp'\nprintf '%s' \"$QVRDRIVER_LOGIN\" >> '" + record().string() +
                                         ".tmp'\nmv '" + record().string() + ".tmp' '" + record().string() + "'\n" +
                                         body + "\n");
        ::chmod(program.c_str(), mode);
        return program.string();
    }

    std::filesystem::path record() const { return home / "record.txt"; }

    // What the stand-in recorded, once it did.
    std::string recorded() const
    {
        // Polls up to 6000 times at 10 ms, about a minute, then reads the file whether or not it
        // appeared.
        for (int i = 0; i < 6000 && !std::filesystem::exists(record()); ++i) std::this_thread::sleep_for(10ms);
        return TestHome::readFile(record());
    }

    TestHome home;
    // A token, an id and a name containing a blank; the first test expects all three in the
    // environment value.
    UserInfo user{"tok-en-1", "31", u"王 五"};
};

TEST_F(MailOrderLaunch, TheLoginTravelsInTheEnvironmentAndTheProgramKeepsRunning)
{
    // The program runs far longer than the bound below, until the test ends it.
    const std::filesystem::path pidFile = home / "pid";
    // The script writes its own pid and then execs sleep, so the pid saved belongs to the sleeping
    // process the test later kills.
    MailOrderLauncher launcher(standIn("echo $$ > '" + pidFile.string() + "'\nexec sleep 3600"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(launcher.launch(user), MailOrderLauncher::Result::Started);
    // A launch that waited for its child to exit would break this bound, because the child sleeps
    // for an hour.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    // The argument carries no token; the whole name, blank and all, reaches the program.
    EXPECT_EQ(recorded(), "token=|tok-en-1;31;王 五");
    EXPECT_EQ(std::getenv("QVRDRIVER_LOGIN"), nullptr) << "never set in this process";
    // Waits for the pid file the same way recorded() waits; if it stays empty, nothing is killed.
    for (int i = 0; i < 6000 && TestHome::readFile(pidFile).empty(); ++i) std::this_thread::sleep_for(10ms);
    const std::string pid = TestHome::readFile(pidFile);
    if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
}

TEST_F(MailOrderLaunch, OutcomesOfAStart)
{
    struct Case {
        const char* what;
        std::function<std::string()> program;
        MailOrderLauncher::Result expected;
    } cases[] = {
        {"hands over and ends well", [&] { return standIn("exit 0"); }, MailOrderLauncher::Result::Started},
        {"ends with an error at once", [&] { return standIn("exit 3"); }, MailOrderLauncher::Result::StartFailed},
        {"not executable", [&] { return standIn("exit 0", 0600); }, MailOrderLauncher::Result::StartFailed},
        {"missing", [&] { return (home / "nowhere" / "qvrdriver_qt").string(); }, MailOrderLauncher::Result::Missing},
    };
    for (const Case& c : cases) {
        MailOrderLauncher launcher(c.program());
        const MailOrderLauncher::Result result = launcher.launch(user);
        EXPECT_EQ(result, c.expected) << c.what;
        // Each failing result must give a failureText that contains the program path.
        if (result != MailOrderLauncher::Result::Started)
            EXPECT_NE(launcher.failureText(result).find(launcher.program()), std::string::npos) << c.what;
    }
}

TEST_F(MailOrderLaunch, ALoginTooLongToHandOverIsToldAsSuchAndNothingStarts)
{
    MailOrderLauncher launcher(standIn("exit 0"));
    // A 200 KiB token and a 2000-character name; launch must refuse either as BadLogin before any
    // process is created.
    for (const UserInfo& bad : {UserInfo{std::string(200 * 1024, 't'), "31", u"王 五"},
                                UserInfo{"tok-en-1", "31", std::u16string(2000, u'王')}}) {
        EXPECT_EQ(launcher.launch(bad), MailOrderLauncher::Result::BadLogin);
        const std::string text = launcher.failureText(MailOrderLauncher::Result::BadLogin);
        // The text must contain the log-in-again phrase and must not contain the reinstall phrase.
        EXPECT_NE(text.find("重新登录"), std::string::npos) << text;
        EXPECT_EQ(text.find("重新安装"), std::string::npos) << text;
    }
    EXPECT_FALSE(std::filesystem::exists(record()));  // never started
}

}  // namespace
