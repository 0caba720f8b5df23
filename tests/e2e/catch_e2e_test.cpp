// A PDF printed with the real qvr-print travels through the real spool folder into the catcher,
// the charge step (scripted windows), the conversion with the real qvr-pcl2pdf and the clean-up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "../vrkmonitor/jobs/JobTestSupport.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "jobs/JobCatch.h"
#include "jobs/JobClear.h"
#include "jobs/JobConvert.h"
#include "jobs/JobRun.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/spool/FolderPrintQueue.h"
#include "platform/spool/SpoolFolder.h"

namespace fs = std::filesystem;
namespace spool = platform::spool;

namespace {

TEST(CatchEndToEnd, PrintedPdfIsCaughtMeasuredChargedConvertedAndCleared)
{
    // The programs qvr-print and qvr-pcl2pdf are taken from this folder, so the test cannot run
    // without it.
    const char* bin = ::getenv("VRK_BIN_DIR");
    ASSERT_TRUE(bin) << "VRK_BIN_DIR not set";
    TestHome home;
    std::string pdf = makeTextPdf(home.path(), "doc", 2);
    // An empty path means the two-page test PDF could not be made.
    ASSERT_FALSE(pdf.empty()) << "Ghostscript is needed";
    std::string jobDir = platform::jobDir();
    // The job folder starts empty so that the final is_empty check reflects only this job.
    ASSERT_TRUE(platform::recreateEmptyPrivateDir(jobDir));

    ScriptedGateway ui;
    ProduceData produce{[] { return std::string("0123456789abcdefghij"); }};
    PrintJobPtr seen;
    ChargeWindows windows;
    windows.login = [] { return std::optional<UserInfo>(UserInfo{"t", "u", u"user"}); };
    // The job window keeps the job and returns without paying, so the job is expected to end
    // cancelled.
    windows.jobWindow = [&](const UserInfo&, const PrintJobPtr& job) { seen = job; };  // closed unpaid

    FakeTime time;
    JobManager manager(std::string(bin) + "/qvr-pcl2pdf");
    JobConvert convert(manager);
    JobClear clear(time.clock());
    RecordingQueue send;
    JobRun run(ui, windows, produce);
    run.m_next = &send;
    send.m_next = &clear;
    std::shared_ptr<spool::PrintQueue> queue =
        spool::FolderPrintQueue::open(spool::SpoolFolder::defaultRoot(), spool::kVirtualPrinterName);
    ASSERT_TRUE(queue);
    JobCatchConfig config;
    config.portFilePath = platform::portFilePath();
    config.jobDir = jobDir;
    config.producePrint = [] { return false; };
    JobCatch catcher(queue, ui, config, produce);
    // The catcher hands each job to both run and convert, so charging and conversion proceed side
    // by side.
    catcher.addNext(&run);
    catcher.addNext(&convert);
    // All five threads are started before printing, so the catcher is running when the spool job
    // arrives.
    for (MThread* t : std::initializer_list<MThread*>{&run, &send, &clear, &convert, &catcher}) ASSERT_TRUE(t->start());

    // Two copies on A3 with a non-ASCII title, so the name, copies and paper size can be checked
    // on the caught job.
    auto printed = platform::runProcessCapture(std::string(bin) + "/qvr-print",
                                               {"--copies", "2", "--paper", "A3", "--title", "e2e 报告", pdf},
                                               120000, 4096);
    EXPECT_TRUE(printed.exited && printed.exitCode == 0) << printed.output;

    // Polls every 20 ms for at most 6000 rounds (about 120 s). It stops once the job was seen, no
    // other holder keeps it (use_count 1 means only seen does), and the job folder is empty.
    for (int i = 0; i < 6000 && !(seen && seen.use_count() == 1 && fs::is_empty(jobDir)); ++i) MThread::msleep(20);
    ASSERT_TRUE(seen) << "the job never reached the job window";
    EXPECT_EQ(seen->strPclPath, jobDir + "/QvrPort." + std::to_string(seen->nJobId));
    EXPECT_EQ(seen->nPageNums, 2);
    EXPECT_EQ(seen->nCopies, 2);
    EXPECT_EQ(seen->nPaperSize, 2);
    EXPECT_EQ(seen->nBillingPages, 8);
    EXPECT_EQ(wideToUtf8(seen->strDocumentName), "e2e 报告");
    // Closing the job window unpaid leaves the job cancelled, yet it is still converted and
    // cleared.
    EXPECT_EQ(seen->nStatus, kJobCancelled);
    EXPECT_TRUE(seen->isConverted);
    EXPECT_TRUE(seen->hasPdf);  // the printed PDF came with the job
    EXPECT_TRUE(fs::is_empty(jobDir));
    EXPECT_FALSE(fs::exists(platform::portFilePath()));
    EXPECT_TRUE(queue->listJobs(100).empty());

    // The catcher stops first so no new job reaches the steps stopped after it.
    catcher.stopAndWait();
    for (MThread* t : std::initializer_list<MThread*>{&run, &send, &clear, &convert}) t->stopAndWait();
}

}  // namespace
