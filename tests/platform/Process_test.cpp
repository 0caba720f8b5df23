/*
 * Tests platform::runProcess and runProcessCapture with real child programs. The cases cover exit
 * code and signal reporting, start failures, and time limits that either kill the whole process
 * group or leave the program running. They also cover merged and capped output capture, verbatim
 * arguments, the working folder, empty standard input and a per-child environment. The helpers
 * read /proc/<pid>/stat to tell a live process from a zombie or a reaped one, and eventually polls
 * a predicate every 10 ms so checks on background reaping don't race.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "TestHome.h"

using namespace std::chrono_literals;

namespace {

// True while the process exists and is not a zombie waiting to be reaped.
bool isRunning(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The command name in parentheses may hold spaces or ')', so the state letter is read two
    // characters past the last ')': "42 (sh) S 1 ..." gives 'S'.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool isGone(int pid)
{
    // A zombie still has a stat file, so only a pid that has been reaped, or never existed, counts
    // as gone.
    return !std::ifstream("/proc/" + std::to_string(pid) + "/stat").good();
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 60s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last check after the deadline lets a predicate that became true during the final sleep
    // still count.
    return pred();
}

TEST(ProcessTest, ExitStatusAndSignal)
{
    struct Case {
        std::string script;
        bool exited;
        int code;
        int signal;
    } cases[] = {
        {"exit 0", true, 0, 0},
        {"exit 3", true, 3, 0},
        {"exit 255", true, 255, 0},
        {"kill -TERM $$", false, -1, SIGTERM},
    };
    for (const auto& c : cases) {
        platform::ProcessResult r = platform::runProcess("sh", {"-c", c.script}, 10000);
        EXPECT_TRUE(r.started) << c.script;
        EXPECT_FALSE(r.timedOut) << c.script;
        EXPECT_EQ(r.exited, c.exited) << c.script;
        EXPECT_EQ(r.exitCode, c.code) << c.script;
        EXPECT_EQ(r.signal, c.signal) << c.script;
        EXPECT_TRUE(isGone(r.pid)) << c.script;  // reaped
    }
}

TEST(ProcessTest, MissingProgramOrFolderDoesNotStart)
{
    platform::ProcessResult r = platform::runProcess("no-such-program-vrk", {}, 1000);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.startError, ENOENT);
    // A missing working folder also stops the start; no particular error code is checked for it.
    r = platform::runProcess("true", {}, 1000, "/no/such/folder");
    EXPECT_FALSE(r.started);
}

TEST(ProcessTest, TimeOutKillsTheWholeGroupAndReaps)
{
    TestHome home;
    std::string pidFile = (home / "grandchild").string();
    // The time limit leaves the shell ample time to start its child; the child alone would
    // outlast any wait here.
    auto start = std::chrono::steady_clock::now();
    // The pid file arrives as $0; the shell backgrounds sleep, records its pid, then waits, so the
    // 5 s limit expires with a grandchild alive in the same group.
    platform::ProcessResult r = platform::runProcess("sh", {"-c", "sleep 3600 & echo $! > \"$0\"; wait", pidFile}, 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_TRUE(isGone(r.pid));
    const std::string written = TestHome::readFile(pidFile);
    ASSERT_FALSE(written.empty()) << "the shell did not start its child within the limit";
    int grandchild = std::stoi(written);
    // The grandchild is not this process's child, so it may linger as a zombie until its new
    // parent reaps it; only "not running" is checked.
    EXPECT_TRUE(eventually([&] { return !isRunning(grandchild); }));
}

TEST(ProcessTest, TimeOutCanLeaveTheProgramRunning)
{
    platform::ProcessOptions options;
    options.timeoutMs = 100;
    options.onTimeout = platform::OnTimeout::LeaveRunning;
    // The program runs until the test lets it end (or gives up a minute later).
    TestHome home;
    const std::string go = (home / "go").string();
    platform::ProcessResult r = platform::runProcess(
        "sh", {"-c", "i=0; while [ ! -e \"$0\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done", go}, options);
    EXPECT_TRUE(r.timedOut);
    // With LeaveRunning, the call returns after the 100 ms limit while the shell is still alive.
    EXPECT_TRUE(isRunning(r.pid));
    TestHome::writeFile(go, "");
    EXPECT_TRUE(eventually([&] { return isGone(r.pid); }));  // the background waiter reaps it
}

TEST(ProcessTest, CaptureJoinsOutputAndErrorWithExitCode)
{
    platform::ProcessResult r =
        platform::runProcessCapture("sh", {"-c", "echo out; echo err >&2; exit 4"}, 10000, 4096);
    // Standard error goes into the same buffer as standard output, in the order written.
    EXPECT_EQ(r.output, "out\nerr\n");
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_FALSE(r.outputTruncated);
}

TEST(ProcessTest, LargeOutputIsBoundedWithoutDeadlock)
{
    // Five million bytes against a 1000-byte cap: expecting no time-out shows the pipe keeps being
    // drained past the cap, so head is never left blocked on a full pipe.
    platform::ProcessResult r = platform::runProcessCapture("head", {"-c", "5000000", "/dev/zero"}, 20000, 1000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.size(), 1000u);
    EXPECT_TRUE(r.outputTruncated);
}

TEST(ProcessTest, ArgumentsReachTheProgramVerbatim)
{
    const std::string tricky = "$(echo hi); rm -rf x 'quoted' \"*\"";
    // printf repeats "%s|" for each argument, so the tricky text and the empty last argument come
    // back as tricky + "||" only if each reaches the program unaltered.
    platform::ProcessResult r = platform::runProcessCapture("printf", {"%s|", tricky, ""}, 10000, 4096);
    EXPECT_EQ(r.output, tricky + "||");
}

TEST(ProcessTest, WorkingFolderAndEmptyStandardInput)
{
    TestHome home;
    platform::ProcessResult r = platform::runProcessCapture("pwd", {}, 10000, 4096, home.path().string());
    EXPECT_EQ(r.output, home.path().string() + "\n");
    r = platform::runProcessCapture("cat", {}, 10000, 4096);  // would wait forever on a terminal
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.output, "");
}

TEST(ProcessTest, CaptureTimeOutKeepsWhatWasWritten)
{
    // The limit leaves the shell ample time to write; the program alone would outlast it.
    platform::ProcessResult r = platform::runProcessCapture("sh", {"-c", "echo early; exec sleep 3600"}, 5000, 4096);
    EXPECT_TRUE(r.timedOut);
    // Output written before the kill is kept; exec makes sleep take over the shell's pid, so the
    // same pid is killed and reaped.
    EXPECT_EQ(r.output, "early\n");
    EXPECT_TRUE(isGone(r.pid));
}

TEST(ProcessTest, EnvironmentIsSetForTheChildOnly)
{
    platform::ProcessOptions options;
    options.timeoutMs = 10000;
    options.capture = true;
    // The name containing '=' is passed along with the others; the output shows the two valid
    // variables arrive.
    options.environment = {{"VRK_CHILD_ONLY", "a;b c"}, {"HOME", "/child-home"}, {"BAD=NAME", "x"}};
    platform::ProcessResult r = platform::runProcess(
        "sh", {"-c", "printf '%s|%s|%s|%s' \"$VRK_CHILD_ONLY\" \"$HOME\" \"$PATH\" \"$(env | grep -c '^HOME=')\""},
        options);
    // PATH comes through from the test's own environment, so the given variables are added to the
    // inherited ones rather than replacing them, and grep counts exactly one HOME= line.
    EXPECT_EQ(r.output, std::string("a;b c|/child-home|") + std::getenv("PATH") + "|1");
    EXPECT_EQ(std::getenv("VRK_CHILD_ONLY"), nullptr);
    EXPECT_STRNE(std::getenv("HOME"), "/child-home");
}

}  // namespace
