// A PDF printed with qvr-print travels through catching, a scripted login and payment, the send
// step's print-box calls and rewrites, to the bytes a fake printer on loopback receives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../vrkmonitor/jobs/BoxTestConfig.h"
#include "../vrkmonitor/jobs/JobTestSupport.h"
#include "CaughtPipeline.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "jobs/JobCatch.h"
#include "jobs/JobClear.h"
#include "jobs/JobConvert.h"
#include "jobs/JobRun.h"
#include "jobs/JobSend.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/spool/FolderPrintQueue.h"
#include "platform/spool/SpoolFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// The PJL line that switches to PCL XL; the expected bytes carry the four device-login lines
// straight after each occurrence of it.
const std::string kEnter = "\n@PJL ENTER LANGUAGE=PCLXL\n";

std::string binDir() { return e2eBinDir(); }

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so when the replacement itself contains the
    // searched text, as it does below, the inserted copy is not matched again and the loop ends.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

bool folderEmpty(const std::string& dir)
{
    std::error_code ec;
    // A missing or unreadable folder counts as not empty instead of throwing, so the wait below
    // keeps waiting.
    return fs::is_empty(dir, ec) && !ec;
}

TEST(SendEndToEnd, PrintedPdfReachesTheFakePrinterRewrittenThroughTheBox)
{
    TestHome home;
    BoxAndPrinter net;
    ASSERT_TRUE(net.ok());
    auto& box = net.box;
    auto& printer = net.printer;
    Json::Value cfg = net.config();
    // Discovery is kept within the loopback range, where the job window below places the device.
    cfg["discovery_subnet"] = "127.0.0.0/24";
    ASSERT_TRUE(loadBoxConfig(home, cfg));
    // The page count 2 is what the first portControl call must later report as pages.
    const std::string pdf = makeTextPdf(home.path(), "two", 2);
    ASSERT_FALSE(pdf.empty()) << "gs could not make the test PDF";

    auto queue = std::shared_ptr<platform::spool::PrintQueue>(platform::spool::FolderPrintQueue::open(
        platform::spool::SpoolFolder::defaultRoot(), platform::spool::kVirtualPrinterName));
    ASSERT_TRUE(queue);
    const std::string jobDir = platform::jobDir();
    // The job folder starts empty, so an empty folder at the end shows that the clean-up step has
    // run.
    ASSERT_TRUE(platform::recreateEmptyPrivateDir(jobDir));

    ScriptedGateway gateway;
    std::string caught;  // the job file as caught, before the send step rewrites it
    ChargeWindows windows;
    // Login answers at once with a fixed user.
    windows.login = [] { return std::optional<UserInfo>(UserInfo{"token", "42", u"tester"}); };
    // The job window keeps the file as caught, fills in the device as if one had been chosen and
    // marks the job paid so the send step goes on.
    windows.jobWindow = [&](const UserInfo&, const PrintJobPtr& job) {
        caught = TestHome::readFile(job->strPclPath);
        PrinterInfo& device = job->oPrinterInfo;
        device.strIP = "127.0.0.1";
        device.strCode = "BOX1";
        device.strBrand = "KONICA MIN";
        device.strModel = "bizhub C554";
        device.strDeviceUser = "copier";
        device.strDevicePassword = "pin1234";
        job->nStatus = kJobPaid;
    };
    CaughtPipeline pipeline(queue, gateway, windows, jobDir);
    ASSERT_TRUE(pipeline.start());

    const auto printed =
        platform::runProcessCapture(binDir() + "/qvr-print", {"--title", "two pages", "-w", "60", pdf}, 120000, 8192);
    // A nonzero exit of the print command fails the test with its output.
    ASSERT_EQ(printed.exitCode, 0) << printed.output;

    // The job's road ends when the clean-up step has emptied the job folder.
    const auto until = steady_clock::now() + seconds(60);
    // The wait ends once the printer has had two connections and the job folder is empty, or after
    // 60 seconds; only the non-empty connections are compared below.
    while (!(printer.connectionCount() >= 2 && folderEmpty(jobDir)) && steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(50));
    // The catcher is stopped before the send step.
    pipeline.catcher.stopAndWait();
    pipeline.send.stopAndWait();

    ASSERT_FALSE(caught.empty());
    const std::string expected =
        replaceAll(caught, kEnter,
                   kEnter +
                       "@PJL SET KMCOETYPE = 2\n@PJL SET KMDRIVER=ON\n@PJL SET KMUSERNAME = \"copier\"\n"
                       "@PJL SET KMUSERKEY2 = \"pin1234\"\n");
    // Fails if the caught file had no enter-language line, in which case nothing would be
    // rewritten.
    ASSERT_NE(expected, caught);
    // Waits for every connection so far to close, so the payloads read next are complete.
    printer.waitClosed(printer.connectionCount());
    std::vector<std::string> payloads;
    for (auto& c : printer.connections())
        if (!c.empty()) payloads.push_back(c);
    // Exactly one connection carried data, and it is the caught file with the login lines added.
    EXPECT_EQ(payloads, std::vector<std::string>{expected});

    const auto order = box.order();
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order.front(), "printerinfo");
    EXPECT_EQ(order[1], "portControl open");
    EXPECT_EQ(order.back(), "portControl close");
    // Every call to the box carried a valid signature.
    for (const auto& call : box.calls()) EXPECT_TRUE(call.signOk) << call.path;
    EXPECT_EQ(box.calls("portControl").at(0).param("pages"), "2");
    EXPECT_TRUE(folderEmpty(jobDir));
    // The scripted gateway received no messages.
    EXPECT_TRUE(gateway.messages().empty());
}

}  // namespace
