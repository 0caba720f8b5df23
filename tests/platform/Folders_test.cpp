/*
 * Tests the platform folder helpers inside a fresh TestHome for each test. The expected paths
 * assume the XDG variables TestHome sets point under home, and each test overrides or unsets them
 * as needed. It covers XDG resolution, defaults under home, the user-dirs file, the program
 * folder, and creating and emptying private folders.
 */
#include "platform/Folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestHome.h"

namespace fs = std::filesystem;

namespace {

// lstat reports a link's own mode rather than its target's. Only the permission bits are kept, and
// a failed call fails the test and yields 0.
mode_t modeOf(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

struct FoldersTest : ::testing::Test {
    TestHome home;
};

TEST_F(FoldersTest, XdgVariablesDecide)
{
    EXPECT_EQ(platform::dataDir(), (home / "data/VrkTech/VrkMonitor").string());
    EXPECT_EQ(platform::documentsDir(), (home / "Documents").string());
    EXPECT_EQ(platform::portFilePath(), (home / "Documents/QvrPort").string());
    EXPECT_EQ(platform::jobDir(), (home / "runtime/vrk_monitor").string());
    EXPECT_EQ(platform::cacheDir(), (home / "cache").string());
}

TEST_F(FoldersTest, DefaultsUnderHomeWhenXdgUnsetOrRelative)
{
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);  // relative XDG values are ignored
    // With the variables unset, jobs fall back to .cache/vrk_monitor instead of the runtime
    // folder. The relative cache value is ignored.
    EXPECT_EQ(platform::dataDir(), (home / ".local/share/VrkTech/VrkMonitor").string());
    EXPECT_EQ(platform::documentsDir(), (home / "Documents").string());
    EXPECT_EQ(platform::jobDir(), (home / ".cache/vrk_monitor").string());
}

TEST_F(FoldersTest, DocumentsFromUserDirsFile)
{
    ::unsetenv("XDG_DOCUMENTS_DIR");
    // The $HOME in the file expands to the test home, and non-ASCII folder names come through
    // unchanged.
    TestHome::writeFile(home / "config/user-dirs.dirs",
                        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                        "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
    EXPECT_EQ(platform::documentsDir(), (home / "文档").string());
    // A value that names home itself is treated as no documents folder, so the default under home
    // returns.
    TestHome::writeFile(home / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");  // switched off
    EXPECT_EQ(platform::documentsDir(), (home / "Documents").string());
}

TEST_F(FoldersTest, ProgramDirIsTheTestBinaryFolder)
{
    char buf[4096];
    // readlink does not NUL-terminate, so the path is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(platform::programDir(), fs::path(std::string(buf, n)).parent_path().string());
}

TEST_F(FoldersTest, EnsurePrivateDirCreatesAllLevelsPrivately)
{
    fs::path dir = home / "cache/a/b/c";
    // Both an intermediate level and the leaf are checked, showing that every level created gets
    // mode 0700.
    ASSERT_TRUE(platform::ensurePrivateDir(dir.string()));
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(modeOf(home / "cache/a"), 0700u);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_TRUE(platform::ensurePrivateDir(dir.string() + "/"));  // existing folder is fine

    fs::path open = home / "cache/open";
    fs::create_directory(open);
    // An existing folder open to all is narrowed to 0700 instead of being refused.
    fs::permissions(open, fs::perms::all, fs::perm_options::replace);
    EXPECT_TRUE(platform::ensurePrivateDir(open.string()));
    EXPECT_EQ(modeOf(open), 0700u);
}

TEST_F(FoldersTest, EnsurePrivateDirRefusesSymlinksFilesAndRelativePaths)
{
    fs::path target = home / "cache/target";
    fs::create_directory(target);
    fs::create_directory_symlink(target, home / "cache/link");
    // Refused: a link even though its target is a folder, a plain file, a path through a file, a
    // relative path and an empty path.
    EXPECT_FALSE(platform::ensurePrivateDir((home / "cache/link").string()));
    TestHome::writeFile(home / "cache/file", "x");
    EXPECT_FALSE(platform::ensurePrivateDir((home / "cache/file").string()));
    EXPECT_FALSE(platform::ensurePrivateDir((home / "cache/file/sub").string()));
    EXPECT_FALSE(platform::ensurePrivateDir("relative/dir"));
    EXPECT_FALSE(platform::ensurePrivateDir(""));
}

TEST_F(FoldersTest, RecreateEmptyPrivateDirEmptiesWithoutFollowingLinks)
{
    fs::path outside = home / "cache/outside";
    fs::create_directory(outside);
    TestHome::writeFile(outside / "keep", "k");

    std::string job = platform::jobDir();
    ASSERT_TRUE(platform::ensurePrivateDir(job));
    TestHome::writeFile(job + "/QvrPort.1", "job");
    fs::create_directories(job + "/sub/deeper");
    TestHome::writeFile(job + "/sub/deeper/f", "x");
    // The link inside the job folder points outside it, so the surviving outside/keep shows
    // emptying removes the link without following it.
    fs::create_directory_symlink(outside, job + "/link");

    ASSERT_TRUE(platform::recreateEmptyPrivateDir(job));
    EXPECT_TRUE(fs::is_empty(job));
    EXPECT_EQ(modeOf(job), 0700u);
    EXPECT_EQ(TestHome::readFile(outside / "keep"), "k");
    // A folder that does not exist makes emptying report failure.
    EXPECT_FALSE(platform::deleteDirectoryContents((home / "cache/missing").string()));
}

}  // namespace
