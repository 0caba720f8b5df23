// The panel and the pay window offscreen, against the loopback services, with their blocking
// calls on the thread pool as in the program.
#include "ui/CShareDialog.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "../cloud/ShareTestEnv.h"
#include "HeldReplies.h"
#include "SlowReplies.h"
#include "UiTestSupport.h"
#include "ui/CMainDialog.h"
#include "ui/CThirdPayDlg.h"
#include "Money.h"
#include "ui/ImageButton.h"
#include "ui/PictureLabel.h"
#include "ui/QvrUIDeviceList.h"
#include "ui/TitledToolTip.h"

namespace {

// Shows the share panel inside a plain QDialog, against the loopback services of ShareTestEnv. It
// counts jobStatusChanged signals and finds message boxes and pay windows by scanning the visible
// top-level widgets.
class SharePanel : public ShareTest {
protected:
    void SetUp() override
    {
        testApp();
        useBuiltUiResources();
    }

    // A panel in a window of its own, its first lists and price arrived.
    CShareDialog& show(unsigned runMode = 2)
    {
        // Each call replaces window, which deletes the previous window and the panel parented to
        // it. panel is then pointed at the new one.
        window = std::make_unique<QDialog>();
        panel = new CShareDialog(deps(runMode), user, job, window.get());
        window->resize(panel->size());
        connect();
        window->show();
        // Returns only once the controller's first refresh is done and the price has stopped
        // loading, so tests start from settled lists.
        EXPECT_TRUE(pumpUntil([&] { return !panel->controller().refreshing() && !priceLoading(); }));
        return *panel;
    }
    void connect()
    {
        QObject::connect(panel, &CShareDialog::jobStatusChanged, [this] { ++statusSignals; });
    }
    bool priceLoading() const
    {
        return panel->controller().priceState() == ShareController::PriceState::Loading;
    }
    static QMessageBox* openMessage()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    static CThirdPayDlg* payWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* pay = qobject_cast<CThirdPayDlg*>(w); pay && pay->isVisible()) return pay;
        return nullptr;
    }

    std::unique_ptr<QDialog> window;
    CShareDialog* panel = nullptr;
    int statusSignals = 0;
};

TEST_F(SharePanel, ShowsThePriceAndPaysFromTheBalance)
{
    printing.setPagePrice(617, 617);  // 3 pages x 2 copies: 37.02
    CShareDialog& p = show();
    EXPECT_EQ(p.accountCombo()->count(), 3);
    EXPECT_EQ(p.accountCombo()->currentText(), QStringLiteral("示范企业"));
    EXPECT_EQ(p.deviceList()->count(), 2);
    EXPECT_EQ(p.priceLabel()->text(), QStringLiteral("37.02"));
    EXPECT_EQ(p.balanceButton()->text(), QStringLiteral("余额支付（剩余100.00zu）"));
    EXPECT_FALSE(p.wechatButton()->isVisible());

    // The personal account pays by QR code too.
    p.accountCombo()->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which only user interaction does, so the test emits
    // it to make the panel switch accounts.
    emit p.accountCombo()->activated(2);
    ASSERT_TRUE(pumpUntil([&] { return !priceLoading(); }));
    EXPECT_TRUE(p.wechatButton()->isVisible());
    EXPECT_EQ(p.wechatButton()->text(), QStringLiteral("微信支付（37.02元）"));
    EXPECT_EQ(p.alipayButton()->text(), QStringLiteral("支付宝（37.02元）"));
    EXPECT_EQ(p.deviceList()->count(), 3);
    saveScreenshot(*window, QStringLiteral("share_panel_price"));

    // A device picked in the list is priced at once; the old price is gone meanwhile.
    p.deviceList()->setCurrentRow(2);
    // Picking a row updates the controller at once and clears the shown price before the new one
    // loads.
    EXPECT_EQ(p.controller().deviceIndex(), 2);
    EXPECT_NE(p.priceLabel()->text(), QStringLiteral("37.02"));
    ASSERT_TRUE(pumpUntil([&] { return !priceLoading(); }));
    p.deviceList()->setCurrentRow(0);
    ASSERT_TRUE(pumpUntil([&] { return !priceLoading(); }));

    clickWidget(p.printButton());
    ASSERT_TRUE(pumpUntil([&] { return statusSignals == 1; }));
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    // The balance of 10000 minus the price of 3702 shows the whole price was taken once. These
    // amounts display as 100.00 and 37.02 above.
    EXPECT_EQ(printing.balance(), 10000 - 3702);
}

// A terminal that never logs in has no user name and, before its devices come, no printer: the
// greeting reads without the name and "立即打印" waits for a printer to choose.
TEST_F(SharePanel, WithoutANameTheGreetingReadsAndPrintWaitsForAPrinter)
{
    user.strUserName.clear();
    CShareDialog& p = show(1);  // a mode that lists no printer
    // Collects every label that starts with the greeting, so a second greeting carrying a name
    // would also show up.
    const QStringList greetings = [&] {
        QStringList texts;
        for (QLabel* l : p.findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("您好"))) texts << l->text();
        return texts;
    }();
    EXPECT_EQ(greetings, QStringList{QStringLiteral("您好，欢迎使用Qivora智能云打印系统")});
    EXPECT_FALSE(p.printButton()->isEnabled());
    saveScreenshot(*window, QStringLiteral("share_panel_no_name_no_printer"));
    // Refreshing in this mode still lists no printer, so printing stays disabled.
    p.controller().refresh();
    EXPECT_FALSE(p.printButton()->isEnabled()) << "still none";

    // show replaces the window. In mode 2 a printer is listed, so printing becomes enabled.
    CShareDialog& listed = show(2);
    EXPECT_TRUE(listed.printButton()->isEnabled());
}

TEST_F(SharePanel, TheDetailTipShowsTheFeeListUnderItsTitleBlackOnWhite)
{
    CShareDialog& p = show();
    // The fee list comes from the controller's price. The tip must contain it HTML-escaped under
    // the bold title.
    const QString explain = QString::fromStdU16String(p.controller().price().explain);
    ASSERT_FALSE(explain.isEmpty());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(p.detailLabel(), &enter);
    ASSERT_TRUE(pumpUntil([&] { return p.detailTip()->isVisible(); }));
    EXPECT_TRUE(p.detailTip()->text().startsWith(QStringLiteral("<b>费用详单：</b><br>")));
    EXPECT_TRUE(p.detailTip()->text().contains(explain.toHtmlEscaped()));
    const QImage shot = p.detailTip()->grab().toImage();
    saveScreenshot(*p.detailTip(), QStringLiteral("share_panel_detail_tip"));
    // The pixel near the left edge at mid-height must be the white background.
    EXPECT_EQ(shot.pixelColor(3, shot.height() / 2), QColor(Qt::white));
    int darkest = 255;
    // Every pixel must be grey, with red and blue within 8 of each other. A darkest red channel
    // below 60 shows that black text was drawn.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            EXPECT_LE(qAbs(c.red() - c.blue()), 8) << "no colour but grey: " << x << "," << y;
            darkest = qMin(darkest, c.red());
        }
    EXPECT_LT(darkest, 60);  // the text is black

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(p.detailLabel(), &leave);
    EXPECT_FALSE(p.detailTip()->isVisible());
}

TEST_F(SharePanel, SaysWhyThereIsNoPrice)
{
    // The refusal text contains markup. The note must show it literally, as plain text, after its
    // prefix.
    printing.queueBadReplies(fakes::FakePrintingService::kBudget, {fakes::Reply::refused(7, "<b>设备维护中</b>")});
    CShareDialog& p = show();
    EXPECT_EQ(p.priceLabel()->text(), QStringLiteral("--"));
    EXPECT_EQ(p.noteLabel()->text(), QStringLiteral("无法获取打印费用：<b>设备维护中</b>"));
    EXPECT_EQ(p.noteLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(p.balanceButton()->text(), QStringLiteral("余额支付"));
    // Printing without a price opens a box with the same plain-text message and never signals a
    // status change.
    clickWidget(p.printButton());
    ASSERT_TRUE(pumpUntil([] { return openMessage() != nullptr; }));
    QMessageBox* box = openMessage();
    EXPECT_EQ(box->text(), p.noteLabel()->text());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->close();
    EXPECT_EQ(statusSignals, 0);
}

TEST_F(SharePanel, ProductionLayoutAndEscape)
{
    job->isProduce = true;
    CShareDialog& p = show();
    // Production layout hides the account, price and payment controls and puts the print button
    // and device list at fixed positions.
    EXPECT_EQ(p.size(), QSize(550, 470));
    EXPECT_FALSE(p.accountCombo()->isVisible());
    EXPECT_FALSE(p.priceLabel()->isVisible());
    EXPECT_FALSE(p.balanceButton()->isVisible());
    EXPECT_FALSE(p.wechatButton()->isVisible());
    EXPECT_TRUE(p.printButton()->isVisible());
    EXPECT_EQ(p.printButton()->geometry(), QRect(100, 380, 216, 49));
    EXPECT_EQ(p.deviceList()->geometry().topLeft(), QPoint(12, 100));
    saveScreenshot(*window, QStringLiteral("share_panel_production"));

    // Escape on the panel leaves its window open.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(p.deviceList(), &escape);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SharePanel, QrPaymentThroughThePayWindow)
{
    // With a confirm-after of 1, the service reports the QR payment as paid while the pay window
    // polls.
    printing.setQrConfirmAfter(1);
    CShareDialog& p = show();
    p.accountCombo()->setCurrentIndex(2);
    emit p.accountCombo()->activated(2);
    ASSERT_TRUE(pumpUntil([&] { return !priceLoading(); }));
    clickWidget(p.wechatButton());
    // The QR button sets pay type 2, which the pay window shows as its scan instruction.
    EXPECT_EQ(p.controller().payType(), 2);
    clickWidget(p.printButton());
    ASSERT_TRUE(pumpUntil([] { return payWindow() != nullptr; }));
    CThirdPayDlg* pay = payWindow();
    EXPECT_EQ(pay->windowTitle(), QStringLiteral("第三方支付"));
    EXPECT_EQ(pay->messageText(), QStringLiteral("请使用微信扫码支付"));
    // What it pays and under which number stand under the instruction.
    const QString details = pay->detailsText();
    EXPECT_TRUE(details.contains(QString::fromStdString(money::formatFen(p.controller().price().printAmount)) + "元"))
        << details.toStdString();
    EXPECT_FALSE(pay->qrPicture()->image().isNull());
    saveScreenshot(*pay, QStringLiteral("third_pay_dialog"));
    // The success message comes before the pay window closes itself, and after that the panel
    // settles the job and signals once.
    ASSERT_TRUE(pumpUntil([&] { return pay->messageText() == QStringLiteral("支付成功，2秒后自动关闭"); }));
    QPointer<CThirdPayDlg> guard(pay);
    ASSERT_TRUE(pumpUntil([&] { return statusSignals == 1; }));
    // A QPointer is used because the pay window may already be deleted after closing.
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    EXPECT_EQ(printing.charges().at(0).method, "qr");
    EXPECT_TRUE(details.contains(QString::fromStdString("交易号：" + printing.charges().at(0).tradeNo)))
        << details.toStdString();
    // Paid by QR code: the panel shows that, not the balance.
    EXPECT_EQ(p.controller().payType(), 2);
}

// The real job window around the panel, the service slow to answer confirmPrint.
class JobWindowWithPanel : public SharePanel {
protected:
    // Builds the real CMainDialog with empty Deps and a factory that makes the real panel from the
    // given controller deps. result keeps the finished code and stays -1 until the window ends.
    void open(ShareController::Deps d)
    {
        MainDialogPages pages;
        pages.makeSharePanel = [this, d](QWidget* parent) {
            panel = new CShareDialog(d, user, job, parent);
            return panel;
        };
        dlg = std::make_unique<CMainDialog>(user, job, pages, CMainDialog::Deps{});
        QObject::connect(dlg.get(), &QDialog::finished, [this](int r) { result = r; });
        dlg->show();
        ASSERT_TRUE(pumpUntil([&] { return !panel->controller().refreshing() && !priceLoading(); }));
    }
    // Prints and presses the close box once the service has the confirmation.
    void printThenClose()
    {
        // The test waits until the service has received confirmPrint, so the close box lands while
        // the charge is in flight. The window must stay open, and the panel note must say it is
        // waiting.
        clickWidget(panel->printButton());
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount(fakes::FakePrintingService::kConfirmPrint) == 1; }));
        dlg->close();
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(panel->noteLabel()->text().contains(QString::fromUtf8(ShareController::kWaitingToLeave)))
            << panel->noteLabel()->text().toStdString();
    }
    // A window whose confirmation is answered after the panel gave up on it (the service charged).
    void openWithTheChargeAnswerLost()
    {
        // The first confirmPrint reply is lost after the service has charged, so the panel never
        // learns the outcome of that call.
        fakes::lostReplies(server, fakes::FakePrintingService::kConfirmPrint, 1);
        open(deps(2));
    }
    std::unique_ptr<CMainDialog> dlg;
    int result = -1;
};

TEST_F(JobWindowWithPanel, ClosedDuringTheChargeTheWindowWaitsAndThePaidJobPrints)
{
    // The confirmPrint reply is held until release, which keeps the charge in flight.
    fakes::HeldReplies charge(server, fakes::FakePrintingService::kConfirmPrint);
    open(deps(2));
    printThenClose();
    saveScreenshot(*dlg, QStringLiteral("job_window_waiting_for_charge"));
    charge.release();
    // Releasing the answer lets the held close go through as Accepted, with exactly one charge.
    ASSERT_TRUE(pumpUntil([&] { return result != -1; }));
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    EXPECT_EQ(printing.charges().size(), 1u);
}

TEST_F(JobWindowWithPanel, ClosedDuringAChargeWhoseAnswerIsLostAsksAndTheRetryConfirmsTheSameOrder)
{
    fakes::HeldReplies charge(server, fakes::FakePrintingService::kConfirmPrint, 1,
                              [](fakes::Reply& r) { r.cutAfter(0); });  // then lost
    open(deps(2));
    // Saved before printing, to check that the retry confirms the same order id.
    const std::string order = job->strOrderId;
    printThenClose();
    charge.release();
    ASSERT_TRUE(pumpUntil([] { return openMessage() != nullptr; }));
    QMessageBox* box = openMessage();
    EXPECT_TRUE(box->text().contains(QString::fromStdString(order)));
    EXPECT_TRUE(box->text().contains(QStringLiteral("可能已经扣费")));
    saveScreenshot(*box, QStringLiteral("job_window_lost_charge_question"));
    // No returns to the window, which then offers a retry, locks the account choice and names the
    // order in its note.
    clickWidget(box->button(QMessageBox::No));  // back to the window
    ASSERT_TRUE(pumpUntil([] { return openMessage() == nullptr; }));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(panel->printButton()->text(), QStringLiteral("重试"));
    EXPECT_FALSE(panel->accountCombo()->isEnabled());
    EXPECT_TRUE(panel->noteLabel()->text().contains(QString::fromStdString(order)));
    saveScreenshot(*dlg, QStringLiteral("job_window_lost_charge_retry"));

    // The retry confirms the same order, and the service still records one charge.
    clickWidget(panel->printButton());
    ASSERT_TRUE(pumpUntil([&] { return result != -1; }));
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    EXPECT_EQ(printing.charges().size(), 1u);
    // Every confirmPrint that was sent carried the original order id.
    for (const auto& c : server.requests(fakes::FakePrintingService::kConfirmPrint)) EXPECT_EQ(c.param("order_id"), order);
}

// A lost charge offers "稍后再查" beside "重试": it sets the job aside with its numbers in a box,
// and the window goes.
TEST_F(JobWindowWithPanel, ALostChargeOffersCheckLaterWhichSetsItAsideAndLetsTheWindowGo)
{
    openWithTheChargeAnswerLost();
    const std::string order = job->strOrderId;
    clickWidget(panel->printButton());
    // The longer 10-second limit leaves room for the panel to give up on the lost reply.
    ASSERT_TRUE(pumpUntil([&] { return panel->sideButton()->isVisible() && panel->sideButton()->isEnabled(); }, 10000));
    EXPECT_EQ(panel->sideButton()->text(), QStringLiteral("稍后再查"));
    EXPECT_EQ(panel->printButton()->text(), QStringLiteral("重试"));
    EXPECT_TRUE(panel->printButton()->isEnabled());
    saveScreenshot(*dlg, QStringLiteral("job_window_lost_charge_two_ways"));
    clickWidget(panel->sideButton());
    ASSERT_TRUE(pumpUntil([] { return openMessage() != nullptr; }));
    QMessageBox* box = openMessage();
    EXPECT_TRUE(box->text().contains(QString::fromStdString(order))) << box->text().toStdString();
    saveScreenshot(*box, QStringLiteral("job_window_set_aside_box"));
    // Accepting the box ends the window as Rejected with the job not paid, although the service
    // recorded one charge.
    box->accept();
    ASSERT_TRUE(pumpUntil([&] { return result != -1; }));
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_NE(job->nStatus.load(), kJobPaid);
    EXPECT_EQ(printing.charges().size(), 1u);
}

// The user pays on the phone, but the pay window's last poll gets no answer: the job window names
// the trade as not confirmed, never unpaid; printing again asks about the same trade first, and
// its payment then confirms the print: no second code.
TEST_F(JobWindowWithPanel, APaymentWhoseLastPollGotNoAnswerIsAskedAboutAgainNeverDropped)
{
    printing.setQrConfirmAfter(1000);  // not paid while the window polls
    open(deps(2));
    panel->controller().selectAccount(panel->accountCombo()->count() - 1);
    ASSERT_TRUE(pumpUntil([&] { return !priceLoading(); }));
    clickWidget(panel->wechatButton());
    clickWidget(panel->printButton());
    ASSERT_TRUE(pumpUntil([] { return payWindow() != nullptr; }));
    QPointer<CThirdPayDlg> pay(payWindow());

    // The real paySee handler is kept and wrapped, so each reply is cut off and the polls get no
    // usable answer.
    const auto paySee = server.handler(fakes::FakePrintingService::kPaySee);
    server.handle(fakes::FakePrintingService::kPaySee,
                  [paySee](const fakes::RecordedRequest& r) { return paySee(r).cutAfter(0); });
    // From here the service counts the payment as made, but the cut replies hide that from the pay
    // window.
    printing.setQrConfirmAfter(0);  // paid at the service from now on
    pay->reject();
    // Closing the pay window runs a last poll, which gets no answer. The panel must stop printing
    // and keep the trade as unknown rather than drop it.
    ASSERT_TRUE(pumpUntil([&] { return pay.isNull() && !panel->controller().printing(); }, 10000));
    ASSERT_TRUE(panel->controller().matter());
    ASSERT_EQ(panel->controller().matter()->trades().size(), 1u);
    const std::string trade = panel->controller().matter()->trades()[0].number;
    EXPECT_EQ(openMessage(), nullptr);
    EXPECT_TRUE(panel->noteLabel()->text().contains(QString::fromStdString(trade)));
    EXPECT_TRUE(panel->noteLabel()->text().contains(QStringLiteral("请勿重复支付")));
    saveScreenshot(*dlg, QStringLiteral("job_window_payment_unknown"));

    // Printing asks about the same trade: paid, the print is confirmed without another code.
    server.handle(fakes::FakePrintingService::kPaySee, paySee);
    // With the handler restored, printing first asks about the kept trade. It is paid, so the
    // print is confirmed without opening a new pay window.
    clickWidget(panel->printButton());
    ASSERT_TRUE(pumpUntil([&] { return result != -1; }));
    EXPECT_EQ(payWindow(), nullptr);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    ASSERT_EQ(printing.charges().size(), 1u);
    EXPECT_EQ(printing.charges()[0].tradeNo, trade);
    // Counts the confirmPrint calls with pay_type 2. A count of one means no second QR payment was
    // started.
    size_t qrRounds = 0;
    for (const auto& c : server.requests(fakes::FakePrintingService::kConfirmPrint))
        qrRounds += c.param("pay_type") == "2";
    EXPECT_EQ(qrRounds, 1u);
}

// Opens the pay window directly, for a trade that open2 creates at the fake service, and counts
// its finished signals.
class PayWindow : public SharePanel {
protected:
    // A pay window for a trade the service knows.
    std::unique_ptr<CThirdPayDlg> open(int payType, int timeoutMs = 5000)
    {
        // The trade must exist before the request is filled in.
        open2();
        PayRequest r;
        r.baseUrl = server.baseUrl();
        r.token = "tok-1";
        r.outTradeNo = trade;
        r.payCodeUrl = fakes::FakePrintingService::payUrlFor(trade);
        r.statusPath = "/w1/Printing/paySee";
        r.payType = payType;
        r.timeoutMs = timeoutMs;
        auto dlg = std::make_unique<CThirdPayDlg>(r);
        QObject::connect(dlg.get(), &QDialog::finished, [this](int) { ++finished; });
        dlg->show();
        return dlg;
    }
    // Opens an order and its QR payment at the service.
    void open2()
    {
        // A budget call creates the order. confirmPrint with pay_type 2 then opens its QR payment
        // and returns the trade number the window polls.
        const auto budget = callApi(server.baseUrl(), "/w1/Printing/budget",
                                    {{"token", "t"}, {"device_id", "11"}, {"num", "1"}, {"page", "1"}}, "post", 5000);
        const auto confirm = callApi(server.baseUrl(), "/w1/Printing/confirmPrint",
                                     {{"token", "t"}, {"order_id", budget["data"]["order_id"].asString()},
                                      {"pay_type", "2"}, {"print_type", "1"}},
                                     "post", 5000);
        trade = confirm["data"]["out_trade_no"].asString();
    }
    std::string trade;
    int finished = 0;
};

TEST_F(PayWindow, InstructionByPayType)
{
    // Type 2 gives the first instruction. Types 3 and 1 both give the second.
    for (auto [type, text] : {std::pair{2, "请使用微信扫码支付"}, {3, "请使用支付宝扫码支付"}, {1, "请使用支付宝扫码支付"}}) {
        auto dlg = open(type);
        EXPECT_EQ(dlg->messageText(), QString::fromUtf8(text));
    }
}

TEST_F(PayWindow, ClosedInTheLastSecondStillCountsAPayment)
{
    // Paid just before the close: the window polls once more and reports it.
    printing.setQrConfirmAfter(0);
    // The payment is already confirmed, so after reject the window stays visible until its one
    // final poll reports it as paid.
    auto dlg = open(2);
    dlg->reject();
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
    EXPECT_TRUE(dlg->paid());
    EXPECT_EQ(server.requestCount("/w1/Printing/paySee"), 1u);
    const auto poll = server.requests("/w1/Printing/paySee").at(0);
    EXPECT_EQ(poll.method, "POST");
    EXPECT_EQ(poll.param("out_trade_no"), trade);
    // With an empty body, out_trade_no must arrive as a parameter outside the body.
    EXPECT_TRUE(poll.body.empty());

    // Not paid: closes after that one poll, unpaid; a refusal's text is shown meanwhile.
    printing.setQrConfirmAfter(1000);
    // One refusal is queued. Its message shows while the window keeps polling, and after reject a
    // final poll finds the payment unpaid, making two polls in all.
    printing.queueBadReplies("/w1/Printing/paySee", {fakes::Reply::refused(1, "支付失败，请重新扫码")});
    finished = 0;
    server.clearRequests();
    dlg = open(3);
    ASSERT_TRUE(pumpUntil([&] { return dlg->messageText() == QStringLiteral("支付失败，请重新扫码"); }));
    dlg->reject();
    ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
    EXPECT_FALSE(dlg->paid());
    EXPECT_EQ(dlg->outcome(), PayEnd::Unpaid);
    EXPECT_EQ(server.requestCount("/w1/Printing/paySee"), 2u);
}

// After its close box, the window says what it waits for while its last poll runs, also when a
// poll was already under way.
TEST_F(PayWindow, ClosedItSaysItConfirmsThePaymentWhileTheLastPollRuns)
{
    using namespace std::chrono_literals;
    printing.setQrConfirmAfter(1000);
    // Runs twice: closing before any poll, and closing while a slowed poll runs. Either way the
    // confirming message shows and stays until the final poll ends unpaid.
    for (const bool pollUnderWay : {false, true}) {
        SCOPED_TRACE(pollUnderWay ? "a poll under way" : "no poll under way");
        finished = 0;
        server.clearRequests();
        // The first poll is delayed by 1500 ms, so it is still running when the checks below look
        // at it.
        fakes::slowReplies(server, "/w1/Printing/paySee", 1, 1500ms);
        auto dlg = open(2);
        if (pollUnderWay) ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/w1/Printing/paySee") == 1; }));
        dlg->reject();
        EXPECT_EQ(dlg->messageText(), QStringLiteral("正在确认支付结果…"));
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/w1/Printing/paySee") >= 1; }));
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(dlg->messageText(), QStringLiteral("正在确认支付结果…"));
        if (!pollUnderWay) saveScreenshot(*dlg, QStringLiteral("pay_window_confirming_after_close"));
        ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
        EXPECT_EQ(dlg->outcome(), PayEnd::Unpaid);
    }
}

// A last poll that gets no answer of the service's own says nothing about the payment.
TEST_F(PayWindow, ALastPollWithoutAnAnswerLeavesThePaymentUnknown)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        fakes::Reply reply;
    };
    // None of these replies is a proper service answer: a stall, truncated JSON, a gateway error
    // page, or a 404 page.
    const Case cases[] = {
        {"stalled after the status line", fakes::Reply::ok().cutAfter(0, 1500ms)},
        {"cut mid-JSON", fakes::Reply::text(R"({"code":0,"msg":"支付成功"})").cutAfter(8)},
        {"gateway error", fakes::Reply::htmlError()},
        {"a page that is not the service's", fakes::Reply::text("not found", 404)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finished = 0;
        printing.setQrConfirmAfter(0);
        // The 300 ms timeout lets the stalled case give up quickly.
        auto dlg = open(2, 300);
        // The bad reply is queued for the next poll after the window opened.
        printing.queueBadReplies("/w1/Printing/paySee", {c.reply});
        dlg->reject();
        ASSERT_TRUE(pumpUntil([&] { return finished == 1; }));
        // The outcome must be Unknown rather than Unpaid, even though the service counts the
        // payment as made.
        EXPECT_EQ(dlg->outcome(), PayEnd::Unknown);
    }
}

}  // namespace
