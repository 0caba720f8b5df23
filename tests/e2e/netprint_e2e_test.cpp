// Printing across networks through the real job window: a file printed with qvr-print is caught,
// the user pays in the self-service panel for the printer that only a mobile network reaches, the
// job's PDF goes to the loopback object storage, and the service prints it once the payment is
// confirmed. The cross-network run belongs to its window: a logout or a closed wait window ends it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "../vrkmonitor/jobs/BoxTestConfig.h"
#include "../vrkmonitor/jobs/JobTestSupport.h"
#include "../vrkmonitor/ui/UiTestSupport.h"
#include "CaughtPipeline.h"
#include "FakeDocumentService.h"
#include "FakeLoginService.h"
#include "FakeOssStorage.h"
#include "FakeSelfService.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "core/CStatusData.h"
#include "core/WaitController.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/spool/FolderPrintQueue.h"
#include "platform/spool/SpoolFolder.h"
#include "shell/ModeWiring.h"
#include "shell/QtUiGateway.h"
#include "ui/CMainDialog.h"
#include "ui/CShareDialog.h"
#include "ui/CWaitDlg.h"
#include "ui/ImageButton.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr const char* kMobilePrinter = "SIM4G2";

bool folderEmpty(const std::string& dir)
{
    std::error_code ec;
    return fs::is_empty(dir, ec) && !ec;
}

// Picks the mobile-network printer in the panel; false while the lists are not there yet.
bool chooseMobilePrinter(ShareController& c)
{
    for (int a = 0; a < static_cast<int>(c.accounts().size()); ++a) {
        const auto& devices = c.accounts()[a].vecDevices;
        for (int d = 0; d < static_cast<int>(devices.size()); ++d) {
            if (devices[d].strCode != kMobilePrinter) continue;
            c.selectAccount(a);
            c.selectDevice(d);
            return true;
        }
    }
    return false;
}

// The user at the job window, one step per tick on the GUI thread: picks the mobile printer,
// presses "立即打印" once the price is there, then hands each later tick to afterPrint.
class User : public QObject {
public:
    // Called with the panel after the print was pressed; the window counts from 1.
    using AfterPrint = std::function<void(int window, CShareDialog& panel)>;
    // Whether the print may be pressed in that window now.
    using MayPrint = std::function<bool(int window)>;

    explicit User(AfterPrint afterPrint = {}, MayPrint mayPrint = {})
        : m_afterPrint(std::move(afterPrint)), m_mayPrint(std::move(mayPrint))
    {
        connect(&m_timer, &QTimer::timeout, this, &User::step);
        m_timer.start(50);
    }
    int windowsSeen() const { return m_windows; }
    std::vector<std::string> messages;

private:
    void step()
    {
        CShareDialog* panel = visibleWidget<CShareDialog>();
        if (!panel) return;
        ShareController& c = panel->controller();
        if (panel == m_printed) {
            if (auto* box = visibleWidget<QMessageBox>()) {
                // The panel said why it did not print: the user reads it and leaves.
                messages.push_back(box->text().toStdString());
                box->close();
                panel->window()->close();
                return;
            }
            if (m_afterPrint) m_afterPrint(m_windows, *panel);
            return;
        }
        if (panel != m_current) {
            if (c.refreshing() || !chooseMobilePrinter(c)) return;
            m_current = panel;
            ++m_windows;
            return;
        }
        if (c.printing() || c.priceState() != ShareController::PriceState::Known) return;
        if (m_mayPrint && !m_mayPrint(m_windows)) return;
        m_printed = panel;
        clickWidget(panel->printButton());
    }

    AfterPrint m_afterPrint;
    MayPrint m_mayPrint;
    QTimer m_timer;
    CShareDialog* m_current = nullptr;
    CShareDialog* m_printed = nullptr;
    int m_windows = 0;
};

class NetPrintRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        WaitController::installWindows(&CWaitDlg::showFor);  // as the application does at start
        testApp();
        QApplication::setQuitOnLastWindowClosed(false);
        useBuiltUiResources();
        Json::Value cfg(Json::objectValue);
        cfg["https_server"] = api.baseUrl();
        cfg["oss_endpoint"] = storage.endpoint();
        cfg["discovery_subnet"] = "127.0.12.16/30";
        ASSERT_TRUE(loadBoxConfig(home, cfg));
        const std::string data = platform::dataDir();
        fs::create_directories(data + "/config");
        ASSERT_TRUE(CStatusData::instance()->init(data + "/config"));
        // The service answers at once: only what the test stalls takes time.
        docs.setConvertPolls(0);
        docs.setAssignPolls(0);
        shop.printing.onNetworkPrint([this](const std::string& id) { docs.markPrinted(id); });
        queue = std::shared_ptr<platform::spool::PrintQueue>(platform::spool::FolderPrintQueue::open(
            platform::spool::SpoolFolder::defaultRoot(), platform::spool::kVirtualPrinterName));
        ASSERT_TRUE(queue);
        jobDir = platform::jobDir();
        ASSERT_TRUE(platform::recreateEmptyPrivateDir(jobDir));
        ChargeWindows windows = chargeWindows();
        windows.login = [this] { return std::optional<UserInfo>(users.at(std::min<size_t>(logins++, 1))); };
        pipeline = std::make_unique<CaughtPipeline>(queue, gateway, std::move(windows), jobDir);
        ASSERT_TRUE(pipeline->start());
    }

    void TearDown() override
    {
        storage.releaseStalls();
        if (pipeline) pipeline->catcher.stopAndWait();
        gateway.close();
        if (pipeline) {
            pipeline->run.stopAndWait();
            pipeline->send.stopAndWait();
        }
    }

    // Prints the file and lets the user act until the job's road ended (the job folder empty).
    void printAs(User& user, const std::string& file, int windows = 1)
    {
        const auto printed = platform::runProcessCapture(e2eBinDir() + "/qvr-print", {"--title", "跨网", file}, 120000, 8192);
        ASSERT_EQ(printed.exitCode, 0) << printed.output;
        EXPECT_TRUE(pumpUntil(
            [&] { return user.windowsSeen() == windows && folderEmpty(jobDir) && !visibleWidget<QDialog>(); }, 60000))
            << "windows " << user.windowsSeen();
    }

    std::string pdf(int pages = 2)
    {
        const std::string made = makeTextPdf(home.path(), "net", pages);
        EXPECT_FALSE(made.empty()) << "gs could not make the test PDF";
        return made;
    }

    TestHome home;
    fakes::FakeHttpServer api;
    fakes::FakeOssStorage storage;
    fakes::FakeDocumentService docs{api, storage};
    fakes::FakeSelfService shop{api, "127.0.12.17", "BOX1"};
    QtUiGateway gateway;
    const std::vector<UserInfo> users{{"tok-first", "10086", u"张三"}, {"tok-second", "20010", u"李四"}};
    size_t logins = 0;
    std::string jobDir;
    std::shared_ptr<platform::spool::PrintQueue> queue;
    std::unique_ptr<CaughtPipeline> pipeline;
};

// The first user logs out while the upload hangs; the second user's print uploads its own
// document and the service prints that one, charged once.
TEST_F(NetPrintRoad, ALogoutDuringTheUploadLeavesNothingForTheNextUser)
{
    storage.setCallback(fakes::FakeOssStorage::Callback::Stall);
    steady_clock::time_point answered{};
    User user(
        [&](int window, CShareDialog& panel) {
            if (window == 1 && storage.stalledCount() == 1)
                clickWidget(qobject_cast<CMainDialog*>(panel.window())->logoutButton());
        },
        [&](int window) {
            if (window == 1) return true;
            if (answered == steady_clock::time_point{}) {
                // The first upload's answer comes now: a run that still listened would take it.
                storage.setCallback(fakes::FakeOssStorage::Callback::Relay);
                storage.releaseStalls();
                if (storage.puts().size() != 1) return false;
                answered = steady_clock::now();
            }
            return steady_clock::now() - answered > seconds(2);
        });
    printAs(user, pdf(), 2);

    EXPECT_EQ(logins, 2u);
    EXPECT_EQ(storage.puts().size(), 2u);
    const auto charges = shop.printing.charges();
    ASSERT_EQ(charges.size(), 1u);
    const auto confirm = api.requests(fakes::FakePrintingService::kConfirmPrint).back();
    EXPECT_EQ(confirm.param("token"), "tok-second");
    std::string printedBy;
    for (const auto& d : docs.documents())
        if (d.id == confirm.param("document_id")) printedBy = d.userId;
    EXPECT_EQ(printedBy, "20010");
}

// Closing the wait window is the user's cancel: the window stood above the job window (its
// child, so the modal job window does not hold its input), and nothing was charged.
TEST_F(NetPrintRoad, ClosingTheWaitWindowMidwayChargesNothing)
{
    storage.setCallback(fakes::FakeOssStorage::Callback::Stall);
    bool aboveJobWindow = false;
    bool waitClosed = false;
    User user([&](int, CShareDialog& panel) {
        CWaitDlg* wait = visibleWidget<CWaitDlg>();
        if (!waitClosed && wait && storage.stalledCount() == 1) {
            aboveJobWindow = wait->parentWidget() == panel.window() &&
                             wait->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            saveScreenshot(*wait, QStringLiteral("netprint_wait"));
            wait->close();
            waitClosed = true;
        } else if (waitClosed && !panel.controller().printing()) {
            panel.window()->close();
        }
    });
    printAs(user, pdf());
    EXPECT_TRUE(waitClosed);
    EXPECT_TRUE(aboveJobWindow);
    EXPECT_EQ(shop.printing.charges().size(), 0u);
    EXPECT_EQ(api.requestCount(fakes::FakePrintingService::kConfirmPrint), 0u);
    EXPECT_EQ(api.requestCount(fakes::FakeDocumentService::kAssign), 0u);
}

// A PostScript job goes across networks too: qvr-print keeps a PDF of it for the upload.
TEST_F(NetPrintRoad, APostScriptJobPrintsAcrossNetworks)
{
    const fs::path ps = home.path() / "net.ps";
    std::ofstream(ps) << "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                         "72 720 moveto (page one) show showpage\n72 720 moveto (page two) show showpage\n";
    User user;
    printAs(user, ps.string());
    const auto list = docs.documents();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].printed);
    EXPECT_EQ(list[0].userId, "10086");
    ASSERT_EQ(storage.objects().size(), 1u);
    EXPECT_EQ(storage.objects()[0].bytes.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(shop.printing.charges().size(), 1u);
    EXPECT_TRUE(user.messages.empty()) << user.messages.front();
}

}  // namespace
