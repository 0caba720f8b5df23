#include "ui/MailOrderSubmitFlow.h"

#include <QMessageBox>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "FakeCloudOrderService.h"
#include "FakeDocumentService.h"
#include "FakeOssStorage.h"
#include "MailOrderUiTest.h"
#include "TestPdf.h"
#include "Money.h"
#include "MoneyJournal.h"
#include "log.h"
#include "ui/CCloudModeDlg_LargeFile.h"
#include "ui/CCloudSuccess.h"
#include "ui/CComboxAutoMatch.h"
#include "ui/CThirdPayDlg.h"
#include "ui/CUITimeProcess.h"
#include "ui/ImageButton.h"

namespace {

using fakes::FakeCloudOrderService;
using namespace std::chrono;
using Dlg = CCloudModeDlg_LargeFile;
using fakes::Reply;

class MailOrderSubmitWindow : public MailOrderUiTest {
protected:
    // A balance order is paid from its account, as at the service.
    MailOrderSubmitWindow()
    {
        orders.chargeFrom([this](const Json::Value& body) { return service.chargeOrder(body); });
    }

    // The window with a 12-page PDF chosen and the submit flow installed.
    void open()
    {
        makeWindow("tok-1", job);
        ASSERT_TRUE(pumpUntil([&] { return dlg->listsLoaded() && dlg->idle(); }));
        const std::string pdf = makeTextPdf(home.path(), "季度报告", 12);
        ASSERT_FALSE(pdf.empty());
        dlg->chooseFile(QString::fromStdString(pdf));
        ASSERT_TRUE(pumpUntil([&] { return dlg->idle(); }));
    }

    // The window of user 10086, shown, with the submit flow installed.
    void makeWindow(const std::string& token, _tagPrintJobInfo& jobRecord)
    {
        dlg = std::make_unique<Dlg>(MailOrderController::Deps{server.baseUrl(), {token, "10086", u"张三"}}, jobRecord,
                                    nullptr, provinceFile());
        COss::Options oss;
        oss.apiBase = server.baseUrl();
        oss.endpoint = storage.endpoint();
        flow = MailOrderSubmitFlow::install(*dlg, oss);
        if (clock) flow->setClock(clock);
        QObject::connect(flow, &MailOrderSubmitFlow::noticeShown, [this](CCloudSuccess* n) { notice = n; });
        dlg->show();
    }

    // This user's mail-order entries in the money journal.
    static std::vector<MoneyJournal::Entry> journal()
    {
        return MoneyJournal().entriesOf(MoneyJournal::kCloudprint, "10086").entries;
    }

    static std::filesystem::path journalFile() { return MoneyJournal::defaultPath(); }

    // Writes that follow an answer run off the GUI thread: waits until the journal holds this
    // user's one entry in state.
    static bool journalSays(MoneyJournal::State state)
    {
        return pumpUntil([state] {
            const auto kept = journal();
            return kept.size() == 1 && kept[0].state == state;
        });
    }

    // The journal as it stands when the first request to path arrives: what a kill at that
    // moment would leave.
    void snapshotJournalAt(const std::string& path)
    {
        const auto handler = server.handler(path);
        server.handle(path, [this, handler, path](const fakes::RecordedRequest& r) {
            {
                std::lock_guard lock(m_snapshotMutex);
                if (m_snapshot.empty()) m_snapshot = TestHome::readFile(journalFile());
            }
            return handler(r);
        });
    }
    void setSnapshot(std::string text)
    {
        std::lock_guard lock(m_snapshotMutex);
        m_snapshot = std::move(text);
    }
    std::string snapshot()
    {
        std::lock_guard lock(m_snapshotMutex);
        return m_snapshot;
    }

    // The program ended with the journal as in the snapshot; it starts again, and the user logs in.
    void restartFromSnapshot()
    {
        dlg.reset();
        QThreadPool::globalInstance()->waitForDone(kWaitCapMs);  // writes of the window that went
        const std::string kept = snapshot();
        ASSERT_FALSE(kept.empty());
        TestHome::writeFile(journalFile(), kept);
        makeWindow("tok-2", resumedJobs.emplace_back());
        flow->resume();
        ASSERT_TRUE(
            pumpUntil([&] { return dlg->listsLoaded() && dlg->idle() && !flow->busy() && !flow->watching(); }));
    }

    // The window opened and a QR code of its order on screen, unpaid while it polls; from here on
    // every poll loses its answer, until answerPolls().
    void codeWithPollsLost()
    {
        open();
        clickWidget(dlg->payButton(2));
        orders.setPaidAfter(1000);
        clickWidget(dlg->submitButton());
        ASSERT_TRUE(pumpUntil([] { return visibleWidget<CThirdPayDlg>() != nullptr; }));
        m_paySee = server.handler(FakeCloudOrderService::kPaySee);
        server.handle(FakeCloudOrderService::kPaySee,
                      [paySee = m_paySee](const fakes::RecordedRequest& r) { return paySee(r).cutAfter(0); });
    }
    void answerPolls() { server.handle(FakeCloudOrderService::kPaySee, m_paySee); }

    // The next message box to show up, or nullptr.
    static QMessageBox* nextBox(int timeoutMs = kWaitCapMs)
    {
        pumpUntil([] { return visibleWidget<QMessageBox>() != nullptr; }, timeoutMs);
        return visibleWidget<QMessageBox>();
    }

    // The box's buttons as laid out, left to right.
    static QStringList buttonsOf(QMessageBox* box)
    {
        QList<QAbstractButton*> buttons = box->buttons();
        std::sort(buttons.begin(), buttons.end(),
                  [](QAbstractButton* a, QAbstractButton* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
        QStringList texts;
        for (QAbstractButton* b : buttons) texts << b->text();
        return texts;
    }

    // Clicks the box's button with this text; false when it has none.
    static bool press(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) {
                b->click();
                return true;
            }
        return false;
    }

    // Nothing the paid order is made of can be changed; it can be sent again or the window left.
    void expectLocked() const
    {
        EXPECT_TRUE(dlg->choicesLocked());
        for (QWidget* w : std::initializer_list<QWidget*>{
                 dlg->addressCombo(), dlg->addressButton(), dlg->servicerCombo(), dlg->accountCombo(),
                 dlg->copiesEdit(), dlg->fromEdit(), dlg->radio(Dlg::Colour), dlg->radio(Dlg::A3),
                 dlg->payButton(1), dlg->payButton(3)})
            EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
        EXPECT_TRUE(dlg->isEnabled());
        EXPECT_TRUE(dlg->submitButton()->isEnabled());
    }

    // The servers stop before the services whose handlers they call go.
    void TearDown() override
    {
        dlg.reset();
        storage.stop();
        server.stop();
    }

    fakes::FakeOssStorage storage;
    fakes::FakeDocumentService docs{server, storage};
    FakeCloudOrderService orders{server};
    _tagPrintJobInfo job;
    std::deque<_tagPrintJobInfo> resumedJobs;  // each start's fresh job record
    std::unique_ptr<Dlg> dlg;
    MailOrderSubmitFlow* flow = nullptr;
    std::function<int64_t()> clock;  // the next windows' clock, when set
    QPointer<CCloudSuccess> notice;
    std::mutex m_snapshotMutex;
    std::string m_snapshot;
    fakes::FakeHttpServer::Handler m_paySee;  // the service's own, while codeWithPollsLost() cuts
};

TEST_F(MailOrderSubmitWindow, BalanceOrderEndsWithTheNotice)
{
    open();
    ASSERT_TRUE(dlg->submitButton()->isEnabled());
    const QColor readyColour = dlg->submitButton()->color(ImageButton::BkOut);
    clickWidget(dlg->submitButton());
    EXPECT_FALSE(dlg->isEnabled());  // while the upload and the order run, and looking so
    EXPECT_NE(dlg->submitButton()->color(ImageButton::BkOut), readyColour);
    EXPECT_TRUE(flow->progressWindow()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->parentWidget(), dlg.get());
    EXPECT_EQ(flow->progressWindow()->position(), 100);
    saveScreenshot(*notice, "mail_order_notice");
    ASSERT_EQ(orders.orders().size(), 1u);
    EXPECT_EQ(orders.orders()[0]["print_file"][0]["document_id"].asString(), "123");
    EXPECT_EQ(orders.orders()[0]["print_file"][0]["one_page"].asString(), "12");
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 0u);
    notice->accept();
    EXPECT_TRUE(pumpUntil([&] { return dlg->result() == QDialog::Accepted; }));
    // The next window shows the balance the order left: 50.00 - 10.96.
    EXPECT_EQ(service.balanceOf(0), 5000 - 1096);
    dlg.reset();
    _tagPrintJobInfo next;
    makeWindow("tok-1", next);
    ASSERT_TRUE(pumpUntil([&] { return dlg->listsLoaded() && dlg->idle(); }));
    EXPECT_EQ(dlg->payButton(1)->text(), "余额支付（剩余39.04zu）");
}

// Nothing paid and no order: the box gives the service's own words (or that none came), the window
// ends once it is read, and nothing is left in the journal.
TEST_F(MailOrderSubmitWindow, ARefusalWithNothingPaidSaysTheServicesWordsAndEnds)
{
    struct Case {
        const char* name;
        int payType;
        std::function<void()> serviceSays;
        const char* told;
    };
    const Case cases[] = {
        {"balance order refused", 1, [&] { orders.refuseOrders(1, Reply::refused(500, "余额不足")); },
         "服务没有接受此次提交：余额不足。"},
        {"code refused", 2,
         [&] {
             server.handle(FakeCloudOrderService::kThirdPay,
                           [](const fakes::RecordedRequest&) { return Reply::refused(500, "商户未开通扫码支付"); });
         },
         "没有取得支付码：商户未开通扫码支付。"},
        {"code answer cut", 2,
         [&] {
             server.handle(FakeCloudOrderService::kThirdPay,
                           [](const fakes::RecordedRequest&) { return Reply::ok().cutAfter(0); });
         },
         "没有取得支付码：没有收到支付码。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        if (c.payType == 2) clickWidget(dlg->payButton(2));
        c.serviceSays();
        clickWidget(dlg->submitButton());
        QMessageBox* box = nextBox(20000);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QString::fromUtf8(c.told));
        EXPECT_EQ(visibleWidget<CThirdPayDlg>(), nullptr);
        box->accept();
        EXPECT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }));
        EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
        EXPECT_TRUE(orders.orders().empty());
        dlg.reset();
    }
}

// A valid PDF under 1 KiB is taken and ordered like any other: no "文件异常", one order of its one page.
TEST_F(MailOrderSubmitWindow, APdfUnderOneKibIsOrdered)
{
    makeWindow("tok-1", job);
    ASSERT_TRUE(pumpUntil([&] { return dlg->listsLoaded() && dlg->idle(); }));
    const auto pdf = home / "tiny.pdf";
    TestHome::writeFile(pdf, tinyPdf());
    ASSERT_LT(std::filesystem::file_size(pdf), 1024u);
    dlg->chooseFile(QString::fromStdString(pdf.string()));
    ASSERT_TRUE(pumpUntil([&] { return dlg->idle(); }));
    EXPECT_FALSE(dlg->reasonLabel()->text().contains(QStringLiteral("文件异常")));
    ASSERT_TRUE(dlg->submitButton()->isEnabled());
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }));
    ASSERT_EQ(orders.orders().size(), 1u);
    EXPECT_EQ(orders.orders()[0]["print_file"][0]["one_page"].asString(), "1");
    notice->accept();
}

// Paid by QR code and the service refuses the order: the window stays with the trade number,
// what was paid for can no longer be changed, and one click sends the same order again without
// a second payment.
TEST_F(MailOrderSubmitWindow, ARefusedOrderAfterAQrPaymentLocksTheChoicesForARetry)
{
    open();
    clickWidget(dlg->payButton(2));
    orders.setPaidAfter(1);
    orders.refuseOrders(1, fakes::Reply::refused(500, "忙"));
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([] { return visibleWidget<CThirdPayDlg>() != nullptr; }));
    saveScreenshot(*visibleWidget<CThirdPayDlg>(), "mail_order_qr");
    QMessageBox* box = nextBox();
    ASSERT_NE(box, nullptr);
    // The service's refusal and the payment, in the matter's words.
    EXPECT_TRUE(box->text().contains(QStringLiteral("服务没有接受此次提交：忙"))) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("CT1")));
    EXPECT_EQ(flow->paidTrade(), "CT1");
    EXPECT_FALSE(flow->orderUnknown());
    EXPECT_TRUE(dlg->isVisible());
    box->accept();
    expectLocked();
    saveScreenshot(*dlg, "mail_order_locked");

    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }));
    EXPECT_EQ(orders.orders().size(), 1u);
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kCreateOrder), 2u);
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 1u);
    EXPECT_EQ(server.requestCount(fakes::FakeDocumentService::kWinOssGet), 1u);
    notice->accept();
}

// The order's answer comes after the time-out: the order was made, and it stays the only one.
// Paid from the balance or by QR code, the window stays locked (with the trade number after a QR
// payment), the entry stays in the journal, a retry needs a second yes, closing asks first, and
// the log names the user, the pay method and the amount.
TEST_F(MailOrderSubmitWindow, AnOrderAnsweredLateIsNeitherFailedNorSentAgain)
{
    ASSERT_TRUE(initLog((home / "log").string()));
    for (const int payType : {1, 2}) {
        SCOPED_TRACE(payType);
        const size_t logBefore = TestHome::readFile(home / "log/log.txt").size();
        const size_t ordersBefore = orders.orders().size();
        server.clearRequests();
        open();
        flow->setOrderTimeout(300);
        orders.setOrderDelay(1500ms);
        if (payType == 2) {
            clickWidget(dlg->payButton(2));
            orders.setPaidAfter(0);
        }
        clickWidget(dlg->submitButton());
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakeCloudOrderService::kCreateOrder) == 1; }));
        // Greyed, and it says what for.
        EXPECT_FALSE(dlg->isEnabled());
        EXPECT_TRUE(dlg->waitingLabel()->isVisible());
        EXPECT_TRUE(dlg->waitingLabel()->text().startsWith(QStringLiteral("正在提交订单"))) << dlg->waitingLabel()->text().toStdString();
        if (payType == 1) saveScreenshot(*dlg, "mail_order_submit_wait");
        dlg->reject();  // the close box while the order is in flight, twice
        dlg->reject();
        QPointer<QMessageBox> wait = nextBox();
        ASSERT_FALSE(wait.isNull());
        EXPECT_EQ(wait->text(), QStringLiteral("订单正在提交，请等待服务器答复后再关闭窗口。"));
        EXPECT_EQ(dlg->findChildren<QMessageBox*>().size(), 1u);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(pumpUntil([&] { return wait.isNull(); }));  // gone once the answer is settled

        QMessageBox* box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("订单请求没有得到确定的结果"))) << box->text().toStdString();
        EXPECT_EQ(box->text().contains(QStringLiteral("交易号：CT")), payType == 2);
        saveScreenshot(*box, payType == 1 ? "mail_order_unknown_balance" : "mail_order_unknown_qr");
        box->accept();
        EXPECT_TRUE(flow->orderUnknown());
        expectLocked();
        ASSERT_TRUE(journalSays(MoneyJournal::State::Unknown));
        EXPECT_GT(journal()[0].amountFen, 0);
        clickWidget(dlg->submitButton());  // one click asks, and "取消" sends nothing
        box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("订单可能已经生成")));
        EXPECT_TRUE(press(box, QStringLiteral("取消")));
        dlg->reject();  // closing asks too
        box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("订单可能已经生成")));
        if (payType == 2) EXPECT_TRUE(box->text().contains(QString::fromStdString(flow->paidTrade())));
        saveScreenshot(*box, payType == 1 ? "mail_order_close_question_balance" : "mail_order_close_question");
        EXPECT_EQ(buttonsOf(box), (QStringList{QStringLiteral("仍然关闭"), QStringLiteral("取消")}));
        EXPECT_TRUE(press(box, QStringLiteral("取消")));
        pumpUntil([] { return false; }, 200);
        EXPECT_TRUE(dlg->isVisible());
        dlg->reject();
        box = nextBox();
        ASSERT_NE(box, nullptr);
        const std::string trade = flow->paidTrade();
        const std::string amount = money::formatFen(journal()[0].amountFen);
        EXPECT_TRUE(press(box, QStringLiteral("仍然关闭")));  // set aside: told with its numbers, and again at the next start
        box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("下次启动时会再提醒"))) << box->text().toStdString();
        if (payType == 2) EXPECT_TRUE(box->text().contains(QString::fromStdString(trade)));
        box->accept();
        EXPECT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }));
        ASSERT_TRUE(journalSays(MoneyJournal::State::Notice));
        MoneyJournal().remove(journal()[0].id);
        const std::string log = TestHome::readFile(home / "log/log.txt").substr(logBefore);
        EXPECT_NE(log.find("Mail order of user 10086 sent, no answer"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("Payment: ") + (payType == 1 ? "balance " : "WeChat Pay ") + amount),
                  std::string::npos)
            << log;
        const std::string given = "closed with its order unsettled: order sent, no answer: it may exist, trade " +
                                  (payType == 2 ? trade + " paid" : "none (balance)") + ", amount " + amount;
        EXPECT_NE(log.find(given), std::string::npos) << log;
        pumpUntil([] { return false; }, 1500);  // the late answer is given
        EXPECT_EQ(orders.orders().size(), ordersBefore + 1);
        EXPECT_EQ(server.requestCount(FakeCloudOrderService::kCreateOrder), 1u);
        EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), payType == 1 ? 0u : 1u);
        dlg.reset();
        orders.setOrderDelay(0ms);
    }
}

// After a lost answer the order is never sent again, even for a QR payment: the request names no
// trade, so a resend of an order that exists would be a second order. The user says it exists or
// sets it aside; the latter tells the trade to claim it with.
TEST_F(MailOrderSubmitWindow, AfterALostAnswerTheOrderIsNeverSentAgain)
{
    open();
    clickWidget(dlg->payButton(2));
    orders.setPaidAfter(0);
    Reply broken = fakes::Reply::ok();
    broken.truncateTo = 5;
    orders.refuseOrders(1, broken);
    clickWidget(dlg->submitButton());
    QMessageBox* box = nextBox();
    ASSERT_NE(box, nullptr);
    box->accept();
    ASSERT_TRUE(flow->orderUnknown());
    const std::string trade = flow->paidTrade();
    ASSERT_FALSE(trade.empty());
    clickWidget(dlg->submitButton());
    box = nextBox();
    ASSERT_NE(box, nullptr);
    // The matter's offers in its order, then the window's "取消"; never "重试".
    EXPECT_EQ(buttonsOf(box), (QStringList{QStringLiteral("订单已生成"), QStringLiteral("稍后再查"), QStringLiteral("取消")}));
    EXPECT_TRUE(press(box, QStringLiteral("稍后再查")));
    box = nextBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QString::fromStdString(trade))) << box->text().toStdString();
    box->accept();
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kCreateOrder), 1u);
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 1u);
}

TEST_F(MailOrderSubmitWindow, AFailedUploadLeavesTheWindowUsable)
{
    open();
    storage.setCallback(fakes::FakeOssStorage::Callback::Fail);
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return visibleWidget<QMessageBox>() != nullptr; }));
    EXPECT_EQ(visibleWidget<QMessageBox>()->text(), QStringLiteral("文件上传失败"));
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_FALSE(flow->progressWindow()->isVisible());
    EXPECT_TRUE(orders.orders().empty());
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 0u);
    visibleWidget<QMessageBox>()->accept();
}

// The window goes (closed by the user, or the program ending) while a step is in flight: its
// worker is cancelled and joined first, nothing turns up afterwards, and an order request that
// was sent still counts and is logged.
TEST_F(MailOrderSubmitWindow, ClosingWhileAStepIsInFlightJoinsItsWorkerAndLosesNothing)
{
    enum class Step { Upload, ThirdPay, OrderAfterQr, OrderFromBalance };
    ASSERT_TRUE(initLog((home / "log").string()));
    const auto logPath = home / "log/log.txt";
    for (const Step step : {Step::Upload, Step::ThirdPay, Step::OrderAfterQr, Step::OrderFromBalance}) {
        SCOPED_TRACE(static_cast<int>(step));
        const size_t logBefore = TestHome::readFile(logPath).size();
        server.clearRequests();
        const size_t ordersBefore = orders.orders().size();
        open();
        if (step == Step::ThirdPay || step == Step::OrderAfterQr) {
            clickWidget(dlg->payButton(2));
            orders.setPaidAfter(0);
        }
        storage.setCallback(step == Step::Upload ? fakes::FakeOssStorage::Callback::Stall
                                                 : fakes::FakeOssStorage::Callback::Relay);
        orders.setDelay(step == Step::Upload ? 0ms : 1500ms);
        clickWidget(dlg->submitButton());
        const auto inFlight = [&] {
            switch (step) {
                case Step::Upload: return storage.stalledCount() == 1;
                case Step::ThirdPay: return server.requestCount(FakeCloudOrderService::kThirdPay) == 1;
                default: return server.requestCount(FakeCloudOrderService::kCreateOrder) == 1;
            }
        };
        ASSERT_TRUE(pumpUntil(inFlight));

        const auto start = steady_clock::now();
        dlg.reset();
        EXPECT_LT(steady_clock::now() - start, 5s);
        storage.releaseStalls();
        pumpUntil([] { return false; }, 300);  // whatever was queued for the window is dropped
        EXPECT_EQ(visibleWidget<QMessageBox>(), nullptr);
        EXPECT_EQ(visibleWidget<CThirdPayDlg>(), nullptr);
        EXPECT_TRUE(notice.isNull());

        const bool ordered = step == Step::OrderAfterQr || step == Step::OrderFromBalance;
        EXPECT_EQ(orders.orders().size(), ordersBefore + (ordered ? 1 : 0));
        EXPECT_EQ(server.requestCount(FakeCloudOrderService::kCreateOrder), ordered ? 1u : 0u);
        const std::string log = TestHome::readFile(logPath).substr(logBefore);
        EXPECT_EQ(log.find("created for user 10086") != std::string::npos, ordered) << log;
        // The answer came to no window: the entry stays as the request left it, for the next start.
        const auto kept = journal();
        ASSERT_EQ(kept.size(), ordered ? 1u : 0u);
        if (ordered) EXPECT_EQ(kept[0].state, MoneyJournal::State::InFlight);
        for (const auto& e : kept) MoneyJournal().remove(e.id);
        EXPECT_EQ(log.find("with no order created"), std::string::npos);
    }
    orders.setDelay(0ms);
}

// Paid, the order refused, and the user closes the window instead of retrying: closing asks
// first; once the user insists, the trade number is on record in the log, once.
TEST_F(MailOrderSubmitWindow, ClosingAfterAPaidOrderFailedAsksAndLogsTheTrade)
{
    ASSERT_TRUE(initLog((home / "log").string()));
    const size_t logBefore = TestHome::readFile(home / "log/log.txt").size();
    open();
    clickWidget(dlg->payButton(2));
    orders.setPaidAfter(0);
    orders.refuseOrders(1, Reply::refused(500, "忙"));
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return !flow->paidTrade().empty() && !flow->busy(); }));
    const std::string trade = flow->paidTrade();
    nextBox()->accept();
    QPushButton* cancel = nullptr;
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("取消")) cancel = b;
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());
    clickWidget(cancel);
    QMessageBox* box = nextBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QString::fromStdString(trade)));
    EXPECT_TRUE(box->text().contains(QStringLiteral("联系客服")));
    EXPECT_TRUE(press(box, QStringLiteral("仍然关闭")));
    // The payment to claim is told with its number and amount before the window goes.
    box = nextBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QString::fromStdString(trade))) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("联系客服退款")));
    box->accept();
    EXPECT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }));
    EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
    dlg.reset();
    const std::string log = TestHome::readFile(home / "log/log.txt").substr(logBefore);
    const std::string line = "order none, trade " + trade + " paid, amount ";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line));
    EXPECT_TRUE(orders.orders().empty());
}

// The user pays on the phone, but the pay window's last poll gets no answer: the window stays,
// locked, with the trade number; closing asks first; "提交" asks about the same trade, and once the
// service answers, the order is made for that payment: one payment, one order.
TEST_F(MailOrderSubmitWindow, APaymentWhoseLastPollGotNoAnswerStaysAndIsAskedAboutAgain)
{
    ASSERT_NO_FATAL_FAILURE(codeWithPollsLost());
    QPointer<CThirdPayDlg> pay(visibleWidget<CThirdPayDlg>());
    orders.setPaidAfter(0);  // paid at the service from now on
    pay->reject();
    QMessageBox* box = nextBox(10000);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(pay.isNull());
    const std::string trade = flow->unknownTrade();
    ASSERT_FALSE(trade.empty());
    EXPECT_TRUE(box->text().contains(QString::fromStdString(trade)));
    EXPECT_TRUE(box->text().contains(QStringLiteral("如已付款请勿重复支付"))) << box->text().toStdString();
    saveScreenshot(*box, "mail_order_payment_unknown");
    box->accept();
    ASSERT_TRUE(pumpUntil([] { return visibleWidget<QMessageBox>() == nullptr; }));
    EXPECT_TRUE(dlg->isVisible());
    expectLocked();
    EXPECT_TRUE(orders.orders().empty());

    answerPolls();
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }));
    ASSERT_EQ(orders.orders().size(), 1u);
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 1u);
    for (const auto& poll : server.requests(FakeCloudOrderService::kPaySee)) EXPECT_EQ(poll.param("out_trade_no"), trade);
    notice->accept();
}

// Two codes of one order, both paid on the phone after the window went: the next start takes the
// first over (its own box says it is paid) and tells the second by number as a payment to claim.
// The entry keeps what it told until the user closed each box; one order, by the first trade.
TEST_F(MailOrderSubmitWindow, TheSecondPaidCodeOfAClosedOrderIsToldAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(codeWithPollsLost());
    visibleWidget<CThirdPayDlg>()->reject();  // the first code: its last poll gets no answer
    QMessageBox* box = nextBox(10000);
    ASSERT_NE(box, nullptr);
    box->accept();
    answerPolls();
    clickWidget(dlg->submitButton());  // asked again: not paid yet, so a second code
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakeCloudOrderService::kThirdPay) == 2; }, 20000));
    ASSERT_TRUE(pumpUntil([] { return visibleWidget<CThirdPayDlg>() != nullptr; }, 20000));
    visibleWidget<CThirdPayDlg>()->reject();  // not paid: the window goes, both trades watched
    ASSERT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }, 20000));
    QThreadPool::globalInstance()->waitForDone(kWaitCapMs);
    setSnapshot(TestHome::readFile(journalFile()));
    orders.setPaidAfter(0);  // both paid on the phone

    restartFromSnapshot();
    QStringList told;
    while (QMessageBox* b = nextBox(2000)) {
        told << b->text();
        ASSERT_EQ(journal().size(), 1u) << "the entry goes only once every box was read";
        b->accept();
        pumpUntil([] { return false; }, 50);
    }
    ASSERT_EQ(told.size(), 2) << told.join(" | ").toStdString();
    told.sort();  // the boxes stack: which shows on top says nothing
    EXPECT_TRUE(told.contains(QStringLiteral("扫码支付已到账（交易号：CT1，金额：10.96元），订单尚未生成。")))
        << told.join(" | ").toStdString();
    const QStringList claim = told.filter(QStringLiteral("交易号：CT2"));
    ASSERT_EQ(claim.size(), 1);
    EXPECT_TRUE(claim[0].contains(QStringLiteral("联系客服退款")));
    expectLocked();
    clickWidget(dlg->submitButton());  // the order, with the first payment
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }, 20000));
    notice->accept();
    EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
    EXPECT_EQ(orders.orders().size(), 1u);
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 2u);
}

// A payment of unknown outcome, and the window closed over it: the next start, still without an
// answer, reopens it. "提交" asks the service about that trade again; while it still does not
// answer no new code opens beside it (the matter's words say so); once paid, the order is made
// for it: one code, one order.
TEST_F(MailOrderSubmitWindow, AReopenedPaymentOfUnknownOutcomeIsAskedAgainOnSubmit)
{
    ASSERT_NO_FATAL_FAILURE(codeWithPollsLost());
    visibleWidget<CThirdPayDlg>()->reject();
    QMessageBox* box = nextBox(10000);
    ASSERT_NE(box, nullptr);
    box->accept();
    dlg->reject();  // the user leaves it: watched, and asked at the next start
    if (QMessageBox* asked = nextBox(1000)) {
        for (QAbstractButton* b : asked->buttons())
            if (b->text() == QStringLiteral("确定") || b->text() == QStringLiteral("仍然关闭")) b->click();
    }
    ASSERT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }, 20000));
    QThreadPool::globalInstance()->waitForDone(kWaitCapMs);
    setSnapshot(TestHome::readFile(journalFile()));

    restartFromSnapshot();  // paySee still cut
    box = nextBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("上次的支付码（交易号：CT1"))) << box->text().toStdString();
    box->accept();
    expectLocked();
    const size_t asked = server.requestCount(FakeCloudOrderService::kPaySee);
    clickWidget(dlg->submitButton());
    box = nextBox(10000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kPaySee), asked + 1);
    EXPECT_TRUE(box->text().contains(QStringLiteral("CT1"))) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("请勿重复支付")));
    box->accept();
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 1u) << "no code beside a payment not known";

    answerPolls();
    orders.setPaidAfter(0);
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }, 20000));
    notice->accept();
    EXPECT_EQ(orders.orders().size(), 1u);
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 1u);
    EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
}

// Every poll of the pay window says "paid", but of another trade: that is no answer about this
// one. Nothing is ordered, nothing is taken from the balance; the window stays locked on its trade.
TEST_F(MailOrderSubmitWindow, APaidAnswerNamingAnotherTradeOrdersNothing)
{
    open();
    const auto paySee = server.handler(FakeCloudOrderService::kPaySee);
    server.handle(FakeCloudOrderService::kPaySee, [](const fakes::RecordedRequest&) {
        return Reply::text(R"({"code":0,"msg":"支付成功","data":{"out_trade_no":"T999999"}})", 200, "application/json");
    });
    clickWidget(dlg->payButton(2));
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([] { return visibleWidget<CThirdPayDlg>() != nullptr; }));
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakeCloudOrderService::kPaySee) >= 2; }));
    QPointer<CThirdPayDlg> pay(visibleWidget<CThirdPayDlg>());
    ASSERT_FALSE(pay.isNull()) << "the pay window closed as paid";
    pay->reject();
    QMessageBox* box = nextBox(10000);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("如已付款请勿重复支付"))) << box->text().toStdString();
    box->accept();
    expectLocked();
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kCreateOrder), 0u);
    EXPECT_TRUE(orders.orders().empty());
    EXPECT_EQ(service.balanceOf(0), 5000);
    EXPECT_NE(flow->unknownTrade(), "T999999");
    server.handle(FakeCloudOrderService::kPaySee, paySee);
}

// The entry is in the journal when the order request reaches the service, and the QR trade when
// the code is polled; once the order is made it leaves.
TEST_F(MailOrderSubmitWindow, TheJournalHoldsTheOrderBeforeItLeavesAndUntilTheNoticeIsRead)
{
    for (const int payType : {1, 2}) {
        SCOPED_TRACE(payType);
        std::vector<MoneyJournal::Entry> atOrder, atPoll;
        std::mutex m;
        const auto orderHandler = server.handler(FakeCloudOrderService::kCreateOrder);
        const auto pollHandler = server.handler(FakeCloudOrderService::kPaySee);
        for (const auto& [path, seen] : {std::pair{FakeCloudOrderService::kCreateOrder, &atOrder},
                                         std::pair{FakeCloudOrderService::kPaySee, &atPoll}}) {
            const auto handler = server.handler(path);
            server.handle(path, [handler, seen = seen, &m](const fakes::RecordedRequest& r) {
                std::lock_guard lock(m);
                if (seen->empty()) *seen = journal();
                return handler(r);
            });
        }
        open();
        if (payType == 2) {
            clickWidget(dlg->payButton(2));
            orders.setPaidAfter(1);
        }
        clickWidget(dlg->submitButton());
        ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }));
        {
            std::lock_guard lock(m);
            ASSERT_EQ(atOrder.size(), 1u);
            EXPECT_EQ(atOrder[0].state, MoneyJournal::State::InFlight);
            EXPECT_EQ(atOrder[0].program, MoneyJournal::kCloudprint);
            EXPECT_GT(atOrder[0].amountFen, 0);
            EXPECT_FALSE(atOrder[0].resume["document_id"].asString().empty());
            EXPECT_EQ(atOrder[0].resume.toStyledString().find("tok-1"), std::string::npos);  // no token kept
            if (payType == 2) {
                ASSERT_EQ(atPoll.size(), 1u);
                EXPECT_EQ(atPoll[0].state, MoneyJournal::State::QrShown);
                EXPECT_EQ(atPoll[0].trade, atOrder[0].trade);
                EXPECT_FALSE(atPoll[0].trade.empty());
            }
        }
        // Made: nothing is owed any more, and the entry goes.
        EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
        notice->accept();
        EXPECT_TRUE(pumpUntil([&] { return dlg->result() == QDialog::Accepted; }));
        dlg.reset();
        server.handle(FakeCloudOrderService::kCreateOrder, orderHandler);
        server.handle(FakeCloudOrderService::kPaySee, pollHandler);
    }
}

// An order answer whose members repeat or that has text after the JSON settles nothing: the order
// may exist. The window stays locked, and one click on "提交" only asks: one order at the service.
TEST_F(MailOrderSubmitWindow, AnOddOrderAnswerIsUnknownAndOneClickMakesNoSecondOrder)
{
    const std::string bodies[] = {R"({"code":0,"msg":"ok","data":{"order_id":"CO7"},"code":1})",
                                  R"({"code":1,"msg":"失败"}<html><body>502</body></html>)"};
    const auto handler = server.handler(FakeCloudOrderService::kCreateOrder);
    for (const std::string& body : bodies) {
        for (const int payType : {1, 2}) {
            SCOPED_TRACE(body + " " + std::to_string(payType));
            server.clearRequests();
            const size_t ordersBefore = orders.orders().size();
            server.handle(FakeCloudOrderService::kCreateOrder, [handler, body](const fakes::RecordedRequest& r) {
                Reply reply = handler(r);  // the order is made
                reply.body = body;
                return reply;
            });
            open();
            if (payType == 2) {
                clickWidget(dlg->payButton(2));
                orders.setPaidAfter(0);
            }
            clickWidget(dlg->submitButton());
            QMessageBox* box = nextBox(20000);
            ASSERT_NE(box, nullptr);
            // An answer came and settled nothing: not "no answer", not a time-out.
            ASSERT_TRUE(box->text().contains(QStringLiteral("订单请求没有得到确定的结果"))) << box->text().toStdString();
            EXPECT_FALSE(box->text().contains(QStringLiteral("未收到")));
            EXPECT_FALSE(box->text().contains(QStringLiteral("超时")));
            box->accept();
            EXPECT_TRUE(dlg->isVisible());
            expectLocked();
            clickWidget(dlg->submitButton());
            box = nextBox();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains(QStringLiteral("订单可能已经生成")));
            EXPECT_TRUE(press(box, QStringLiteral("取消")));
            pumpUntil([] { return false; }, 300);
            EXPECT_EQ(orders.orders().size(), ordersBefore + 1);
            EXPECT_EQ(server.requestCount(FakeCloudOrderService::kCreateOrder), 1u);
            ASSERT_TRUE(journalSays(MoneyJournal::State::Unknown));
            MoneyJournal().remove(journal()[0].id);
            dlg.reset();
        }
    }
    server.handle(FakeCloudOrderService::kCreateOrder, handler);
}

// The program ends (a kill, a crash) while the order request is held: the next start, after the
// same user's login, reopens the window with the order locked; "提交" asks. It is never sent again,
// paid or not (the request names no trade): the user says the order exists or sets it aside
// ("稍后再查"), and nothing is paid again.
TEST_F(MailOrderSubmitWindow, AnOrderLeftInFlightIsResumedLockedAfterTheLogin)
{
    for (const int payType : {1, 2}) {
        SCOPED_TRACE(payType);
        server.clearRequests();
        setSnapshot({});
        const size_t ordersBefore = orders.orders().size();
        open();
        dlg->radio(Dlg::Duplex)->click();  // shown as ordered after the restart
        if (payType == 2) {
            clickWidget(dlg->payButton(2));
            orders.setPaidAfter(0);
        }
        snapshotJournalAt(FakeCloudOrderService::kCreateOrder);
        Reply cut = Reply::ok();
        cut.cutAfter(5);
        orders.refuseOrders(1, cut);  // this one is not made at the service
        clickWidget(dlg->submitButton());
        ASSERT_TRUE(pumpUntil([&] { return flow->orderUnknown(); }));
        const std::string trade = flow->paidTrade();
        const std::string file = dlg->fileEdit()->text().toStdString();
        const std::string documentId = job.strDocumentId;
        restartFromSnapshot();

        QMessageBox* box = nextBox();
        ASSERT_NE(box, nullptr);
        // It says it comes from the last run.
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("上次的订单请求没有得到确定的结果"))) << box->text().toStdString();
        EXPECT_EQ(box->text().contains(QString::fromStdString("交易号：" + trade)), payType == 2);
        saveScreenshot(*dlg, payType == 1 ? "mail_order_resumed_balance" : "mail_order_resumed_qr");
        box->accept();
        EXPECT_TRUE(dlg->showsKept());
        expectLocked();
        EXPECT_EQ(dlg->fileEdit()->text().toStdString(), file);
        EXPECT_TRUE(dlg->radio(Dlg::Duplex)->isChecked());
        EXPECT_TRUE(dlg->radio(Dlg::Duplex)->isVisible());
        EXPECT_EQ(flow->paidTrade(), trade);
        dlg->reject();  // closing asks
        box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(press(box, QStringLiteral("取消")));
        clickWidget(dlg->submitButton());  // "提交" asks
        box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("订单可能已经生成")));
        EXPECT_EQ(buttonsOf(box), (QStringList{QStringLiteral("订单已生成"), QStringLiteral("稍后再查"), QStringLiteral("取消")}));
        saveScreenshot(*box, payType == 1 ? "mail_order_balance_in_doubt" : "mail_order_qr_in_doubt");
        EXPECT_TRUE(press(box, QStringLiteral("稍后再查")));
        box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QStringLiteral("下次启动时会再提醒"))) << box->text().toStdString();
        if (payType == 2) EXPECT_TRUE(box->text().contains(QString::fromStdString(trade))) << box->text().toStdString();
        box->accept();
        EXPECT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }));
        EXPECT_EQ(server.requestCount(FakeCloudOrderService::kCreateOrder), 1u);
        EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), payType == 1 ? 0u : 1u);  // never paid again
        EXPECT_EQ(orders.orders().size(), ordersBefore);
        ASSERT_TRUE(journalSays(MoneyJournal::State::Notice));  // told once at the next start
        MoneyJournal().remove(journal()[0].id);
        dlg.reset();
    }
}

// The program ends with a QR code on screen (here: the pay window closed as the last poll said
// "等待支付"): the trade stays in the journal, since only a paid answer settles it. Paid at the
// next start, or later while the window runs, the window comes back as paid and "提交" makes the
// order with no new code; unpaid past its code's validity, the user is told its number and
// amount once, and it leaves.
TEST_F(MailOrderSubmitWindow, AQrTradeLeftOnScreenIsWatchedUntilPaidOrExpired)
{
    enum class Then { PaidAtStart, PaidLater, Expired };
    for (const Then then : {Then::PaidAtStart, Then::PaidLater, Then::Expired}) {
        SCOPED_TRACE(static_cast<int>(then));
        server.clearRequests();
        setSnapshot({});
        clock = nullptr;
        const size_t ordersBefore = orders.orders().size();
        open();
        clickWidget(dlg->payButton(2));
        orders.setPaidAfter(1000);
        clickWidget(dlg->submitButton());
        ASSERT_TRUE(pumpUntil([] { return visibleWidget<CThirdPayDlg>() != nullptr; }));
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakeCloudOrderService::kPaySee) >= 1; }));
        visibleWidget<CThirdPayDlg>()->reject();
        ASSERT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }));
        QThreadPool::globalInstance()->waitForDone(kWaitCapMs);  // the closed window's last write
        auto kept = journal();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].state, MoneyJournal::State::QrShown);
        const MoneyJournal::Entry shown = kept[0];
        setSnapshot(TestHome::readFile(journalFile()));
        if (then == Then::PaidAtStart) orders.setPaidAfter(0);  // paid on the phone after the window went
        const int64_t late = then == Then::Expired ? MailOrderTradeWatch::kWatchSeconds + MoneyMatter::kPollAnswerSeconds : 60;
        clock = [when = shown.when, late] { return when + late; };
        const size_t pollsBefore = server.requestCount(FakeCloudOrderService::kPaySee);
        restartFromSnapshot();
        EXPECT_EQ(server.requestCount(FakeCloudOrderService::kPaySee), pollsBefore + 1);
        if (then == Then::Expired) {
            QMessageBox* box = nextBox();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->text().contains(QString::fromStdString(shown.trade))) << box->text().toStdString();
            EXPECT_TRUE(box->text().contains(QString::fromStdString(money::formatFen(shown.amountFen) + "元")));
            EXPECT_TRUE(box->text().contains(QStringLiteral("联系客服")));
            EXPECT_FALSE(dlg->choicesLocked());
            EXPECT_EQ(journal().size(), 1u);  // until the user has read it
            box->accept();
            EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
            EXPECT_TRUE(pumpUntil([&] { return flow->watch().empty(); }));
            dlg.reset();
            continue;
        }
        if (then == Then::PaidLater) {
            pumpUntil([] { return false; }, 300);
            EXPECT_EQ(visibleWidget<QMessageBox>(), nullptr);
            EXPECT_FALSE(dlg->showsKept());
            ASSERT_EQ(journal().size(), 1u);  // "等待支付" settles nothing
            EXPECT_EQ(journal()[0].state, MoneyJournal::State::QrShown);
            orders.setPaidAfter(0);
            flow->setWatchInterval(50);  // asked again while the window runs
        }
        QMessageBox* box = nextBox(20000);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QString::fromStdString(shown.trade)));
        EXPECT_TRUE(box->text().contains(QStringLiteral("扫码支付已到账"))) << box->text().toStdString();
        box->accept();
        expectLocked();
        EXPECT_TRUE(journalSays(MoneyJournal::State::PaidNoOrder));
        clickWidget(dlg->submitButton());  // paid: the order goes at once, for that trade
        ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }));
        EXPECT_EQ(orders.orders().size(), ordersBefore + 1);
        EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 1u);
        EXPECT_EQ(service.balanceOf(0), 5000) << "paid by the trade, not from the balance";
        notice->accept();
        EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
        dlg.reset();
    }
}

// A trade the journal calls paid is the service's word only once paySee says so about that very
// trade. A trade the service never issued, or a "paid" that names another trade: the window comes
// back locked on the trade, no order and no charge; "取消" closes it with the trade and amount
// told and logged, and the trade stays watched. Paid at the service: the order is made for it,
// once, not from the balance.
TEST_F(MailOrderSubmitWindow, ATradeTheJournalCallsPaidIsAskedAboutBeforeItIsOrdered)
{
    ASSERT_TRUE(initLog((home / "log").string()));
    enum class Service { NeverIssued, NamesAnotherTrade, Paid };
    const auto paySee = server.handler(FakeCloudOrderService::kPaySee);
    for (const Service said : {Service::NeverIssued, Service::NamesAnotherTrade, Service::Paid}) {
        SCOPED_TRACE(static_cast<int>(said));
        server.handle(FakeCloudOrderService::kPaySee, paySee);
        server.clearRequests();
        const size_t ordersBefore = orders.orders().size();
        const int64_t balanceBefore = service.balanceOf(0);
        open();
        clickWidget(dlg->payButton(2));
        orders.setPaidAfter(1000);
        clickWidget(dlg->submitButton());
        ASSERT_TRUE(pumpUntil([] { return visibleWidget<CThirdPayDlg>() != nullptr; }));
        visibleWidget<CThirdPayDlg>()->reject();
        ASSERT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }));
        QThreadPool::globalInstance()->waitForDone(kWaitCapMs);  // the pay window's polls still out
        ASSERT_TRUE(journalSays(MoneyJournal::State::QrShown));
        MoneyJournal::Entry paid = journal()[0];
        paid.state = MoneyJournal::State::PaidNoOrder;
        paid.resume.removeMember("matter");  // as an older version wrote it: read from its state
        if (said == Service::NeverIssued) paid.trade = "4242424242";
        ASSERT_TRUE(MoneyJournal().put(paid));
        setSnapshot(TestHome::readFile(journalFile()));
        if (said == Service::Paid) orders.setPaidAfter(0);
        if (said == Service::NamesAnotherTrade)
            server.handle(FakeCloudOrderService::kPaySee, [](const fakes::RecordedRequest&) {
                return Reply::text(R"({"code":0,"msg":"支付成功","data":{"out_trade_no":"T999999"}})", 200,
                                   "application/json");
            });
        const size_t logBefore = TestHome::readFile(home / "log/log.txt").size();
        const size_t pollsBefore = server.requestCount(FakeCloudOrderService::kPaySee);
        restartFromSnapshot();
        const auto asked = server.requests(FakeCloudOrderService::kPaySee);
        ASSERT_EQ(asked.size(), pollsBefore + 1) << "asked once at the start";
        EXPECT_EQ(asked.back().param("out_trade_no"), paid.trade);
        QMessageBox* box = nextBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(QString::fromStdString(paid.trade))) << box->text().toStdString();
        expectLocked();
        if (said != Service::Paid) {
            // The last run's code, with its amount in yuan.
            const std::string amount = money::formatFen(paid.amountFen);
            EXPECT_TRUE(box->text().startsWith(QStringLiteral("上次的支付码"))) << box->text().toStdString();
            EXPECT_TRUE(box->text().contains(QString::fromStdString(paid.trade + "，金额：" + amount + "元")));
            box->accept();
            EXPECT_EQ(flow->unknownTrade(), paid.trade);
            EXPECT_TRUE(flow->paidTrade().empty());
            dlg->reject();  // nothing to claim or in doubt: it closes, and the trade stays watched
            EXPECT_TRUE(pumpUntil([&] { return !dlg->isVisible(); }));
            // Not known paid: it stays watched, asked again at the next start (the journal keeps
            // its own "paid", which is never the service's word).
            QThreadPool::globalInstance()->waitForDone(kWaitCapMs);  // the closed window's last write
            ASSERT_EQ(journal().size(), 1u);
            EXPECT_EQ(journal()[0].trade, paid.trade);
            MoneyJournal().remove(journal()[0].id);
            const std::string log = TestHome::readFile(home / "log/log.txt").substr(logBefore);
            EXPECT_NE(log.find("trade " + paid.trade + " of unknown outcome: it may have been paid, amount " + amount),
                      std::string::npos)
                << log;
        } else {
            EXPECT_TRUE(box->text().contains(QStringLiteral("扫码支付已到账"))) << box->text().toStdString();
            box->accept();
            clickWidget(dlg->submitButton());
            ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }));
            notice->accept();
            EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
        }
        EXPECT_EQ(orders.orders().size(), ordersBefore + (said == Service::Paid ? 1 : 0));
        EXPECT_EQ(service.balanceOf(0), balanceBefore) << "never paid from the balance";
        EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 1u);
        dlg.reset();
    }
    server.handle(FakeCloudOrderService::kPaySee, paySee);
}

// Another process holds the journal's lock at the start: the window runs all the while, and once
// the bounded wait is over it says the records could not be read.
TEST_F(MailOrderSubmitWindow, AJournalLockHeldElsewhereIsToldAndBlocksNothing)
{
    std::filesystem::create_directories(journalFile().parent_path());
    const std::string lockPath = journalFile().string() + ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    makeWindow("tok-1", job);
    flow->resume();
    EXPECT_TRUE(flow->watching());
    ASSERT_TRUE(pumpUntil([&] { return dlg->listsLoaded(); }));  // the window works meanwhile
    QMessageBox* box = nextBox(20000);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("支付记录暂时无法读取"))) << box->text().toStdString();
    box->accept();
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_FALSE(dlg->choicesLocked());
    ::close(fd);
}

// Another process holds the journal's lock when the order's answer comes, and while the user
// closes the notice: the window keeps answering (the writes wait off the GUI thread) and the
// journal says what happened once the lock is free.
TEST_F(MailOrderSubmitWindow, AJournalLockHeldAfterTheMoneyMovedFreezesNothing)
{
    std::filesystem::create_directories(journalFile().parent_path());
    const std::string lockPath = journalFile().string() + ".lock";
    std::atomic<int> fd{-1};
    const auto handler = server.handler(FakeCloudOrderService::kCreateOrder);
    server.handle(FakeCloudOrderService::kCreateOrder, [&, handler](const fakes::RecordedRequest& r) {
        const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
        if (held >= 0 && ::flock(held, LOCK_EX) == 0) fd = held;
        return handler(r);
    });
    open();
    // The longest the event loop went without running a 20 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return fd >= 0; }));
    sinceTick.start();
    ticker.start(20);
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }));
    notice->accept();
    EXPECT_TRUE(pumpUntil([&] { return dlg->result() == QDialog::Accepted; }));
    pumpUntil([] { return false; }, 500);
    ticker.stop();
    EXPECT_LT(longestGap, MoneyJournal::kLockWaitMs * 2 / 3) << "the GUI thread waited for the journal";
    ::close(fd);
    EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
    EXPECT_EQ(orders.orders().size(), 1u);
    server.handle(FakeCloudOrderService::kCreateOrder, handler);
}

// Killed while the order notice showed: the order is made and nothing is owed, so the next start
// has nothing to reopen or tell.
TEST_F(MailOrderSubmitWindow, AnOrderMadeLeavesNothingForTheNextStart)
{
    open();
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }));
    ASSERT_TRUE(pumpUntil([&] { return journal().empty(); }));
    setSnapshot(TestHome::readFile(journalFile()));
    restartFromSnapshot();
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(visibleWidget<QMessageBox>(), nullptr);
    EXPECT_FALSE(dlg->choicesLocked());
    EXPECT_EQ(orders.orders().size(), 1u);
}

// The journal takes no more entries (here: full of this user's, from another program): nothing is
// sent, no code is shown, and the user is told.
TEST_F(MailOrderSubmitWindow, NoOrderAndNoCodeWhenTheJournalCannotBeWritten)
{
    MoneyJournal full;
    for (size_t i = 0; i < MoneyJournal::kMaxEntries; ++i) {
        MoneyJournal::Entry e;
        e.id = MoneyJournal::newId();
        e.program = MoneyJournal::kVrkMonitor;
        e.user = "10086";
        e.state = MoneyJournal::State::Notice;
        ASSERT_TRUE(full.put(e));
    }
    for (const int payType : {1, 2}) {
        SCOPED_TRACE(payType);
        open();
        if (payType == 2) clickWidget(dlg->payButton(2));
        clickWidget(dlg->submitButton());
        QMessageBox* box = nextBox(20000);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), MoneyJournal::faultWords(MoneyJournal::Fault::Full));
        box->accept();
        EXPECT_TRUE(dlg->isEnabled());
        EXPECT_EQ(visibleWidget<CThirdPayDlg>(), nullptr);
        EXPECT_EQ(server.requestCount(FakeCloudOrderService::kCreateOrder), 0u);
        EXPECT_TRUE(orders.orders().empty());
        dlg.reset();
    }
}

}  // namespace
