#include "jobs/JobCatch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "FakeSpoolQueue.h"
#include "JobTestSupport.h"
#include "PclXlJobSummary.h"
#include "TestHome.h"
#include "httpapi.h"
#include "platform/spool/PrinterConfig.h"
#include "platform/spool/SafeFile.h"

namespace spool = platform::spool;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "0123456789abcdefghij";

struct JobCatchTest : ::testing::Test {
    TestHome home;
    std::shared_ptr<FakeSpoolQueue> queue = std::make_shared<FakeSpoolQueue>();
    ScriptedGateway ui;
    ProduceData produce{[] { return kKey; }};
    bool producePrint = false;
    RecordingQueue run, convert;
    std::string portFile = (home / "Documents/QvrPort").string();
    std::string jobDir = (home / "runtime/vrk_monitor").string();
    std::unique_ptr<JobCatch> catcher;
    std::chrono::milliseconds spoolPoll{10};  // the look at a job still spooling when no change came

    void SetUp() override
    {
        JobCatchConfig config;
        config.portFilePath = portFile;
        config.jobDir = jobDir;
        config.producePrint = [this] { return producePrint; };
        config.openWait = [](const std::string&) {};
        config.closeWait = [] {};
        config.spoolPoll = spoolPoll;
        catcher = std::make_unique<JobCatch>(queue, ui, config, produce);
        catcher->addNext(&run);
        catcher->addNext(&convert);
        run.start();
        convert.start();
        ASSERT_TRUE(catcher->start());
    }
    void TearDown() override { catcher->stopAndWait(); }

    static spool::SpoolJob spooled(uint32_t id, int copies = 1, uint32_t status = spool::kStatusPrinted)
    {
        spool::SpoolJob job;
        job.id = id;
        job.printerName = spool::kVirtualPrinterName;
        job.status = status;
        job.devMode.copies = copies;
        return job;
    }
    // Writes the port file as the printer's port does (a new file each time) and ties the job to it.
    spool::SpoolJob written(spool::SpoolJob job, const std::string& bytes)
    {
        EXPECT_TRUE(spool::writeFileAtomic(portFile, bytes));
        job.portFile = spool::stampOf(portFile);
        return job;
    }
    // Writes the port file and announces the job; waits until the catcher is done with it.
    void print(const spool::SpoolJob& job, const std::string& bytes)
    {
        queue->addJob(written(job, bytes));
        queue->waitIdle();
    }
    PrintJobPtr caught(size_t index)
    {
        EXPECT_TRUE(run.waitFor(index + 1));
        return run.records().at(index);
    }
};

struct JobCatchSlowPollTest : JobCatchTest {
    JobCatchSlowPollTest() { spoolPoll = std::chrono::hours(1); }
};

TEST_F(JobCatchTest, TakesThePortFileMeasuresAndHandsTheSameRecordToBothQueues)
{
    PxlJob pxl;
    pxl.sessions = 2;
    pxl.pagesPerSession = 3;
    pxl.customSize = true;
    pxl.color = true;
    pxl.pjl.push_back("@PJL SET QTY=4\n");
    TestHome::writeFile(portFile + ".pdf", "%PDF-1.4 companion");
    print(spooled(7), pxl.bytes());

    PrintJobPtr job = caught(0);
    ASSERT_TRUE(convert.waitFor(1));
    EXPECT_EQ(convert.records()[0], job);
    std::string jobFile = jobDir + "/QvrPort.7";
    EXPECT_EQ(job->nJobId, 7);
    EXPECT_EQ(job->strPclPath, jobFile);
    EXPECT_EQ(job->strPdfPath, jobFile + ".pdf");
    EXPECT_EQ(TestHome::readFile(jobFile), pxl.bytes());
    EXPECT_EQ(TestHome::readFile(spool::companionPdfOfJob(jobFile)), "%PDF-1.4 companion");
    EXPECT_FALSE(fs::exists(portFile));
    EXPECT_FALSE(fs::exists(portFile + ".pdf"));
    EXPECT_EQ(job->nPageNums, 3);
    EXPECT_EQ(job->nPaperSize, 2);
    EXPECT_TRUE(job->isColor);
    EXPECT_EQ(job->nCopies, 4);
    EXPECT_EQ(job->nBillingPages, 24);
    EXPECT_EQ(wideToUtf8(job->strDocumentName), "doc.pdf");
    EXPECT_EQ(wideToUtf8(job->strPrinterName), spool::kVirtualPrinterName);
    EXPECT_EQ(queue->paused, std::vector<uint32_t>{7});
    EXPECT_EQ(queue->deleted, std::vector<uint32_t>{7});
    EXPECT_EQ(catcher->lastHandledId(), 7u);
    EXPECT_EQ(fs::status(jobDir).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(JobCatchTest, IdsNotAboveTheLastAndSetsThatAreNotPrintingAreIgnored)
{
    print(spooled(5), PxlJob().bytes());
    ASSERT_TRUE(run.waitFor(1));
    queue->addJob(written(spooled(4), PxlJob().bytes()));  // an id below the last handled one
    queue->waitIdle();
    queue->addJob(written(spooled(9), PxlJob().bytes()), spool::kChangeSetJob);  // set, not printing
    queue->waitIdle();
    EXPECT_EQ(run.records().size(), 1u);
    EXPECT_TRUE(fs::exists(portFile));

    queue->setStatus(9, spool::kStatusPrinting);
    int listed = queue->listCalls();
    queue->announce(spool::kChangeSetJob);  // now it prints: caught, once written out
    while (queue->listCalls() < listed + 3) MThread::msleep(1);  // polling while it prints
    // No change announced: the next look finds it.
    queue->setStatus(9, spool::kStatusPrinted);
    EXPECT_EQ(caught(1)->nJobId, 9);
}

// A job still spooling is caught as soon as its change comes, not at the next look: with a look
// once an hour, only the change can bring it in before the test gives up.
TEST_F(JobCatchSlowPollTest, AJobStillSpoolingIsCaughtWhenItsChangeComes)
{
    queue->addJob(written(spooled(9, 1, spool::kStatusSpooling), PxlJob().bytes()));
    while (queue->listCalls() < 2) MThread::msleep(1);  // found, and looked at while it spools
    queue->setStatus(9, spool::kStatusPrinted);
    queue->announce(spool::kChangeSetJob);
    EXPECT_EQ(caught(0)->nJobId, 9);
}

TEST_F(JobCatchTest, AJobSpooledWithoutANotificationOfItsOwnIsCaughtWithTheNext)
{
    queue->addJob(written(spooled(3), PxlJob().bytes()), 0);
    queue->announce(spool::kChangeAddJob);
    queue->waitIdle();
    EXPECT_EQ(caught(0)->nJobId, 3);
}

// With a look once an hour, the job after them is caught in time only when nothing waits for them.
TEST_F(JobCatchSlowPollTest, TicketsWhoseWriterIsGoneAreDroppedAndNeverLendTheirSettings)
{
    // Left by a printing command that was killed: written out with 3 copies, its port file since
    // replaced by the next job's.
    spool::SpoolJob orphan = written(spooled(5, 3), PxlJob().bytes());
    queue->addJob(orphan, 0);
    queue->setWriterGone(5);
    // One that died while it was still writing.
    queue->addJob(spooled(6, 2, spool::kStatusSpooling), 0);
    queue->setWriterGone(6);
    print(spooled(7, 1), PxlJob().bytes());

    PrintJobPtr job = caught(0);
    EXPECT_EQ(job->nJobId, 7);
    EXPECT_EQ(job->nCopies, 1);
    EXPECT_EQ(queue->deleted, (std::vector<uint32_t>{5, 6, 7}));
    EXPECT_EQ(queue->paused, std::vector<uint32_t>{7});
    EXPECT_TRUE(ui.messages().empty());
}

// No change comes when a writer dies: the look at a spooling job finds it.
TEST_F(JobCatchTest, AWriterThatDiesWhileItsJobSpoolsEndsTheWaitForIt)
{
    queue->addJob(spooled(8, 1, spool::kStatusSpooling));
    while (queue->listCalls() < 4) MThread::msleep(1);  // looking at it while it spools
    queue->setWriterGone(8);
    queue->waitIdle();
    EXPECT_EQ(queue->deleted, std::vector<uint32_t>{8});
    EXPECT_TRUE(run.records().empty());
}

TEST_F(JobCatchTest, APortFileThatIsNotTheJobsOwnIsNeverTaken)
{
    spool::SpoolJob job = written(spooled(4, 3), PxlJob().bytes());
    TestHome::writeFile(portFile + ".new", PxlJob().bytes());
    fs::rename(portFile + ".new", portFile);  // another job's file now stands there
    queue->addJob(job);
    queue->waitIdle();
    EXPECT_TRUE(run.records().empty());
    EXPECT_TRUE(fs::exists(portFile));
    ASSERT_EQ(ui.messages().size(), 1u);
    EXPECT_EQ(ui.messages()[0].text, JobCatch::kMeasureFailedText);

    queue->addJob(spooled(5));  // a ticket tied to no file at all
    queue->waitIdle();
    EXPECT_TRUE(run.records().empty());
    EXPECT_EQ(queue->deleted, (std::vector<uint32_t>{4, 5}));
}

TEST_F(JobCatchTest, AJobWaitingAtStartIsCaught)
{
    catcher->stopAndWait();
    queue->addJob(written(spooled(12), PxlJob().bytes()), 0);
    ASSERT_TRUE(catcher->start());  // the queue stays stopped: only the pass at start runs
    EXPECT_EQ(caught(0)->nJobId, 12);
}

TEST_F(JobCatchTest, MeasurementFailureIsToldWithoutHoldingTheCatcher)
{
    ui.holdBoxes = true;  // nobody clicks the box away
    // A stream cut in the middle of a value cannot be measured.
    print(spooled(2), std::string("\x1b%-12345X@PJL ENTER LANGUAGE=PCLXL\n) HP-PCL XL;2;0;\n\xd1\x58"));
    print(spooled(3), PxlJob().bytes());
    EXPECT_EQ(caught(0)->nJobId, 3);

    auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, JobCatch::kMeasureFailedText);
    EXPECT_EQ(messages[0].icon, MsgIcon::Error);
    EXPECT_FALSE(messages[0].waited);
    EXPECT_TRUE(fs::exists(jobDir + "/QvrPort.2"));
    ui.close();
}

TEST_F(JobCatchTest, PartnerOrderMakesAProductionJobOnlyWithProducePrint)
{
    Json::Value order;
    for (auto [k, v] : {std::pair{"orderid", "P-9"}, {"file", "doc.pdf"}, {"color", "0"}, {"copies", "1"},
                        {"size", "A4"}, {"range", "1-1"}, {"duplex", "0"}})
        order[k] = v;
    order["sign"] = md5HexOf("doc.pdf01A41-10", kKey);
    ASSERT_TRUE(produce.registerOrder(order));

    print(spooled(1), PxlJob().bytes());
    EXPECT_FALSE(caught(0)->isProduce);
    producePrint = true;
    print(spooled(2), PxlJob().bytes());
    EXPECT_TRUE(caught(1)->isProduce);
    EXPECT_EQ(caught(1)->strOrderId, "P-9");
}

TEST_F(JobCatchTest, StopEndsTheWaitForAChange) { catcher->stopAndWait(); }

TEST(JobCatchMeasure, CopiesComeFromTheDeviceSettingsUnlessTheyAreOne)
{
    struct Case {
        int devCopies;
        std::vector<std::string> pjl;
        int copies;
    } cases[] = {
        {3, {"PJL SET QTY=4\n"}, 3},
        {1, {"PJL SET QTY=4\n"}, 4},
        {1, {"PJL SET QTY=0\n"}, 1},
        {1, {"PJL SET COPIES=2\n"}, 2},
        {1, {"PJL SET COPIES=2\n", "PJL SET QTY=5\n"}, 2},  // the first such line decides
        {1, {"PJL SET QTY=99999999999\n"}, JobCatch::kMaxCopies},
        {1, {"PJL SET QTY=7\r\n"}, 7},
        {1, {"PJL SET QTY=x\n"}, 1},
        // A name is no command, whatever it holds.
        {1, {"PJL JOB NAME=\"SET QTY=50\"\n", "PJL SET QTY=2\n"}, 2},
        {1, {"PJL XJAFILENAME=\"SET COPIES=50\"\n"}, 1},
    };
    for (const Case& c : cases) {
        _tagPrintJobInfo job;
        job.nCopies = c.devCopies;
        PclXlJobSummary summary;
        summary.pjlLines = c.pjl;
        JobCatch::applySummary(job, summary);
        EXPECT_EQ(job.nCopies, c.copies) << c.pjl[0];
    }
}

TEST(JobCatchMeasure, NamePagesPaperAndBilling)
{
    struct Case {
        std::optional<std::string> line;
        int sessions, pages;
        bool custom, a3;
        std::string name;
        int pageNums, paper, billing;
    } cases[] = {
        {"PJL XJAFILENAME=\"报告.pdf\"\n", 2, 6, false, false, "报告.pdf", 3, 1, 3},
        {"PJL XJAFILENAME=noquotes\n", 1, 4, true, false, "PJL XJAFILENAME=noquotes\n", 4, 2, 8},
        {std::nullopt, 0, 5, false, true, "", 1, 2, 2},
        {"PJL XJAFILENAME=\"one quote\n", 1, 1, false, false, "PJL XJAFILENAME=\"one quote\n", 1, 1, 1},
    };
    for (const Case& c : cases) {
        _tagPrintJobInfo job;
        job.nPageNums = 1;
        PclXlJobSummary summary;
        summary.documentLine = c.line;
        summary.beginSessionCount = c.sessions;
        summary.beginPageCount = c.pages;
        summary.customSize = c.custom;
        summary.a3Paper = c.a3;
        JobCatch::applySummary(job, summary);
        EXPECT_EQ(wideToUtf8(job.strDocumentName), c.name);
        EXPECT_EQ(job.nPageNums, c.pageNums) << c.name;
        EXPECT_EQ(job.nPaperSize, c.paper) << c.name;
        EXPECT_EQ(job.nBillingPages, c.billing) << c.name;
    }
}

TEST(JobCatchMeasure, BillingPagesNeverOverflow)
{
    _tagPrintJobInfo job;
    job.nCopies = JobCatch::kMaxCopies;
    PclXlJobSummary summary;
    summary.beginSessionCount = 1;
    summary.beginPageCount = INT32_MAX;
    summary.customSize = 1;
    JobCatch::applySummary(job, summary);
    EXPECT_EQ(job.nBillingPages, INT32_MAX);
}

}  // namespace
