// Ending the program while money is in flight: the real job window and panel against the loopback
// printing service, and a real signal through the program's signal watcher.
#include "shell/OrderlyEnd.h"

#include <QMessageBox>
#include <csignal>
#include <filesystem>

#include "../cloud/ShareTestEnv.h"
#include "../ui/UiTestSupport.h"
#include "SlowReplies.h"
#include "TestHome.h"
#include "log.h"
#include "SignalWatcher.h"
#include "ui/CMainDialog.h"
#include "ui/CShareDialog.h"
#include "ui/ImageButton.h"
#include "ui/UnsettledNotice.h"

namespace {

using namespace std::chrono_literals;
using fakes::FakePrintingService;

class EndingWithMoney : public ShareTest {
protected:
    void SetUp() override
    {
        testApp();
        useBuiltUiResources();
        ASSERT_TRUE(initLog((home / "log").string()));
    }

    // The job window with its panel, each service call allowed timeoutMs.
    void openJobWindow(int timeoutMs)
    {
        auto d = deps(2);
        d.timeoutMs = timeoutMs;
        MainDialogPages pages;
        pages.makeSharePanel = [this, d](QWidget* parent) {
            panel = new CShareDialog(d, user, job, parent);
            return panel;
        };
        dlg = std::make_unique<CMainDialog>(user, job, pages, CMainDialog::Deps{});
        dlg->show();
        ASSERT_TRUE(pumpUntil([&] {
            return !panel->controller().refreshing() &&
                   panel->controller().priceState() == ShareController::PriceState::Known;
        }));
    }

    // Prints from the balance and sends SIGTERM once the service has the confirmation; true when
    // the program then asked to quit.
    bool printThenTerminate()
    {
        SignalWatcher watcher({SIGTERM});
        OrderlyEnd end(OpenPayments::instance(), OpenPayments::recordPath(), [this] { ++quits; });
        QObject::connect(&watcher, &SignalWatcher::received, [&end](int) { end.begin(); });
        clickWidget(panel->printButton());
        if (!pumpUntil([&] { return server.requestCount(FakePrintingService::kConfirmPrint) == 1; })) return false;
        std::raise(SIGTERM);
        return pumpUntil([&] { return quits > 0; }, 10000);
    }

    std::string log() const { return TestHome::readFile(home / "log/log.txt"); }

    TestHome home;
    std::unique_ptr<CMainDialog> dlg;
    CShareDialog* panel = nullptr;
    int quits = 0;
};

// The service charged, but its answer is held past the time-out: the program waits for it, then
// logs the order, the amount and the user as an error and keeps them; the next login of that user
// is told once.
TEST_F(EndingWithMoney, ASigtermDuringAHeldConfirmationRecordsTheOrderAndTellsTheNextLoginOnce)
{
    const auto confirm = server.handler(FakePrintingService::kConfirmPrint);
    server.handle(FakePrintingService::kConfirmPrint,
                  [confirm](const fakes::RecordedRequest& r) { return confirm(r).cutAfter(0, 1500ms); });
    openJobWindow(300);
    const std::string order = job->strOrderId;
    ASSERT_FALSE(order.empty());
    ASSERT_TRUE(printThenTerminate());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(printing.charges().size(), 1u);
    EXPECT_NE(job->nStatus.load(), kJobPaid);

    const std::string text = log();
    const size_t at = text.find("The program ends with a payment in doubt");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t line = text.rfind('\n', at) + 1;
    const std::string errorLine = text.substr(line, text.find('\n', at) - line);
    EXPECT_NE(errorLine.find("[ERROR]"), std::string::npos) << errorLine;
    EXPECT_NE(errorLine.find("user 10086"), std::string::npos) << errorLine;
    EXPECT_NE(errorLine.find("order " + order), std::string::npos) << errorLine;
    EXPECT_NE(errorLine.find("amount 3.00"), std::string::npos) << errorLine;
    EXPECT_TRUE(std::filesystem::exists(OpenPayments::recordPath()));
    dlg.reset();

    // The next start: another user sees nothing, this user is told once.
    EXPECT_EQ(UnsettledNotice::showFor("20000"), "");
    QString shown;
    when([] { return modalWindow<QMessageBox>() != nullptr; },
         [&shown] {
             QMessageBox* box = modalWindow<QMessageBox>();
             shown = box->text();
             saveScreenshot(*box, QStringLiteral("unsettled_notice_at_login"));
             box->accept();
         });
    const std::string notice = UnsettledNotice::showFor("10086");
    EXPECT_EQ(shown.toStdString(), notice);
    EXPECT_NE(notice.find("上次退出时有一笔支付未确认"), std::string::npos) << notice;
    EXPECT_NE(notice.find(order), std::string::npos) << notice;
    EXPECT_NE(notice.find("请在手机上查看"), std::string::npos) << notice;
    EXPECT_EQ(UnsettledNotice::showFor("10086"), "");
}

// An answer that comes while the program waits settles the job: it is paid, nothing is in doubt.
TEST_F(EndingWithMoney, AnAnswerThatComesWhileEndingSettlesTheJobAndLeavesNothingInDoubt)
{
    fakes::slowReplies(server, FakePrintingService::kConfirmPrint, 1, 1000ms);
    openJobWindow(10000);
    ASSERT_TRUE(printThenTerminate());
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    EXPECT_EQ(printing.charges().size(), 1u);
    EXPECT_EQ(log().find("payment in doubt"), std::string::npos) << log();
    EXPECT_FALSE(std::filesystem::exists(OpenPayments::recordPath()));
}

}  // namespace
