// A PDF printed with qvr-print to a device that only a mobile network reaches: caught, converted,
// paid from the self-service panel's logic, uploaded to the loopback object storage, converted
// and paginated by the service, and printed there once the payment is confirmed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../vrkmonitor/cloud/ShareTestEnv.h"
#include "../vrkmonitor/jobs/JobTestSupport.h"
#include "CaughtPipeline.h"
#include "FakeDocumentService.h"
#include "FakeOssStorage.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "cloud/CNetPrintRoute.h"
#include "jobs/JobCatch.h"
#include "jobs/JobClear.h"
#include "jobs/JobConvert.h"
#include "jobs/JobRun.h"
#include "jobs/JobSend.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/spool/FolderPrintQueue.h"
#include "platform/spool/SpoolFolder.h"
#include "ui/WaitController.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

std::string binDir() { return e2eBinDir(); }

// The route's waits at a hundred times the wall clock's pace.
WaitClock quickClock()
{
    return WaitClock{[] { return steady_clock::now(); }, [](milliseconds d) { std::this_thread::sleep_for(d / 100); }};
}

class NetPrintEndToEnd : public ShareTest {
protected:
    TestHome home;
    fakes::FakeOssStorage storage;
    fakes::FakeDocumentService docs{server, storage};
    WaitController waitWindow{[](WaitController&, std::uint64_t) {}};
};

TEST_F(NetPrintEndToEnd, PrintedPdfIsUploadedPaginatedAndPrintedByTheService)
{
    printing.onNetworkPrint([this](const std::string& id) { docs.markPrinted(id); });
    const std::string pdf = makeTextPdf(home.path(), "two", 2);
    ASSERT_FALSE(pdf.empty()) << "gs could not make the test PDF";
    auto queue = std::shared_ptr<platform::spool::PrintQueue>(platform::spool::FolderPrintQueue::open(
        platform::spool::SpoolFolder::defaultRoot(), platform::spool::kVirtualPrinterName));
    ASSERT_TRUE(queue);
    const std::string jobDir = platform::jobDir();
    ASSERT_TRUE(platform::recreateEmptyPrivateDir(jobDir));

    ScriptedGateway gateway;
    ChargeWindows windows;
    windows.login = [this] { return std::optional<UserInfo>(user); };
    std::atomic<int> windowsShown{0};
    // The job window: the panel pays for the job on the mobile-network device.
    windows.jobWindow = [&](const UserInfo& u, const PrintJobPtr& j) {
        ++windowsShown;
        CNetPrint::Options route;
        route.apiBase = server.baseUrl();
        route.oss.apiBase = server.baseUrl();
        route.oss.endpoint = storage.endpoint();
        route.clock = quickClock();
        route.wait = &waitWindow;
        auto d = deps(2);
        d.async = [](std::function<void()> work, std::function<void()> done) {
            work();
            done();
        };
        d.netPrint = [route] { return std::make_shared<CNetPrintRoute>(route); };
        controller = std::make_unique<ShareController>(std::move(d), u, j, view);
        controller->start();
        controller->selectAccount(accountAt(kCompanyB));
        controller->selectDevice(1);
        controller->print();
    };
    CaughtPipeline pipeline(queue, gateway, windows, jobDir);
    ASSERT_TRUE(pipeline.start());

    const auto printed =
        platform::runProcessCapture(binDir() + "/qvr-print", {"--title", "两页报告", pdf}, 120000, 8192);
    ASSERT_EQ(printed.exitCode, 0) << printed.output;

    const auto until = steady_clock::now() + seconds(90);
    auto printedThere = [&] {
        const auto list = docs.documents();
        return !list.empty() && list[0].printed;
    };
    while (!(printedThere() && fs::is_empty(jobDir)) && steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(50));
    pipeline.catcher.stopAndWait();
    pipeline.run.stopAndWait();

    EXPECT_EQ(windowsShown.load(), 1);
    const auto list = docs.documents();
    ASSERT_EQ(list.size(), 1u) << view.lastMessage();
    EXPECT_TRUE(list[0].printed) << view.lastMessage();
    EXPECT_EQ(list[0].pages, 2);
    EXPECT_EQ(list[0].userId, user.strUserId);
    EXPECT_EQ(list[0].assignParams.at("filepage"), "2");
    const auto objects = storage.objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].bytes, TestHome::readFile(pdf));  // the converter's PDF is the printed one

    const auto charges = printing.charges();
    ASSERT_EQ(charges.size(), 1u);
    EXPECT_EQ(charges[0].method, "balance");
    const auto confirm = server.requests(fakes::FakePrintingService::kConfirmPrint).back();
    EXPECT_EQ(confirm.param("print_type"), "2");
    EXPECT_EQ(confirm.param("document_id"), list[0].id);
    EXPECT_TRUE(view.messages.empty()) << view.lastMessage();
    EXPECT_TRUE(gateway.messages().empty());
}

}  // namespace
