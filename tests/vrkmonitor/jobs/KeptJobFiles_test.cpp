// The kept files of a job are found from its entry's id alone, inside kept-jobs only: no crafted
// id, link or ".." reaches or deletes a file elsewhere.
#include "jobs/KeptJobFiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "LoggedLines.h"
#include "MoneyJournal.h"
#include "TestHome.h"

namespace {

namespace fs = std::filesystem;

class KeptJobFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(outside);
        TestHome::writeFile(outside / "job.pcl", "not ours");
        TestHome::writeFile(home / "spool.pcl", "PCL");
        TestHome::writeFile(home / "spool.pdf", "PDF");
    }
    bool outsideIntact() const { return TestHome::readFile(outside / "job.pcl") == "not ours"; }

    TestHome home;
    const fs::path root = home / "data/kept-jobs";
    const fs::path outside = home / "outside";
    KeptJobFiles kept{root.string()};
};

TEST_F(KeptJobFilesTest, KeptFilesArePrivateCopiesFoundFromTheIdAlone)
{
    const auto paths = kept.keep("E1", (home / "spool.pcl").string(), (home / "spool.pdf").string());
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->pcl, (root / "E1/job.pcl").string());
    EXPECT_EQ(paths->pdf, (root / "E1/job.pdf").string());
    EXPECT_FALSE(fs::exists(paths->pcl + ".part"));
    struct stat st {};
    ASSERT_EQ(::stat(paths->pcl.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto found = kept.filesOf("E1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pcl, paths->pcl);
    EXPECT_EQ(TestHome::readFile(found->pcl), "PCL");
    EXPECT_TRUE(kept.holds(paths->pcl));
    EXPECT_TRUE(kept.any());
    kept.drop("E1");
    EXPECT_FALSE(fs::exists(root / "E1"));
    EXPECT_FALSE(kept.filesOf("E1"));
}

TEST_F(KeptJobFilesTest, CraftedIdsAndPathsReachNothingOutside)
{
    ASSERT_TRUE(kept.keep("E1", (home / "spool.pcl").string(), ""));
    const std::string ids[] = {"..", ".", "../outside", "E1/..", "a/b", "", std::string(65, 'a'), "E\n1", "E 1", "/etc"};
    for (const std::string& id : ids) {
        EXPECT_FALSE(kept.filesOf(id)) << id;
        EXPECT_FALSE(kept.keep(id, (home / "spool.pcl").string(), "")) << id;
        kept.drop(id);
    }
    EXPECT_TRUE(outsideIntact());
    EXPECT_TRUE(kept.filesOf("E1"));
    // A path that only begins with kept-jobs is not in it.
    for (const std::string rel : {"/../outside/job.pcl", "/E1/../../outside/job.pcl", "/../kept-jobs2/x", "/E1/.."})
        EXPECT_FALSE(kept.holds(root.string() + rel)) << rel;
}

// A link where a folder or a file should be is not followed: not to read, not to delete.
TEST_F(KeptJobFilesTest, LinksAreNeverFollowed)
{
    fs::create_directories(root);
    fs::create_directory_symlink(outside, root / "L1");  // the entry's folder
    fs::create_directories(root / "L2");
    fs::create_symlink(outside / "job.pcl", root / "L2/job.pcl");  // its job file
    for (const char* id : {"L1", "L2"}) {
        EXPECT_FALSE(kept.filesOf(id)) << id;
        kept.drop(id);
        EXPECT_TRUE(outsideIntact()) << id;
    }

    // kept-jobs itself a link: nothing is kept, found or deleted through it.
    fs::remove_all(root);
    fs::create_directories(outside / "E1");
    TestHome::writeFile(outside / "E1/job.pcl", "not ours");
    fs::create_directory_symlink(outside, root);
    EXPECT_FALSE(kept.filesOf("E1"));
    EXPECT_FALSE(kept.keep("E2", (home / "spool.pcl").string(), ""));
    kept.drop("E1");
    EXPECT_EQ(TestHome::readFile(outside / "E1/job.pcl"), "not ours");
    EXPECT_FALSE(fs::exists(outside / "E2"));
}

// Folders no journal entry names (a full disk's half-kept file, a journal set aside, a kill
// between keeping and writing) go at the start; a named one stays, and nothing goes while the
// journal's lock is held elsewhere.
TEST_F(KeptJobFilesTest, FoldersNoEntryNamesGoAtTheStartUnlessTheJournalCannotBeRead)
{
    const std::string journalPath = (home / "data/money-journal.json").string();
    MoneyJournal journal(journalPath, 100);
    MoneyJournal::Entry named;
    named.id = "NAMED";
    named.program = MoneyJournal::kVrkMonitor;
    named.user = "10086";
    named.state = MoneyJournal::State::Unknown;
    ASSERT_TRUE(journal.put(named));
    ASSERT_TRUE(kept.keep("NAMED", (home / "spool.pcl").string(), ""));
    ASSERT_TRUE(kept.keep("ORPHAN", (home / "spool.pcl").string(), ""));
    fs::create_directories(root / "HALF");
    TestHome::writeFile(root / "HALF/job.pcl.part", "PC");

    const int fd = ::open((journalPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    kept.dropUnnamed(journal);
    EXPECT_TRUE(fs::exists(root / "ORPHAN"));
    EXPECT_TRUE(fs::exists(root / "HALF"));
    ::close(fd);

    kept.dropUnnamed(journal);
    EXPECT_TRUE(kept.filesOf("NAMED"));
    EXPECT_FALSE(fs::exists(root / "ORPHAN"));
    EXPECT_FALSE(fs::exists(root / "HALF"));
    EXPECT_EQ(journal.get("NAMED")->state, MoneyJournal::State::Unknown) << "unchanged";
    EXPECT_TRUE(outsideIntact());
}

// Whatever lies in kept-jobs under a name no entry has goes at the start, whatever the name:
// otherwise every start asks for a login over it. A link goes as a link; one info line says what
// went, and no error is logged for it.
TEST_F(KeptJobFilesTest, EverythingNoEntryNamesGoesWhateverItsName)
{
    const std::string journalPath = (home / "data/money-journal.json").string();
    MoneyJournal journal(journalPath, 100);
    for (const char* id : {"NAMED", "LINKED", "a.b"}) {
        MoneyJournal::Entry named;
        named.id = id;
        named.program = MoneyJournal::kVrkMonitor;
        named.user = "10086";
        named.state = MoneyJournal::State::Unknown;
        ASSERT_TRUE(journal.put(named)) << id;
    }
    ASSERT_TRUE(kept.keep("NAMED", (home / "spool.pcl").string(), ""));
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const auto folder = [&](const fs::path& at) {
        fs::create_directories(at);
        TestHome::writeFile(at / "job.pcl", "PCL");
    };
    const Case cases[] = {
        {"a dot inside, named by an entry", "a.b", folder},
        {"two dots first", "..x", folder},
        {"a blank first", " sp", folder},
        {"not ASCII", "名字", folder},
        {"200 characters", std::string(200, 'n'), folder},
        {"a line break", "x\ny", folder},
        {"a plain name no entry has", "ORPHAN", folder},
        {"a file", "FILE", [](const fs::path& at) { TestHome::writeFile(at, "x"); }},
        {"a link to a folder outside", "OUT", [&](const fs::path& at) { fs::create_directory_symlink(outside, at); }},
        {"a link named by an entry", "LINKED", [&](const fs::path& at) { fs::create_directory_symlink(outside, at); }},
        {"a link to a file outside", "OUTFILE", [&](const fs::path& at) { fs::create_symlink(outside / "job.pcl", at); }},
    };
    for (const Case& c : cases) c.make(root / c.name);

    LoggedLines logged;
    kept.dropUnnamed(journal);
    for (const Case& c : cases) EXPECT_FALSE(fs::exists(fs::symlink_status(root / c.name))) << c.what;
    EXPECT_TRUE(kept.filesOf("NAMED"));
    EXPECT_TRUE(outsideIntact());
    EXPECT_EQ(logged.countAt("[ERROR]"), 0u);
    EXPECT_EQ(logged.countAt("[WARNING]"), 0u);
    ASSERT_EQ(logged.countAt("[INFO]"), 1u);
    // How many, and the first few names in order.
    const std::string line = logged.last("kept job files");
    EXPECT_NE(line.find("(11): \" sp\", \"..x\", \"FILE\""), std::string::npos) << line;
    EXPECT_NE(line.find("and 3 more"), std::string::npos) << line;

    // Each name cut short and escaped. With the named one settled too, nothing is left to ask a
    // login for.
    folder(root / std::string(200, 'n'));
    folder(root / "x\ny\x1b[31m");
    ASSERT_TRUE(journal.remove("NAMED"));
    kept.dropUnnamed(journal);
    EXPECT_FALSE(kept.any());
    EXPECT_TRUE(fs::is_directory(root));
    const std::string escaped = logged.last("kept job files");
    EXPECT_NE(escaped.find("(3)"), std::string::npos) << escaped;
    EXPECT_NE(escaped.find("nnnn"), std::string::npos) << escaped;
    EXPECT_EQ(escaped.find(std::string(200, 'n')), std::string::npos) << escaped;
    EXPECT_EQ(escaped.find_first_of("\n\x1b"), std::string::npos) << escaped;
}

}  // namespace
