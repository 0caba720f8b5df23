#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestHome.h"

using platform::InstanceLock;

TEST(InstanceLock, OneHolderPerNameAndNamesAreIndependent)
{
    TestHome home;
    InstanceLock normal, second, setting;
    ASSERT_TRUE(normal.tryLock("VrkMonitor"));
    EXPECT_FALSE(second.tryLock("VrkMonitor"));
    EXPECT_EQ(second.error(), "");  // taken, not broken
    EXPECT_TRUE(setting.tryLock("VrkMonitor_Setting"));
    normal.release();
    EXPECT_TRUE(second.tryLock("VrkMonitor"));

    struct stat st {};
    ASSERT_EQ(::stat((home / "runtime/VrkMonitor.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstanceLock, NamesThatAreNotPlainFileNamesAreRefused)
{
    TestHome home;
    for (const char* name : {"", "..", "a/b", "../x", "a b"}) {
        InstanceLock lock;
        EXPECT_FALSE(lock.tryLock(name)) << name;
        EXPECT_NE(lock.error(), "") << name;
    }
}

TEST(InstanceLock, ALockDiesWithItsProcess)
{
    TestHome home;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock held;
        char ok = held.tryLock("VrkMonitor") ? '1' : '0';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    InstanceLock lock;
    EXPECT_FALSE(lock.tryLock("VrkMonitor"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(lock.tryLock("VrkMonitor"));
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(InstanceLock, AMissingRuntimeFolderFallsBackInsteadOfLookingTaken)
{
    TestHome home;
    ::setenv("XDG_RUNTIME_DIR", (home / "gone").c_str(), 1);
    std::string name = "VrkMonitorLockTest" + std::to_string(::getpid());
    InstanceLock first, second;
    ASSERT_TRUE(first.tryLock(name));
    EXPECT_FALSE(second.tryLock(name));
    std::string file = InstanceLock::lockDir() + "/" + name + ".lock";
    EXPECT_EQ(file, "/tmp/vrk-" + std::to_string(::geteuid()) + "/" + name + ".lock");
    first.release();
    ::unlink(file.c_str());
}
