// Ending the program while money is in flight: the real job window and panel against the loopback
// printing service, and a real signal through the program's signal watcher.
#include "shell/OrderlyEnd.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QLayout>
#include <QWindow>
#include <csignal>
#include <filesystem>

#include "../cloud/ShareTestEnv.h"
#include "../ui/UiTestSupport.h"
#include "HeldFileLock.h"
#include "SignalWatcher.h"
#include "SlowReplies.h"
#include "TestHome.h"
#include "log.h"
#include "ui/CMainDialog.h"
#include "ui/CShareDialog.h"
#include "ui/ImageButton.h"
#include "MoneyJournal.h"
#include "jobs/KeptJobFiles.h"
#include "ui/CThirdPayDlg.h"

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
        job->strPclPath = (home / "job1").string();
        TestHome::writeFile(job->strPclPath, "PCL of job 1");
    }

    // The job window with its panel, each service call allowed timeoutMs.
    void openJobWindow(int timeoutMs)
    {
        auto d = deps(2);
        d.timeoutMs = timeoutMs;
        d.journal = std::make_shared<MoneyJournal>();
        d.keptRoot = KeptJobFiles::defaultRoot();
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

    // Clicks print and sends SIGTERM once `arrived` holds; true when the program then asked to
    // quit. What the window said meanwhile is in `waitingText` and `panelNote`.
    bool printThenTerminate(const std::function<bool()>& arrived)
    {
        SignalWatcher watcher({SIGTERM});
        OrderlyEnd end(OpenPayments::instance(), [this] { ++quits; });
        QObject::connect(&watcher, &SignalWatcher::received, [&end](int) { end.begin(); });
        clickWidget(panel->printButton());
        if (!pumpUntil(arrived)) return false;
        panelNote = panel->noteLabel()->text().toStdString();
        std::raise(SIGTERM);
        if (!pumpUntil([&] { return quits > 0 || end.waitingNotice(); })) return false;
        if (QDialog* notice = end.waitingNotice()) {
            int contentBottom = 0;
            for (QLabel* label : notice->findChildren<QLabel*>()) {
                contentBottom = std::max(contentBottom, label->geometry().bottom());
                if (!label->text().isEmpty()) waitingText = label->text().toStdString();
            }
            // Below the icon and text only the layout's own margin: no strip nothing fills.
            noticeStrip = notice->height() - 1 - contentBottom - notice->layout()->contentsMargins().bottom();
            noticeAbove = notice->windowHandle() && notice->windowHandle()->transientParent() == dlg->windowHandle();
            waitingNote = panel->noteLabel()->text().toStdString();
            saveScreenshot(*notice, QStringLiteral("ending_waits_for_payment"));
        }
        return pumpUntil([&] { return quits > 0; });
    }
    // The confirmation arrived; from then on another program holds the journal for ms.
    std::function<bool()> confirmationWithJournalHeld(int ms)
    {
        return [this, ms] {
            if (server.requestCount(FakePrintingService::kConfirmPrint) != 1) return false;
            held = std::make_unique<HeldFileLock>(MoneyJournal::defaultPath() + ".lock");
            QTimer::singleShot(ms, [this] { held.reset(); });
            return true;
        };
    }
    bool printThenTerminate()
    {
        return printThenTerminate([&] { return server.requestCount(FakePrintingService::kConfirmPrint) == 1; });
    }
    std::vector<MoneyJournal::Entry> entries()
    {
        return MoneyJournal().entriesOf(MoneyJournal::kVrkMonitor, "10086").entries;
    }

    std::string log() const { return TestHome::readFile(home / "log/log.txt"); }

    TestHome home;
    std::unique_ptr<CMainDialog> dlg;
    CShareDialog* panel = nullptr;
    int quits = 0;
    std::string panelNote, waitingText, waitingNote;
    int noticeStrip = -1;
    bool noticeAbove = false;
    std::unique_ptr<HeldFileLock> held;
};

// The service charged, but its answer is held past the time-out. The window says at once that it
// waits for the result; the signal's end says the program waits, then quits without writing
// anything of its own: the journal has the order since before it left, unknown now, and the log an
// ERROR line with user, order and amount.
TEST_F(EndingWithMoney, ASigtermDuringAHeldConfirmationWaitsSaysSoAndLeavesTheOrderInTheJournal)
{
    const auto confirm = server.handler(FakePrintingService::kConfirmPrint);
    server.handle(FakePrintingService::kConfirmPrint,
                  [confirm](const fakes::RecordedRequest& r) { return confirm(r).cutAfter(0, 6000ms); });
    // Time enough for the signal to come while the answer is still due on a busy machine.
    openJobWindow(3000);
    const std::string order = job->strOrderId;
    ASSERT_FALSE(order.empty());
    // The journal is held past the time-out: the end waits until the entry says "unknown".
    ASSERT_TRUE(printThenTerminate(confirmationWithJournalHeld(3500)));
    ASSERT_FALSE(held) << "the end came before the journal was free";
    EXPECT_NE(panelNote.find("正在确认扣费"), std::string::npos) << panelNote;
    EXPECT_EQ(waitingText, OrderlyEnd::kWaiting);
    EXPECT_EQ(noticeStrip, 0) << "the notice is as tall as its contents";
    EXPECT_TRUE(noticeAbove) << "the notice stands above the job window";
    EXPECT_NE(waitingNote.find(ShareController::kProgramWaits), std::string::npos) << waitingNote;
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(printing.charges().size(), 1u);
    EXPECT_NE(job->nStatus.load(), kJobPaid);

    const auto open = entries();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].state, MoneyJournal::State::Unknown) << MoneyJournal::stateName(open[0].state);
    EXPECT_EQ(open[0].order, order);
    EXPECT_EQ(open[0].amountFen, 300);
    EXPECT_TRUE(KeptJobFiles().filesOf(open[0].id)) << "the job's files stay with its entry";
    EXPECT_FALSE(std::filesystem::exists(OpenPayments::recordPath())) << "the end writes nothing";

    const std::string text = log();
    const size_t at = text.find("Money in doubt");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t line = text.rfind('\n', at) + 1;
    const std::string errorLine = text.substr(line, text.find('\n', at) - line);
    EXPECT_NE(errorLine.find("[ERROR]"), std::string::npos) << errorLine;
    EXPECT_NE(errorLine.find("10086"), std::string::npos) << errorLine;
    EXPECT_NE(errorLine.find(order), std::string::npos) << errorLine;
    EXPECT_NE(errorLine.find("3.00"), std::string::npos) << errorLine;
}

// An answer that comes while the program waits settles the job: it is paid, and its entry stays,
// as being sent, only until the job is on paper.
TEST_F(EndingWithMoney, AnAnswerThatComesWhileEndingSettlesTheJobAndLeavesNothingInDoubt)
{
    fakes::slowReplies(server, FakePrintingService::kConfirmPrint, 1, 1000ms);
    openJobWindow(10000);
    // Another program holds the journal past the answer: the end waits for the charged state too.
    ASSERT_TRUE(printThenTerminate(confirmationWithJournalHeld(1500)));
    ASSERT_FALSE(held) << "the end came before the journal was free";
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    EXPECT_EQ(printing.charges().size(), 1u);
    EXPECT_EQ(log().find("Money in doubt"), std::string::npos) << log();
    const auto open = entries();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].state, MoneyJournal::State::Sending);
    KeptJobFiles::settle(*job);
    EXPECT_TRUE(entries().empty());
}

// A QR code on screen when SIGTERM comes: the pay window makes its last poll, and the trade stays
// in the journal for the next start to ask about.
TEST_F(EndingWithMoney, ASigtermWithAQrCodeOnScreenKeepsTheTrade)
{
    printing.setQrConfirmAfter(1000);
    openJobWindow(5000);
    panel->controller().selectAccount(static_cast<int>(panel->controller().accounts().size()) - 1);
    ASSERT_TRUE(pumpUntil([&] { return panel->controller().priceState() == ShareController::PriceState::Known; }));
    clickWidget(panel->wechatButton());
    ASSERT_TRUE(printThenTerminate([] { return QApplication::activeModalWidget() &&
                                               qobject_cast<CThirdPayDlg*>(QApplication::activeModalWidget()); }));
    EXPECT_EQ(quits, 1);
    const auto open = entries();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].state, MoneyJournal::State::QrShown);
    EXPECT_FALSE(open[0].trade.empty());
    EXPECT_GE(server.requestCount(FakePrintingService::kPaySee), 1u) << "the last poll";
}

}  // namespace
