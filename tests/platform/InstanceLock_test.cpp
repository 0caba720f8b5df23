/*
 * Tests named instance locks: one holder per name, 0600 lock files, refused names and release when
 * the holding process dies. It also tests how lockDir picks a folder when the runtime folder is
 * missing or open to others, or when the expected temporary folder name has been taken.
 */
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "TestHome.h"

using platform::InstanceLock;

TEST(InstanceLock, OneHolderPerNameAndNamesAreIndependent)
{
    TestHome home;
    // All three locks live in one process, so a second holder of the same name is refused even
    // within a process.
    InstanceLock normal, second, setting;
    ASSERT_TRUE(normal.tryLock("VrkMonitor"));
    EXPECT_FALSE(second.tryLock("VrkMonitor"));
    // An empty error is what tells "held by someone else" apart from a lock that could not be
    // attempted.
    EXPECT_EQ(second.error(), "");  // taken, not broken
    EXPECT_TRUE(setting.tryLock("VrkMonitor_Setting"));
    normal.release();
    EXPECT_TRUE(second.tryLock("VrkMonitor"));

    struct stat st {};
    // The lock file sits in the runtime folder as <name>.lock with mode 0600.
    ASSERT_EQ(::stat((home / "runtime/VrkMonitor.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstanceLock, NamesThatAreNotPlainFileNamesAreRefused)
{
    TestHome home;
    // Empty, dot-dot, slash-containing and space-containing names are each refused with an error
    // text.
    for (const char* name : {"", "..", "a/b", "../x", "a b"}) {
        InstanceLock lock;
        EXPECT_FALSE(lock.tryLock(name)) << name;
        EXPECT_NE(lock.error(), "") << name;
    }
}

TEST(InstanceLock, ALockDiesWithItsProcess)
{
    TestHome home;
    // The pipe makes the parent wait until the child actually holds the lock before testing
    // against it.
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
    // release was never called in the child; killing and reaping it is enough to free the lock.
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
    // lockDir is asked directly because the fallback is /tmp/vrk-<euid>, not the missing runtime
    // folder.
    std::string file = InstanceLock::lockDir() + "/" + name + ".lock";
    EXPECT_EQ(file, "/tmp/vrk-" + std::to_string(::geteuid()) + "/" + name + ".lock");
    first.release();
    ::unlink(file.c_str());
}

// Without a runtime folder, in a temporary folder where the expected name may already be taken.
struct HostileTmp : ::testing::Test {
    TestHome home;
    std::filesystem::path tmp = home / "tmp";
    std::filesystem::path expected = tmp / ("vrk-" + std::to_string(::geteuid()));
    std::filesystem::path alternative = home / "cache/vrk_run";

    // The tmp folder gets sticky, world-writable mode like /tmp, with TMPDIR pointed at it and no
    // runtime variable. TearDown clears TMPDIR again.
    void SetUp() override
    {
        std::filesystem::create_directories(tmp);
        ::chmod(tmp.c_str(), 01777);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }
};

TEST_F(HostileTmp, ATakenNameIsNeverTakenForARunningInstance)
{
    const struct {
        const char* what;
        std::function<void()> take;
    } cases[] = {
        {"ours but open to all, a lock file planted and held", [&] {
             // Owned by us, but open to every user.
             std::filesystem::create_directory(expected);
             ::chmod(expected.c_str(), 0777);
         }},
        {"a link to a folder of ours", [&] {
             std::filesystem::create_directories(home / "elsewhere");
             ::chmod((home / "elsewhere").c_str(), 0700);
             // A link to a private folder of ours is still not accepted as the folder itself.
             std::filesystem::create_directory_symlink(home / "elsewhere", expected);
         }},
        {"a file", [&] { TestHome::writeFile(expected, ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with neither folder present, so nothing from the previous case decides
        // the result.
        std::filesystem::remove_all(expected);
        std::filesystem::remove_all(alternative);
        c.take();
        // Whoever planted a lock file there holds it: the start must not meet it.
        platform::FileLock planted;
        // symlink_status keeps a link from counting as a folder, so only a real folder gets the
        // planted, held lock file.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(expected)))
            ASSERT_TRUE(planted.tryLock((expected / "VrkMonitor.lock").string()));
        std::string why;
        // In every case lockDir moves to the alternative folder under the cache, and why holds its
        // reason.
        EXPECT_EQ(InstanceLock::lockDir(&why), alternative.string()) << why;
        InstanceLock first, second;
        ASSERT_TRUE(first.tryLock("VrkMonitor")) << first.error();
        EXPECT_FALSE(second.tryLock("VrkMonitor"));
        EXPECT_EQ(second.error(), "");  // this one is a running instance
        struct stat st {};
        ASSERT_EQ(::lstat(alternative.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // The taken name freed again: starts still meet in the folder that stood in.
        planted.unlock();
        std::filesystem::remove_all(expected);
        InstanceLock third;
        // The alternative folder is still in use after the expected name is freed. first still
        // holds the lock there, so third is refused, and lockDir does not switch back to the
        // expected name.
        EXPECT_FALSE(third.tryLock("VrkMonitor"));
        EXPECT_EQ(InstanceLock::lockDir(), alternative.string());
    }
}

// The first call creates the expected folder. After chmod 0500, lockDir accepts it and restores
// 0700.
TEST_F(HostileTmp, OurOwnFolderIsUsedAndNoPlaceLeftIsAClearRefusal)
{
    // Made afresh, or ours with a narrower mode: used, with mode 0700.
    EXPECT_EQ(InstanceLock::lockDir(), expected.string());
    ::chmod(expected.c_str(), 0500);
    EXPECT_EQ(InstanceLock::lockDir(), expected.string());
    struct stat st {};
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A runtime folder open to others does not count either.
    std::filesystem::create_directories(home / "open-runtime");
    ::chmod((home / "open-runtime").c_str(), 0777);
    ::setenv("XDG_RUNTIME_DIR", (home / "open-runtime").c_str(), 1);
    // A runtime folder with mode 0777 is skipped, and the temporary folder is used.
    EXPECT_EQ(InstanceLock::lockDir(), expected.string());
    ::unsetenv("XDG_RUNTIME_DIR");

    // Both places taken: no lock, and an error that names them, never "another instance runs".
    ::chmod(expected.c_str(), 0777);
    // With the expected folder opened to all and the alternative made a link, no place is left.
    // The lock fails with an error naming both reasons.
    std::filesystem::create_directory_symlink(home / "elsewhere", alternative);
    InstanceLock lock;
    EXPECT_FALSE(lock.tryLock("VrkMonitor"));
    EXPECT_NE(lock.error().find(expected.string() + " is open to other users (mode 0777)"), std::string::npos)
        << lock.error();
    EXPECT_NE(lock.error().find(alternative.string() + " is a link or not a folder"), std::string::npos)
        << lock.error();
    ::chmod(expected.c_str(), 0700);
}
