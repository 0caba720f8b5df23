// A charge in flight when the program is killed outright: a child process runs the real road (a PDF
// printed with qvr-print is caught, the user logs in, pays from the balance in the real job window)
// against this test's loopback service, which charges at once and holds its answer. The child is
// killed with SIGKILL while the answer is held. The next start, after the login, reopens the job
// window with the order; "重试" confirms the same order, and the job prints once.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "../vrkmonitor/jobs/BoxTestConfig.h"
#include "../vrkmonitor/ui/UiTestSupport.h"
#include "CaughtPipeline.h"
#include "FakeLoginService.h"
#include "FakeSelfService.h"
#include "MoneyJournal.h"
#include "SlowReplies.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "core/CStatusData.h"
#include "core/WaitController.h"
#include "jobs/KeptJobFiles.h"
#include "platform/Process.h"
#include "platform/spool/FolderPrintQueue.h"
#include "platform/spool/SpoolFolder.h"
#include "shell/ModeWiring.h"
#include "shell/QtUiGateway.h"
#include "ui/CShareDialog.h"
#include "ui/CWaitDlg.h"
#include "ui/ImageButton.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr const char* kChildHome = "VRK_MONEY_CHILD_HOME";
constexpr const char* kChildPaysByQr = "VRK_MONEY_CHILD_QR";

// Clicks "立即打印" (or, when retry is set, the reopened job's "重试" or "用这笔支付打印") once the panel is
// ready, once.
class Clicker : public QObject {
public:
    explicit Clicker(bool retry, bool qr = false) : m_retry(retry), m_qr(qr)
    {
        connect(&m_timer, &QTimer::timeout, this, &Clicker::step);
        m_timer.start(100);
    }
    bool clicked() const { return m_clicked; }
    QString noteBefore;

private:
    void step()
    {
        if (m_clicked) return;
        CShareDialog* panel = visibleWidget<CShareDialog>();
        if (!panel) return;
        ShareController& c = panel->controller();
        if (c.refreshing() || c.printing()) return;
        if (m_retry) {
            // The reopened job's own way on ("重试", "用这笔支付打印"), never a new payment.
            const std::optional<ShareController::Choice> on = c.mainChoice();
            if (!on || *on == ShareController::Choice::Pay || !c.mainEnabled()) return;
            noteBefore = panel->noteLabel()->text();
            saveScreenshot(*panel->window(), QStringLiteral("resumed_job_window"));
        } else if (c.priceState() != ShareController::PriceState::Known) {
            return;
        } else if (m_qr && c.payType() != 2) {
            // The personal account, paid with a WeChat code.
            const int personal = static_cast<int>(c.accounts().size()) - 1;
            if (c.accountIndex() != personal) return c.selectAccount(personal);
            return clickWidget(panel->wechatButton());
        }
        m_clicked = true;
        clickWidget(panel->printButton());
    }

    bool m_retry;
    bool m_qr;
    bool m_clicked = false;
    QTimer m_timer;
};

// The road as a start links it, in the home and program folder of the test that spawned it.
class Road {
public:
    explicit Road(const fs::path& home)
    {
        WaitController::installWindows(&CWaitDlg::showFor);
        testApp();
        QApplication::setQuitOnLastWindowClosed(false);
        useBuiltUiResources();
        ok = ConfigMgr::instance()->init((home / "program").string());
        fs::create_directories(platform::dataDir() + "/config");
        ok = ok && CStatusData::instance()->init(platform::dataDir() + "/config");
        queue = std::shared_ptr<platform::spool::PrintQueue>(platform::spool::FolderPrintQueue::open(
            platform::spool::SpoolFolder::defaultRoot(), platform::spool::kVirtualPrinterName));
        jobDir = platform::jobDir();
        // As every start: the job folder is emptied.
        ok = ok && queue && platform::recreateEmptyPrivateDir(jobDir);
        if (!ok) return;
        pipeline = std::make_unique<CaughtPipeline>(queue, gateway, chargeWindows(), jobDir);
        ok = pipeline->start();
        pipeline->run.resumeKept();
    }
    ~Road()
    {
        if (pipeline) pipeline->catcher.stopAndWait();
        gateway.close();
        if (pipeline) {
            pipeline->run.stopAndWait();
            pipeline->send.stopAndWait();
        }
    }

    bool ok = false;
    QtUiGateway gateway;
    std::shared_ptr<platform::spool::PrintQueue> queue;
    std::string jobDir;
    std::unique_ptr<CaughtPipeline> pipeline;
};

// The killed run: prints and pays, then waits for the answer until it is killed.
TEST(MoneyResumeChild, PrintsPaysAndWaitsToBeKilled)
{
    const char* home = std::getenv(kChildHome);
    if (!home) GTEST_SKIP() << "only run by the road below";
    Road road(home);
    ASSERT_TRUE(road.ok);
    const auto printed = platform::runProcessCapture(e2eBinDir() + "/qvr-print",
                                                     {"--title", "kill", (fs::path(home) / "road.pdf").string()},
                                                     120000, 8192);
    ASSERT_EQ(printed.exitCode, 0) << printed.output;
    Clicker user(false, std::getenv(kChildPaysByQr) != nullptr);
    pumpUntil([] { return false; }, 600000);
}

class MoneyResumeRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(net.ok());
        Json::Value cfg = net.config();
        cfg["https_server"] = api.baseUrl();
        cfg["discovery_subnet"] = "127.0.0.0/30";
        ASSERT_TRUE(loadBoxConfig(home, cfg));
        login.confirmAfter(1);
        const std::string pdf = makeTextPdf(home.path(), "road", 2);
        ASSERT_FALSE(pdf.empty()) << "gs could not make the test PDF";
        fs::rename(pdf, home / "road.pdf");
    }
    void TearDown() override
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

    pid_t spawnChild(bool qr = false)
    {
        ::setenv(kChildHome, home.path().c_str(), 1);
        if (qr) ::setenv(kChildPaysByQr, "1", 1);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=MoneyResumeChild.*";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ);
        ::unsetenv(kChildHome);
        ::unsetenv(kChildPaysByQr);
        return rc == 0 ? pid : -1;
    }

    std::vector<MoneyJournal::Entry> entries(const std::string& user = "10086")
    {
        return MoneyJournal().entriesOf(MoneyJournal::kVrkMonitor, user).entries;
    }

    // Printed: the entry goes, and its kept files with it.
    bool printedAndSettled()
    {
        return pumpUntil([&] { return net.printer.totalBytes() > 0 && entries().empty() && !KeptJobFiles().any(); },
                         120000);
    }

    TestHome home;
    BoxAndPrinter net;
    fakes::FakeHttpServer api;
    fakes::FakeLoginService login{api};
    fakes::FakeSelfService shop{api, "127.0.0.1", "BOX1"};
    pid_t child = -1;
};

bool waitFor(const std::function<bool()>& done, seconds limit)
{
    const auto end = steady_clock::now() + limit;
    while (!done() && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(50));
    return done();
}

TEST_F(MoneyResumeRoad, KilledWithTheChargeInFlightTheNextStartReopensItAndTheRetryPrintsOnce)
{
    using fakes::FakePrintingService;
    // The service charges when the confirmation arrives and holds its answer.
    fakes::slowReplies(api, FakePrintingService::kConfirmPrint, 1, seconds(600));
    child = spawnChild();
    ASSERT_GT(child, 0);
    ASSERT_TRUE(waitFor([&] { return api.requestCount(FakePrintingService::kConfirmPrint) == 1; }, seconds(300)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
    ASSERT_EQ(shop.printing.charges().size(), 1u);
    const std::string order = shop.printing.charges()[0].orderId;
    auto open = entries();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].state, MoneyJournal::State::InFlight);
    EXPECT_EQ(open[0].order, order);
    ASSERT_TRUE(KeptJobFiles().any());
    EXPECT_EQ(net.printer.connectionCount(), 0);

    // The next start: the login, the reopened window, "重试".
    Road road(home.path());
    ASSERT_TRUE(road.ok);
    Clicker user(true);
    ASSERT_TRUE(printedAndSettled()) << entries().size() << " entries";
    EXPECT_TRUE(user.noteBefore.contains(QString::fromStdString(order))) << user.noteBefore.toStdString();
    net.printer.waitClosed(net.printer.connectionCount());
    EXPECT_EQ(shop.printing.charges().size(), 1u) << "one charge";
    size_t jobs = 0;  // a reachability check connects without data
    for (const std::string& bytes : net.printer.connections()) jobs += !bytes.empty();
    EXPECT_EQ(jobs, 1u) << "one job";
    const auto confirms = api.requests(FakePrintingService::kConfirmPrint);
    ASSERT_EQ(confirms.size(), 2u);
    for (const auto& c : confirms) EXPECT_EQ(c.param("order_id"), order);
}

// A QR code on screen when the program is killed after the first poll: the next start asks
// about the trade and, told "等待支付", keeps it (no window, files kept). The phone pays a minute
// later; the start after that reopens the job as paid and "重试" prints it once, with no new code.
TEST_F(MoneyResumeRoad, AShownCodeWaitingAtTheNextStartIsKeptAndPrintsOnceWhenPaid)
{
    using fakes::FakePrintingService;
    shop.printing.setQrConfirmAfter(1000000);
    child = spawnChild(true);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(waitFor([&] { return api.requestCount(FakePrintingService::kPaySee) >= 1; }, seconds(300)));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
    auto open = entries();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].state, MoneyJournal::State::QrShown);
    const std::string trade = open[0].trade;
    ASSERT_FALSE(trade.empty());

    // The next start: the trade is still waiting. It stays, no window opens for it, and the user
    // is told once, with its number, that a payment is being watched.
    const size_t polls = api.requestCount(FakePrintingService::kPaySee);
    Road road(home.path());
    ASSERT_TRUE(road.ok);
    QString watched;  // the notice runs a loop of its own: read and closed from inside it
    when([] { return visibleWidget<QMessageBox>() != nullptr; },
         [&watched] {
             QMessageBox* box = visibleWidget<QMessageBox>();
             watched = box->text();
             box->accept();
         });
    ASSERT_TRUE(pumpUntil([&] { return api.requestCount(FakePrintingService::kPaySee) > polls; }, 120000));
    ASSERT_TRUE(pumpUntil([&] { return !watched.isEmpty(); }, 60000));
    EXPECT_TRUE(watched.contains(QStringLiteral("尚未确认"))) << watched.toStdString();
    EXPECT_TRUE(watched.contains(QString::fromStdString(trade))) << watched.toStdString();
    pumpUntil([] { return false; }, 1000);
    EXPECT_EQ(visibleWidget<CShareDialog>(), nullptr);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].state, MoneyJournal::State::QrShown);
    EXPECT_TRUE(KeptJobFiles().any());

    // Paid on the phone; the next look for resumable money reopens it as paid.
    shop.printing.setQrConfirmAfter(0);
    road.pipeline->run.resumeKept();
    Clicker user(true);
    ASSERT_TRUE(printedAndSettled()) << entries().size() << " entries";
    EXPECT_TRUE(user.noteBefore.contains(QString::fromStdString(trade))) << user.noteBefore.toStdString();
    net.printer.waitClosed(net.printer.connectionCount());
    ASSERT_EQ(shop.printing.charges().size(), 1u);
    EXPECT_EQ(shop.printing.charges()[0].tradeNo, trade);
    size_t jobs = 0;
    for (const std::string& bytes : net.printer.connections()) jobs += !bytes.empty();
    EXPECT_EQ(jobs, 1u) << "one job";
    size_t codes = 0;
    for (const auto& c : api.requests(FakePrintingService::kConfirmPrint)) codes += c.param("pay_type") == "2";
    EXPECT_EQ(codes, 1u) << "no new code";
}

}  // namespace
