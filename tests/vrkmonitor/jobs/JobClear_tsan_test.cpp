/*
 * Tests what happens to a job after it is caught. JobClear deletes a job's PCL and PDF files and
 * drops the record only once conversion is marked done, waiting on a fake clock. JobConvert runs a
 * shell script as the converter and records whether it left a real PDF, and JobManager sends each
 * id once. JobClearTest builds records with both files on disk, and JobConvertTest reuses them but
 * removes the PDF, so only the converter can make one.
 */
#include "jobs/JobClear.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "JobTestSupport.h"
#include "TestHome.h"
#include "jobs/JobConvert.h"
#include "platform/spool/PrinterConfig.h"

namespace fs = std::filesystem;

namespace {

struct JobClearTest : ::testing::Test {
    TestHome home;
    FakeTime time;

    // Each call rewrites the same two paths, so records made in one test share their files.
    PrintJobPtr job()
    {
        auto j = std::make_shared<_tagPrintJobInfo>();
        j->strPclPath = (home / "QvrPort.3").string();
        j->strPdfPath = j->strPclPath + ".pdf";
        TestHome::writeFile(j->strPclPath, "pcl");
        TestHome::writeFile(j->strPdfPath, "%PDF-1.4");
        return j;
    }
};

TEST_F(JobClearTest, WaitsInTenSecondStepsForTheConversionThenDeletesAndReleases)
{
    JobClear clear(time.clock());
    ASSERT_TRUE(clear.start());
    auto j = job();
    // The weak pointer shows when JobClear lets go of the record, since the test drops its own
    // reference right after pushing.
    std::weak_ptr<_tagPrintJobInfo> watch = j;
    clear.push(j);
    j.reset();
    while (time.nowMs < 30000) MThread::msleep(1);
    // The conversion still needs the files.
    EXPECT_TRUE(fs::exists(home / "QvrPort.3"));
    EXPECT_TRUE(fs::exists(home / "QvrPort.3.pdf"));
    EXPECT_FALSE(watch.expired());
    // Marking conversion done should end the wait; the clock must then stand on a multiple of
    // 10000 ms, which shows it waited only in ten-second steps.
    watch.lock()->isConverted = true;
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
    EXPECT_FALSE(fs::exists(home / "QvrPort.3"));
    EXPECT_FALSE(fs::exists(home / "QvrPort.3.pdf"));
    EXPECT_EQ(time.nowMs % 10000, 0);
}

TEST_F(JobClearTest, ProductionJobWaitsThreeSecondsAndStopEndsAnyWait)
{
    JobClear clear(time.clock());
    clear.start();
    auto j = job();
    j->isProduce = true;
    j->isConverted = true;
    clear.push(j);
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(j->strPdfPath); }));
    // A production job that is already converted is cleared after sleeping 3000 ms in all.
    EXPECT_EQ(time.sleptMs.load(), 3000);

    auto waiting = job();
    clear.push(waiting);
    while (time.nowMs < 20000) MThread::msleep(1);
    // This job is never converted, so only the stop can end its wait.
    clear.stopAndWait();  // returns although the job is never converted
}

struct JobConvertTest : JobClearTest {
    std::string converter = (home / "convert.sh").string();
    void writeConverter(const std::string& body)
    {
        TestHome::writeFile(converter, "#!/bin/sh\n" + body);
        fs::permissions(converter, fs::perms::owner_all);
    }
    PrintJobPtr convert(JobManager& manager)
    {
        auto j = job();
        fs::remove(j->strPdfPath);
        JobConvert step(manager);
        step.start();
        step.push(j);
        // The converted flag marks that the step has finished, whatever its outcome; the result of
        // waitUntil is not checked.
        waitUntil([&] { return j->isConverted.load(); });
        return j;
    }
};

TEST_F(JobConvertTest, RecordsWhetherTheConverterLeftAPdf)
{
    // The first script writes a PDF only when its third argument is silent, and the case expects a
    // PDF, so the converter must pass silent there. The other cases expect no PDF for output not
    // starting with %PDF, a nonzero exit, or no output.
    struct Case {
        const char* script;
        bool hasPdf;
    } cases[] = {
        {"[ \"$3\" = silent ] && printf '%%PDF-1.7' > \"$2\"\n", true},
        {"printf 'not a pdf' > \"$2\"\n", false},
        {"printf '%%PDF-1.7' > \"$2\"; exit 1\n", false},
        {"exit 0\n", false},
    };
    for (const Case& c : cases) {
        writeConverter(c.script);
        JobManager manager(converter);
        auto j = convert(manager);
        EXPECT_TRUE(j->isConverted) << c.script;
        EXPECT_EQ(j->hasPdf.load(), c.hasPdf) << c.script;
    }
    // A converter path that does not exist still marks the job converted, without a PDF.
    JobManager missing((home / "no-such-program").string());
    auto j = convert(missing);
    EXPECT_TRUE(j->isConverted);
    EXPECT_FALSE(j->hasPdf);
}

TEST_F(JobConvertTest, RealConverterTakesTheCompanionPdf)
{
    const char* bin = ::getenv("VRK_BIN_DIR");
    if (!bin) GTEST_SKIP() << "VRK_BIN_DIR not set";
    JobManager manager(std::string(bin) + "/qvr-pcl2pdf");
    auto j = job();
    fs::remove(j->strPdfPath);
    // The companion PDF beside the PCL file is expected to be moved into place as the job's PDF.
    TestHome::writeFile(platform::spool::companionPdfOfJob(j->strPclPath), "%PDF-1.4 printed");
    EXPECT_TRUE(manager.pcl2pdf(*j));
    EXPECT_EQ(TestHome::readFile(j->strPdfPath), "%PDF-1.4 printed");
    EXPECT_FALSE(fs::exists(platform::spool::companionPdfOfJob(j->strPclPath)));

    // Without a companion and without a configured converter there is no PDF.
    fs::remove(j->strPdfPath);
    EXPECT_FALSE(manager.pcl2pdf(*j));
    EXPECT_FALSE(j->hasPdf);
}

TEST(JobManagerSent, EachIdIsSentOnce)
{
    JobManager manager("unused");
    // markSent returns true only the first time for an id, and wasSent then reports that id.
    EXPECT_TRUE(manager.markSent(5));
    EXPECT_FALSE(manager.markSent(5));
    EXPECT_TRUE(manager.wasSent(5));
    EXPECT_FALSE(manager.wasSent(6));
}

}  // namespace
