// The main road: a PDF printed with qvr-print is caught, the user logs in through the fake
// service's QR login, picks a device in the real job window and its self-service panel, pays
// (from the balance, or by QR code), and the job's bytes reach the fake printer behind the box.
// A job whose window the user closes is neither sent nor charged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../vrkmonitor/jobs/BoxTestConfig.h"
#include "../vrkmonitor/jobs/JobTestSupport.h"
#include "../vrkmonitor/ui/UiTestSupport.h"
#include "CaughtPipeline.h"
#include "FakeLoginService.h"
#include "FakeSelfService.h"
#include "SlowReplies.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "core/CStatusData.h"
#include "core/WaitController.h"
#include "jobs/JobCatch.h"
#include "jobs/JobClear.h"
#include "jobs/JobConvert.h"
#include "jobs/JobRun.h"
#include "jobs/JobSend.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/spool/FolderPrintQueue.h"
#include "platform/spool/SpoolFolder.h"
#include "shell/ModeWiring.h"
#include "shell/QtUiGateway.h"
#include "ui/CMainDialog.h"
#include "ui/CShareDialog.h"
#include "ui/CThirdPayDlg.h"
#include "ui/CWaitDlg.h"
#include "ui/ImageButton.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

std::string binDir() { return e2eBinDir(); }

bool folderEmpty(const std::string& dir)
{
    std::error_code ec;
    return fs::is_empty(dir, ec) && !ec;
}

// What the user does in the job window, one step per timer tick on the GUI thread.
class User : public QObject {
public:
    enum class Plan { PayByBalance, PayByQr, CloseWindow, CloseDuringCharge };

    explicit User(Plan plan) : m_plan(plan)
    {
        connect(&m_timer, &QTimer::timeout, this, &User::step);
        m_timer.start(100);
    }
    void stop() { m_timer.stop(); }
    int windowsSeen() const { return m_windows; }
    bool paySeen() const { return m_paySeen; }
    // CloseDuringCharge: whether the service has the confirmation; the window's note once closed.
    std::function<bool()> chargeArrived;
    QString noteAfterClose;

private:
    void step()
    {
        if (m_plan == Plan::CloseDuringCharge && m_done && noteAfterClose.isEmpty() && chargeArrived()) {
            m_done->window()->close();
            noteAfterClose = m_done->window()->isVisible() ? m_done->noteLabel()->text() : QStringLiteral("closed");
            saveScreenshot(*m_done->window(), QStringLiteral("road_close_during_charge"));
            return;
        }
        if (CThirdPayDlg* pay = visibleWidget<CThirdPayDlg>()) {
            if (!m_paySeen) saveScreenshot(*pay->window(), QStringLiteral("road_qr_pay"));
            m_paySeen = true;  // the fake service confirms the payment after a few polls
            return;
        }
        CShareDialog* panel = visibleWidget<CShareDialog>();
        if (!panel || panel == m_done) return;
        ShareController& c = panel->controller();
        if (c.refreshing() || c.printing() ||
            c.priceState() == ShareController::PriceState::Loading)
            return;
        ++m_windows;
        m_done = panel;
        if (m_plan == Plan::CloseWindow) {
            panel->window()->close();
            return;
        }
        if (m_plan == Plan::PayByQr) {
            const int personal = panel->accountCombo()->count() - 1;
            c.selectAccount(personal);
            m_done = nullptr;  // price again, then pay
            m_plan = Plan::PayByBalance;
            m_qrNext = true;
            --m_windows;
            return;
        }
        if (m_qrNext) clickWidget(panel->wechatButton());
        saveScreenshot(*panel->window(), m_qrNext ? QStringLiteral("road_job_window_personal")
                                                  : QStringLiteral("road_job_window_price"));
        clickWidget(panel->printButton());
    }

    Plan m_plan;
    QTimer m_timer;
    CShareDialog* m_done = nullptr;
    bool m_qrNext = false;
    bool m_paySeen = false;
    int m_windows = 0;
};

class SelfServiceRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        WaitController::installWindows(&CWaitDlg::showFor);  // as the application does at start
        testApp();
        QApplication::setQuitOnLastWindowClosed(false);
        useBuiltUiResources();
        ASSERT_TRUE(net.ok());
        Json::Value cfg = net.config();
        cfg["https_server"] = api.baseUrl();
        cfg["discovery_subnet"] = "127.0.0.0/30";
        ASSERT_TRUE(loadBoxConfig(home, cfg));
        const std::string data = platform::dataDir();
        fs::create_directories(data + "/config");
        ASSERT_TRUE(CStatusData::instance()->init(data + "/config"));
        login.confirmAfter(1);
        pdf = makeTextPdf(home.path(), "road", 2);
        ASSERT_FALSE(pdf.empty()) << "gs could not make the test PDF";
        queue = std::shared_ptr<platform::spool::PrintQueue>(platform::spool::FolderPrintQueue::open(
            platform::spool::SpoolFolder::defaultRoot(), platform::spool::kVirtualPrinterName));
        ASSERT_TRUE(queue);
        jobDir = platform::jobDir();
        ASSERT_TRUE(platform::recreateEmptyPrivateDir(jobDir));
        startPipeline();
    }

    void TearDown() override
    {
        if (pipeline) pipeline->catcher.stopAndWait();
        gateway.close();
        if (pipeline) {
            pipeline->run.stopAndWait();
            pipeline->send.stopAndWait();
        }
    }

    void startPipeline()
    {
        pipeline = std::make_unique<CaughtPipeline>(queue, gateway, chargeWindows(), jobDir);
        ASSERT_TRUE(pipeline->start());
    }

    // Prints the PDF and lets the user act until the job's road ended (the job folder empty).
    void printAs(User& user)
    {
        const auto printed = platform::runProcessCapture(binDir() + "/qvr-print", {"--title", "road", pdf}, 120000, 8192);
        ASSERT_EQ(printed.exitCode, 0) << printed.output;
        ASSERT_TRUE(pumpUntil([&] { return user.windowsSeen() == 1 && folderEmpty(jobDir) && !visibleWidget<QDialog>(); },
                              60000))
            << "windows " << user.windowsSeen();
        user.stop();
    }

    TestHome home;
    BoxAndPrinter net;
    fakes::FakeHttpServer api;
    fakes::FakeLoginService login{api};
    fakes::FakeSelfService shop{api, "127.0.0.1", "BOX1"};
    QtUiGateway gateway;
    std::string pdf;
    std::string jobDir;
    std::shared_ptr<platform::spool::PrintQueue> queue;
    std::unique_ptr<CaughtPipeline> pipeline;
};

TEST_F(SelfServiceRoad, AWindowClosedWhileTheChargeIsInFlightWaitsAndTheJobPrints)
{
    fakes::slowReplies(api, fakes::FakePrintingService::kConfirmPrint, 1, milliseconds(1500));
    User user(User::Plan::CloseDuringCharge);
    user.chargeArrived = [&] { return api.requestCount(fakes::FakePrintingService::kConfirmPrint) == 1; };
    printAs(user);
    // The matter's words about the charge under way, then that the window waits for its answer.
    EXPECT_TRUE(user.noteAfterClose.endsWith(QString::fromUtf8(ShareController::kWaitingToLeave)))
        << user.noteAfterClose.toStdString();
    EXPECT_TRUE(user.noteAfterClose.contains(QString::fromUtf8("正在确认扣费"))) << user.noteAfterClose.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return net.printer.connectionCount() >= 1; }));
    EXPECT_EQ(shop.printing.charges().size(), 1u);
    net.printer.waitClosed(net.printer.connectionCount());
    bool printed = false;
    for (auto& c : net.printer.connections()) printed |= c.find("@PJL ENTER LANGUAGE=PCLXL") != std::string::npos;
    EXPECT_TRUE(printed);
}

TEST_F(SelfServiceRoad, PaidByBalanceThenByQrCodeThenClosedUnpaid)
{
    auto& printing = shop.printing;
    const int64_t balance = printing.balance();

    User byBalance(User::Plan::PayByBalance);
    printAs(byBalance);
    ASSERT_TRUE(pumpUntil([&] { return net.printer.connectionCount() >= 1; }));
    const int64_t price = printing.lastPrice();
    EXPECT_EQ(price, 2 * 50);  // two black pages at 0.50
    EXPECT_EQ(printing.balance(), balance - price);
    EXPECT_EQ(net.box.calls("portControl").size(), 2u);

    User byQr(User::Plan::PayByQr);
    printAs(byQr);
    EXPECT_TRUE(byQr.paySeen());
    const auto charges = printing.charges();
    ASSERT_EQ(charges.size(), 2u);
    EXPECT_EQ(charges[1].method, "qr");
    EXPECT_EQ(printing.balance(), balance - price);  // the QR payment left the balance alone

    User closing(User::Plan::CloseWindow);
    const size_t connections = net.printer.connectionCount();
    printAs(closing);
    EXPECT_EQ(printing.charges().size(), 2u);
    EXPECT_EQ(printing.balance(), balance - price);
    EXPECT_EQ(net.box.calls("portControl").size(), 4u);  // open and close for each paid job only

    net.printer.waitClosed(net.printer.connectionCount());
    std::vector<std::string> payloads;
    for (auto& c : net.printer.connections())
        if (!c.empty()) payloads.push_back(c);
    ASSERT_EQ(payloads.size(), 2u);
    for (const auto& p : payloads) EXPECT_NE(p.find("@PJL ENTER LANGUAGE=PCLXL"), std::string::npos);
    EXPECT_GE(connections, 2u);
    EXPECT_TRUE(folderEmpty(jobDir));
}

}  // namespace
