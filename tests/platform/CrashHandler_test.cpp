/*
 * Tests the crash handler's once-a-minute restart rule. It also forks children that install the
 * handler and raise SIGSEGV, then checks what the handler writes to the log and the mark file.
 * Finally it checks whether each child is replaced by the given program or dies of the signal.
 */
#include "platform/CrashHandler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestHome.h"

using platform::CrashHandler;

TEST(CrashHandler, RestartsAtMostOnceAMinute)
{
    const long long now = 1700000000;
    struct Case {
        long long last;
        bool allowed;
    } cases[] = {{0, true}, {now - 60, true}, {now - 59, false}, {now, false}, {now + 30, true}};
    for (const Case& c : cases) EXPECT_EQ(CrashHandler::restartAllowed(c.last, now, 60), c.allowed) << c.last;
}

namespace {

// Forks a child that installs the handler and crashes; returns its wait status.
int crashChild(const CrashHandler::Settings& settings)
{
    // Forking keeps the crash and the exec in the child, so the test process survives to check the
    // results.
    pid_t child = ::fork();
    if (child == 0) {
        CrashHandler::install(settings);
        ::raise(SIGSEGV);
        ::_exit(99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

}  // namespace

TEST(CrashHandler, CrashLogsMarksAndExecutesTheProgramAgain)
{
    TestHome home;
    CrashHandler::Settings settings{(home / "log.txt").string(), (home / "mark").string(), "/bin/true"};
    int status = crashChild(settings);
    // An exit status of 0 from /bin/true shows the handler executed the configured program instead
    // of letting the signal kill the child.
    ASSERT_TRUE(WIFEXITED(status)) << status;  // became /bin/true
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = TestHome::readFile(home / "log.txt");
    EXPECT_NE(log.find("  [ERROR] FILE=CrashHandler.cpp:"), std::string::npos) << log;
    EXPECT_NE(log.find("-- Unhandled exception occur, the program were restart.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("-- shell execute. params = \n"), std::string::npos) << log;

    // Taking the mark consumes it, so the first call reports the crash and the second finds
    // nothing.
    EXPECT_TRUE(CrashHandler::takeUnreportedCrash(settings.markFile));
    EXPECT_FALSE(CrashHandler::takeUnreportedCrash(settings.markFile));

    // A second crash within the minute dies as it would have.
    status = crashChild(settings);
    // The log and the mark file are kept from the first crash, so this one falls inside the minute
    // and is not restarted.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_NE(TestHome::readFile(home / "log.txt").find("no restart."), std::string::npos);
}

TEST(CrashHandler, AProgramThatCannotStartIsLogged)
{
    TestHome home;
    // The program path does not exist, so the exec fails, the child still dies by signal, and the
    // log names the missing program.
    int status = crashChild({(home / "log.txt").string(), (home / "mark").string(), (home / "missing").string()});
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(TestHome::readFile(home / "log.txt").find("shell execute failed. exe = " + (home / "missing").string()),
              std::string::npos);
}
