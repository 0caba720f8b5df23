#include "platform/LockPid.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "TestHome.h"
#include "platform/InstanceLock.h"

using platform::EndHolder;
using platform::InstanceLock;

namespace {

// A child process that stands in for a running instance: it takes the lock (when asked) and
// waits to be ended.
class Helper {
public:
    explicit Helper(bool takeLock)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            InstanceLock held;
            char ok = (!takeLock || held.tryLock("VrkMonitor")) ? '1' : '0';
            [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        char ok = 0;
        m_ready = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~Helper()
    {
        if (m_pid <= 0 || m_reaped) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    bool ready() const { return m_ready; }
    pid_t pid() const { return m_pid; }
    // The signal that ended it within a few seconds; 0 when it still runs.
    int endedBy()
    {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            ::usleep(10000);
        }
        return 0;
    }
    bool alive() const { return ::kill(m_pid, 0) == 0; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
    bool m_reaped = false;
};

std::string self()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string lockFile()
{
    return InstanceLock::lockDir() + "/VrkMonitor.lock";
}

}  // namespace

TEST(LockPid, TheHolderOfTheLockRunningOurProgramGetsTheSignal)
{
    TestHome home;
    Helper holder(true);
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(TestHome::readFile(lockFile()), std::to_string(holder.pid()) + "\n");
    // A later start names the holder.
    InstanceLock later;
    EXPECT_FALSE(later.tryLock("VrkMonitor"));
    EXPECT_EQ(later.holderPid(), holder.pid());
    EXPECT_EQ(platform::signalLockHolder(lockFile(), self(), SIGTERM), EndHolder::Signalled);
    EXPECT_EQ(holder.endedBy(), SIGTERM);
    EXPECT_EQ(later.holderPid(), -1);
}

TEST(LockPid, AHolderRunningAnotherProgramIsLeftAlone)
{
    TestHome home;
    Helper holder(true);
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(platform::signalLockHolder(lockFile(), "/bin/sh", SIGTERM), EndHolder::Refused);
    EXPECT_TRUE(holder.alive());
}

TEST(LockPid, AnIdInALockNobodyHoldsOrABadFileSignalsNobody)
{
    TestHome home;
    Helper bystander(false);  // alive, ours, same program, but it holds no lock
    ASSERT_TRUE(bystander.ready());
    const std::string dir = InstanceLock::lockDir();
    ASSERT_FALSE(dir.empty());
    for (const std::string& content : {std::to_string(bystander.pid()) + "\n", std::string("junk"), std::string("")}) {
        TestHome::writeFile(lockFile(), content);
        EXPECT_EQ(platform::signalLockHolder(lockFile(), self(), SIGTERM), EndHolder::NotRunning) << content;
        EXPECT_EQ(platform::lockHolderPid(lockFile()), -1) << content;
    }
    EXPECT_EQ(platform::signalLockHolder(dir + "/missing.lock", self(), SIGTERM), EndHolder::NotRunning);

    // Held, but the file names a process that is not the holder's (or this one): nobody is signalled.
    InstanceLock mine;
    ASSERT_TRUE(mine.tryLock("VrkMonitor"));
    EXPECT_EQ(platform::signalLockHolder(lockFile(), self(), SIGTERM), EndHolder::NotRunning);
    EXPECT_TRUE(bystander.alive());
}
