/*
 * Tests a spool of print jobs kept as one JSON ticket per job in a private folder under the
 * runtime folder, read back for one printer by FolderPrintQueue. Further tests cover the SafeFile
 * helpers that copy, write and read files without following links. SpoolFolder hands out ascending
 * ids, names each ticket job-<id>.json, and skips damaged, misnamed or linked tickets. The queue
 * lists only its printer's jobs and reports each add, status change and delete as a change.
 * stopWaiting ends the current and every later wait. Each fixture test opens the default root
 * inside a fresh TestHome.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "TestHome.h"
#include "platform/spool/FolderPrintQueue.h"
#include "platform/spool/SafeFile.h"
#include "platform/spool/SpoolFolder.h"

using namespace platform::spool;
using namespace std::chrono_literals;

namespace {

SpoolJob ticket(const std::string& printer = kVirtualPrinterName)
{
    SpoolJob job;
    job.printerName = printer;
    // A name with non-ASCII text and parentheses, to show that it round-trips unchanged.
    job.document = "报告(1).pdf";
    job.status = kStatusSpooling;
    // In order: copies, duplex, paper size, colour and collate, as the checks after readJob show.
    job.devMode = {3, kDuplexHorizontal, kPaperA3, kColorColor, 1};
    return job;
}

// home is declared before folder, so the test home already exists when the default root is
// resolved under it.
struct SpoolTest : ::testing::Test {
    TestHome home;
    SpoolFolder folder{SpoolFolder::defaultRoot()};
    void SetUp() override { ASSERT_TRUE(folder.open()); }
};

TEST_F(SpoolTest, FolderIsPrivateAndUnderTheRuntimeFolder)
{
    EXPECT_EQ(folder.root(), (home / "runtime/vrk_spool").string());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.root().c_str(), &st), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SpoolTest, TicketsRoundTripWithAscendingIds)
{
    uint32_t first = folder.addJob(ticket());
    uint32_t second = folder.addJob(ticket("Other"));
    ASSERT_EQ(first, 1u);
    ASSERT_EQ(second, 2u);

    auto job = folder.readJob(first);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->printerName, kVirtualPrinterName);
    EXPECT_EQ(job->document, "报告(1).pdf");
    EXPECT_EQ(job->status, kStatusSpooling);
    EXPECT_EQ(job->devMode.copies, 3);
    EXPECT_EQ(job->devMode.duplex, kDuplexHorizontal);
    EXPECT_EQ(job->devMode.paperSize, kPaperA3);
    EXPECT_EQ(job->devMode.color, kColorColor);
    EXPECT_EQ(job->devMode.collate, 1);

    ASSERT_EQ(folder.listJobs(kVirtualPrinterName, 100).size(), 1u);
    // An empty printer name lists every printer's jobs. With a limit of 1, the job returned is the
    // one with the lowest id.
    ASSERT_EQ(folder.listJobs({}, 100).size(), 2u);
    EXPECT_EQ(folder.listJobs({}, 1).front().id, first);
}

TEST(SpoolTicketText, NamesThatAreNotUtf8ReadBackAsWritten)
{
    SpoolJob job = ticket();
    job.document = std::string("bad\x85name\xff", 9);
    auto once = SpoolFolder::parseTicket(SpoolFolder::ticketText(job));
    ASSERT_TRUE(once);
    // The invalid bytes do not survive as written. Each comes back as the three-byte sequence
    // shown, and a second round trip leaves the text unchanged.
    EXPECT_EQ(once->document, "bad\xef\xbf\xbdname\xef\xbf\xbd");
    auto twice = SpoolFolder::parseTicket(SpoolFolder::ticketText(*once));
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->document, once->document);
}

TEST_F(SpoolTest, StatusChangesAndDeletion)
{
    uint32_t id = folder.addJob(ticket());
    ASSERT_TRUE(folder.setStatus(id, kStatusPrinted));
    // setStatus replaces the status bits, and addStatus ORs one in.
    ASSERT_TRUE(folder.addStatus(id, kStatusPaused));
    EXPECT_EQ(folder.readJob(id)->status, kStatusPrinted | kStatusPaused);
    EXPECT_TRUE(folder.deleteJob(id));
    EXPECT_FALSE(folder.readJob(id));
    // Once the job is gone, deleting it again or setting its status both report failure.
    EXPECT_FALSE(folder.deleteJob(id));
    EXPECT_FALSE(folder.setStatus(id, 0));
}

TEST_F(SpoolTest, IdsKeepGrowingAfterDeletionAndACorruptCounter)
{
    uint32_t a = folder.addJob(ticket());
    folder.deleteJob(a);
    uint32_t b = folder.addJob(ticket());
    EXPECT_GT(b, a);
    TestHome::writeFile(folder.root() + "/next_id", "garbage");
    // Neither deleting a job nor a counter file full of garbage may let an id be handed out again.
    EXPECT_GT(folder.addJob(ticket()), b);
}

TEST_F(SpoolTest, DamagedMisnamedAndLinkedTicketsAreSkipped)
{
    uint32_t good = folder.addJob(ticket());
    TestHome::writeFile(folder.root() + "/job-40.json", "{not json");
    // Ticket 41's JSON says id 7: a name and contents that disagree are skipped.
    TestHome::writeFile(folder.root() + "/job-41.json", R"({"id":7,"status":0,"printer":"x","copies":1,"duplex":1,
        "paper_size":9,"color":1,"collate":0})");
    std::filesystem::create_symlink(folder.ticketPath(good), folder.root() + "/job-42.json");
    // Nested deeper than any reader holds: refused, never thrown.
    TestHome::writeFile(folder.root() + "/job-43.json", std::string(1024, '['));
    TestHome::writeFile(folder.root() + "/job-44.json", R"({"id":44,"document":)" + std::string(5000, '{'));
    auto jobs = folder.listJobs({}, 100);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, good);
    auto queue = FolderPrintQueue::open(folder.root(), kVirtualPrinterName);
    ASSERT_TRUE(queue);
    EXPECT_EQ(queue->listJobs(100).size(), 1u);
}

TEST_F(SpoolTest, TicketsNameTheirWriterAndThePortFileTheyWereWrittenInto)
{
    uint32_t id = folder.addJob(ticket());
    auto queue = FolderPrintQueue::open(folder.root(), kVirtualPrinterName);
    auto listed = queue->listJobs(100);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].writer.pid, ::getpid());
    EXPECT_FALSE(listed[0].writerGone);
    // A fresh ticket names this process as its writer and has no port file yet.
    EXPECT_FALSE(listed[0].portFile);

    std::string port = (home / "port").string();
    TestHome::writeFile(port, "job bytes");
    auto stamp = stampOf(port);
    ASSERT_TRUE(stamp);
    // markWrittenOut marks the job printed and records the stamp of the port file it was written
    // into.
    ASSERT_TRUE(folder.markWrittenOut(id, *stamp));
    auto job = folder.readJob(id);
    EXPECT_EQ(job->status, kStatusPrinted);
    EXPECT_TRUE(job->portFile == stamp);
    // Only that very file is taken for the job.
    std::string taken = (home / "taken").string();
    EXPECT_TRUE(copyFileAtomic(port, taken, 0600, stamp));
    ASSERT_TRUE(writeFileAtomic(port, "next job"));
    // With the stamp given, the copy only works while the file at that path is still the stamped
    // one. Once it has been rewritten, the copy is refused and the earlier result stays as it was.
    EXPECT_FALSE(copyFileAtomic(port, taken, 0600, stamp));
    EXPECT_EQ(TestHome::readFile(taken), "job bytes");

    // A writer that ended, and one whose id now belongs to another process.
    pid_t child = ::fork();
    // The child leaves at once through _exit, so none of the test process's cleanup runs in it.
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    SpoolJob gone = ticket();
    gone.writer = {static_cast<int>(child), 1};
    SpoolJob reused = ticket();
    reused.writer = SpoolWriter::self();
    reused.writer.startTime += 1;
    folder.addJob(gone);
    folder.addJob(reused);
    listed = queue->listJobs(100);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_FALSE(listed[0].writerGone);
    EXPECT_TRUE(listed[1].writerGone);
    // Both a writer whose process has ended and one whose recorded start time does not match are
    // reported as gone.
    EXPECT_TRUE(listed[2].writerGone);
}

TEST(SpoolTicketName, OnlyCanonicalNamesCarryAnId)
{
    struct Case {
        const char* name;
        uint32_t id;
    } cases[] = {{"job-1.json", 1},     {"job-4294967295.json", 4294967295u},
                 {"job-0.json", 0},     {"job-01.json", 0},
                 {"job-+1.json", 0},    {"job-4294967296.json", 0},
                 {".job-1.json.tmp-1-2", 0}, {"job-1.json.bak", 0},
                 {"job-.json", 0},      {"port.lock", 0}};
    // Only job-<id>.json with a plain decimal id between 1 and 4294967295, without a sign or
    // leading zero, yields an id. Every other name yields 0.
    for (const Case& c : cases) EXPECT_EQ(SpoolFolder::idOfTicketName(c.name), c.id) << c.name;
}

TEST_F(SpoolTest, RemovePrinterAndReset)
{
    folder.addJob(ticket("Printer A"));
    folder.addJob(ticket("Printer A"));
    uint32_t kept = folder.addJob(ticket());
    TestHome::writeFile(folder.root() + "/.job-9.json.tmp-1-abc", "half");
    // Returns how many tickets were removed. An empty printer name removes none.
    EXPECT_EQ(folder.removePrinter("Printer A"), 2);
    EXPECT_EQ(folder.removePrinter(""), 0);
    EXPECT_TRUE(folder.reset());
    // reset() also clears half-written temporary tickets, but keeps the jobs that remain.
    EXPECT_FALSE(std::filesystem::exists(folder.root() + "/.job-9.json.tmp-1-abc"));
    auto jobs = folder.listJobs({}, 100);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, kept);
}

TEST_F(SpoolTest, QueueReportsAddSetAndDeleteOfItsTickets)
{
    auto queue = FolderPrintQueue::open(folder.root(), kVirtualPrinterName);
    ASSERT_TRUE(queue);
    uint32_t id = folder.addJob(ticket());
    EXPECT_EQ(queue->waitForChange(), kChangeAddJob);
    folder.setStatus(id, kStatusPrinted);
    EXPECT_EQ(queue->waitForChange(), kChangeSetJob);
    ASSERT_TRUE(queue->pauseJob(id));
    EXPECT_EQ(queue->waitForChange(), kChangeSetJob);
    // pauseJob shows up as a status change and adds the paused bit to the printed status.
    EXPECT_EQ(queue->listJobs(100).at(0).status, kStatusPrinted | kStatusPaused);
    ASSERT_TRUE(queue->deleteJob(id));
    EXPECT_EQ(queue->waitForChange(), kChangeDeleteJob);
    EXPECT_TRUE(queue->listJobs(100).empty());
}

TEST_F(SpoolTest, ALimitedWaitEndsWithTheChangeOrWithItsLimit)
{
    auto queue = FolderPrintQueue::open(folder.root(), kVirtualPrinterName);
    ASSERT_TRUE(queue);
    // A limited wait with no change returns 0 once its time is up.
    EXPECT_EQ(queue->waitForChangeFor(20ms), 0u);
    uint32_t id = folder.addJob(ticket());
    EXPECT_EQ(queue->waitForChangeFor(1h), kChangeAddJob);
    folder.setStatus(id, kStatusPrinted);  // the ticket renamed into place again
    EXPECT_EQ(queue->waitForChangeFor(1h), kChangeSetJob);
    queue->stopWaiting();
    // After stopWaiting, even an hour-long wait returns 0 at once.
    EXPECT_EQ(queue->waitForChangeFor(1h), 0u);
}

TEST_F(SpoolTest, QueueListsOnlyItsPrinter)
{
    auto queue = FolderPrintQueue::open(folder.root(), kVirtualPrinterName);
    folder.addJob(ticket("Other"));
    uint32_t mine = folder.addJob(ticket());
    auto jobs = queue->listJobs(100);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, mine);
}

TEST_F(SpoolTest, StopWaitingWakesABlockedWaiterAndSticks)
{
    auto queue = FolderPrintQueue::open(folder.root(), kVirtualPrinterName);
    auto waiter = std::async(std::launch::async, [&] { return queue->waitForChange(); });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    queue->stopWaiting();
    // The 60 s bound keeps a waiter that never wakes from hanging the test.
    ASSERT_EQ(waiter.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 0u);
    folder.addJob(ticket());
    // The stop sticks: a job added afterwards still does not wake a new wait.
    EXPECT_EQ(queue->waitForChange(), 0u);
}

TEST_F(SpoolTest, OpenRefusesAFolderThatIsALink)
{
    std::string target = (home / "elsewhere").string();
    std::filesystem::create_directory(target);
    std::string link = (home / "runtime/linked_spool").string();
    std::filesystem::create_directory_symlink(target, link);
    // A spool folder reached through a link is refused, both by SpoolFolder and by
    // FolderPrintQueue.
    EXPECT_FALSE(SpoolFolder(link).open());
    EXPECT_FALSE(FolderPrintQueue::open(link, kVirtualPrinterName));
}

TEST_F(SpoolTest, SafeFileCopyRefusesLinksAndReplacesWhole)
{
    std::string src = (home / "src").string(), dst = (home / "dst").string(), link = (home / "lnk").string();
    TestHome::writeFile(src, "payload");
    TestHome::writeFile(dst, "older and longer content");
    // A shorter file copied over a longer one replaces it whole, with no old bytes left at the
    // end.
    ASSERT_TRUE(copyFileAtomic(src, dst));
    EXPECT_EQ(TestHome::readFile(dst), "payload");
    std::filesystem::create_symlink(src, link);
    EXPECT_FALSE(copyFileAtomic(link, dst));
    EXPECT_FALSE(readRegularFile(link, 100));
    // readRegularFile fails when the file is larger than the limit: 7 bytes pass a limit of 7 but
    // not 3.
    EXPECT_FALSE(readRegularFile(src, 3));
    EXPECT_EQ(readRegularFile(src, 7).value_or(""), "payload");
}

}  // namespace
