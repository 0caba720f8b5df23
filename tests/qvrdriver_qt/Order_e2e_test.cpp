// The mail-order program from a document to the order the service received. The running program
// is this test process (its window, offscreen, against the fakes); the document arrives as it
// does for a user: a second start of the real qvrdriver_qt binary hands the PDF over. Then the
// user walks on: the provider prices it, "下 一 步", the pay account, "提 交", and the payment.
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <csignal>
#include <future>
#include <mutex>

#include "CloudSuccess.h"
#include "CloudWidget.h"
#include "CloudWidget2.h"
#include "Config.h"
#include "DriverRun.h"
#include "FakeDocumentService.h"
#include "FakeHttpServer.h"
#include "FakeMailOrderService.h"
#include "FakeOssStorage.h"
#include "FakePayService.h"
#include "MoneyMatter.h"
#include "OpenQuestion.h"
#include "OrderState.h"
#include "FakePushServer.h"
#include "MainWidget.h"
#include "PayWidget.h"
#include "QtTestSupport.h"
#include "QvrUIFile.h"
#include "QvrUIFileList.h"
#include "SignalWatcher.h"
#include "SingleInstance.h"
#include "Status.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "MoneyJournal.h"
#include "httpapi.h"

namespace {

using namespace fakes;
using namespace std::chrono_literals;

// The program's log lines while a test runs.
class LogLines {
public:
    LogLines() { m_previous = qInstallMessageHandler(&LogLines::keep); }
    ~LogLines() { qInstallMessageHandler(m_previous); }
    static bool has(const QString& part)
    {
        std::lock_guard lock(mutex());
        for (const QString& line : lines())
            if (line.contains(part)) return true;
        return false;
    }

private:
    static void keep(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard lock(mutex());
        lines().push_back(text);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<QString>& lines()
    {
        static std::vector<QString> l;
        return l;
    }
    QtMessageHandler m_previous;
};

// The warning a window shows that holds this text; null when none shows in time.
QMessageBox* shownBox(const QString& part)
{
    QMessageBox* found = nullptr;
    pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().contains(part))
                found = box;
        return found != nullptr;
    });
    return found;
}

class OrderRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        DriverRun::prepareEnvironment();
        TestHome::writeFile(home / "config.json",
                            R"({"https_server":")" + server.baseUrl() + R"(","ws_url":")" + push.url() +
                                R"(","ws_sign_key":"k","upload_service_url":"http://127.0.0.1:9","version":"3.1.0"})");
        config = std::make_unique<Config>(QString::fromStdString((home / "config.json").string()));
        ASSERT_TRUE(instance.claim());
        instance.set_account([] { return Status::instance()->get_user_name(); });
        pdf = makeTextPdf(home.path(), "季度报告", 2);
        ASSERT_FALSE(pdf.empty());
        documentId = docs.addDocument(md5HexOf(TestHome::readFile(pdf), ""), "季度报告.pdf", 2, true);
        Status::instance()->set_user(QStringLiteral("e2e-tok"), QStringLiteral("7"), QStringLiteral("张三"));
    }

    // The window with the document handed in by a later start, ready and priced, on step 2.
    std::unique_ptr<MainWidget> windowOnStep2(MainWidget::LoginRunner login = [](bool) { return std::nullopt; })
    {
        auto window = std::make_unique<MainWidget>(std::move(login), *config);
        window->show();
        // The later start waits for this process's answer, so it runs beside the event loop.
        auto later = std::async(std::launch::async, [this] { return driver.laterStart({pdf}); });
        EXPECT_TRUE(pumpUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        const auto handed = later.get();
        EXPECT_NE(handed.output.find("the document was handed to it."), std::string::npos) << handed.output;
        CloudWidget* step1 = window->step1();
        EXPECT_TRUE(pumpUntil([&] { return step1->m_file_list->is_param_ok() == 0; }))
            << "state " << step1->m_file_list->is_param_ok();
        step1->btn_next->click();
        EXPECT_TRUE(window->step2()->isVisible());
        EXPECT_TRUE(pumpUntil([&] { return window->step2()->cbx_pay->count() > 0; }));
        return window;
    }
    void expectOrder(const Json::Value& order)
    {
        EXPECT_EQ(order["source"], "pc");
        EXPECT_EQ(order["decAmountType"], "personal");
        EXPECT_EQ(order["company_id"], "0");
        EXPECT_EQ(order["merchant_id"], std::to_string(FakeMailOrderService::kFullMerchant));
        EXPECT_EQ(order["receive_name"], "李四");  // the default address
        EXPECT_EQ(order["province"], "上海市");
        ASSERT_EQ(order["print_file"].size(), 1u);
        const Json::Value& file = order["print_file"][0];
        EXPECT_EQ(file["document_id"], documentId);
        EXPECT_EQ(file["document_name"], "季度报告.pdf");
        EXPECT_EQ(file["split_start_page"], "1");
        EXPECT_EQ(file["split_end_page"], "2");
        EXPECT_EQ(file["one_page"], "2");
        EXPECT_EQ(file["share"], "1");
    }
    bool orderCreatedShown(MainWidget& window)
    {
        return pumpUntil([&] { return window.step2()->success_window() != nullptr; });
    }
    // Commits with the order's answer later than the time-out: it ends "unknown".
    void commitWithTheAnswerLost(CloudWidget2& step2)
    {
        step2.set_order_timeout(300);
        pay.setOrderDelay(std::chrono::milliseconds(1500));
        step2.btn_commit->click();
        ASSERT_TRUE(pumpUntil([&] { return orderInDoubt(step2) && step2.stage() == CloudWidget2::Stage::Idle; }));
        ASSERT_EQ(pay.orders().size(), 1u);  // the service made it
        pay.setOrderDelay(std::chrono::milliseconds(0));
    }
    // An order of 18.00 for d-1 by WeChat as an earlier run left it, before its first event.
    static MoneyMatter keptOrder()
    {
        MoneyMatter m(MoneyMatter::Kind::Order, MoneyJournal::newId(), MoneyJournal::kQvrdriver, "7");
        Json::Value payload;
        payload["body"] = R"({"company_id":0,"print_file":[{"document_id":"d-1"}]})";
        payload["pay_type"] = 2;
        payload["company_id"] = 0;
        m.setPayload(payload);
        return m;
    }
    // Carries out the matter's writes as the page's journal does: every one goes through.
    static void written(MoneyMatter& m, const MoneyMatter::Actions& actions)
    {
        for (const MoneyMatter::Action& a : actions)
            if (a.what == MoneyMatter::Action::Do::WriteEntry) written(m, m.journalWritten());
    }
    void confirmOrderCreated(MainWidget& window)
    {
        CloudSuccess* done = window.step2()->success_window();
        ASSERT_NE(done, nullptr);
        EXPECT_FALSE(window.isVisible());  // hidden while the notice shows
        done->confirm_button()->click();
        EXPECT_TRUE(pumpUntil([&] { return !window.isVisible() && window.step2()->success_window() == nullptr; }));
    }

    TestHome home;
    FakeHttpServer server;
    FakeOssStorage storage;
    FakeDocumentService docs{server, storage};
    FakeMailOrderService mail{server};
    FakePayService pay{server};
    FakePushServer push{"k"};
    DriverRun driver{home.path(), server.baseUrl()};
    SingleInstance instance;
    std::unique_ptr<Config> config;
    std::string pdf;
    std::string documentId;
};

TEST_F(OrderRoad, ByBalanceThenByQrEachOrderReachesTheService)
{
    {
        auto window = windowOnStep2();
        CloudWidget2* step2 = window->step2();
        ASSERT_GT(step2->total(), 0);
        ASSERT_LE(step2->total(), 5000) << "the sample balance pays it";
        step2->btn_commit->click();
        ASSERT_TRUE(orderCreatedShown(*window));
        confirmOrderCreated(*window);
        ASSERT_EQ(pay.orders().size(), 1u);
        expectOrder(pay.orders()[0]);
        EXPECT_TRUE(pay.payments().empty());
    }
    {
        auto window = windowOnStep2();
        CloudWidget2* step2 = window->step2();
        step2->btn_wxp->click();
        pay.confirmAfter(1);
        step2->btn_commit->click();
        ASSERT_TRUE(orderCreatedShown(*window));
        confirmOrderCreated(*window);
        ASSERT_EQ(pay.payments().size(), 1u);
        EXPECT_EQ(pay.payments()[0].payType, 2);
        EXPECT_EQ(pay.payments()[0].amount, step2->total());
        EXPECT_TRUE(pay.payments()[0].paid);
        ASSERT_EQ(pay.orders().size(), 2u);
        expectOrder(pay.orders()[1]);
    }
}

TEST_F(OrderRoad, AnOrderRefusedAfterTheQrPaymentIsRetriedWithoutPayingAgain)
{
    auto window = windowOnStep2();
    CloudWidget2* step2 = window->step2();
    step2->btn_alip->click();
    pay.confirmAfter(0);
    pay.failNextOrders(1);
    step2->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return paidNotOrdered(*step2) && step2->stage() == CloudWidget2::Stage::Idle; }));
    EXPECT_TRUE(pay.orders().empty());
    EXPECT_FALSE(step2->btn_prev->isEnabled());
    // Logging out or closing the window asks first; "No" keeps the payment and its retry.
    window->findChild<QToolButton*>(QStringLiteral("btn_logout"))->click();
    QMessageBox* ask = openQuestion();
    ASSERT_NE(ask, nullptr);
    EXPECT_NE(ask->text().indexOf(QString::fromStdString(pay.payments().at(0).tradeNo)), -1);
    answerQuestion(ask, false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->step2(), step2);
    window->close();
    EXPECT_TRUE(window->isVisible());
    ask = openQuestion();
    ASSERT_NE(ask, nullptr);
    answerQuestion(ask, false);
    pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(window->isVisible());
    // The payment is offered for this very order again, never a new code.
    QPushButton* use = step2->choice_button(MoneyMatter::Choice::UsePayment);
    if (!use) use = step2->choice_button(MoneyMatter::Choice::Retry);
    ASSERT_NE(use, nullptr);
    use->click();
    ASSERT_TRUE(orderCreatedShown(*window));
    confirmOrderCreated(*window);
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    ASSERT_EQ(pay.payments().size(), 1u);
    EXPECT_EQ(pay.payments()[0].payType, 3);
    ASSERT_EQ(pay.orders().size(), 1u);
    expectOrder(pay.orders()[0]);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 2u);
}

TEST_F(OrderRoad, AQrPaidOrderWhoseAnswerCameTooLateIsNotSentAgainAndTheWindowMayBeLeft)
{
    auto window = windowOnStep2();
    CloudWidget2* step2 = window->step2();
    step2->btn_wxp->click();
    pay.confirmAfter(0);
    commitWithTheAnswerLost(*step2);
    const QString tradeNo = QString::fromStdString(pay.payments().at(0).tradeNo);
    // "提 交" is not offered: the order is never sent again.
    EXPECT_FALSE(step2->btn_commit->isEnabled());
    step2->btn_commit->click();
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
    // Closing says the order may exist, with the trade number; leaving anyway ends the program.
    window->close();
    QMessageBox* ask = openQuestion();
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->text().startsWith(QStringLiteral("订单请求没有得到确定的结果，订单可能已经生成"))) << ask->text().toStdString();
    EXPECT_NE(ask->text().indexOf(tradeNo), -1);
    EXPECT_TRUE(ask->text().endsWith(QStringLiteral("确定退出吗？")));
    answerQuestion(ask, true);
    EXPECT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
}

// A code closed unpaid is nothing to ask about: the first click on the window's close ends the
// program, and the trade stays in the journal, asked about at the next start.
TEST_F(OrderRoad, ClosingOverACodeClosedUnpaidEndsAtTheFirstClickAndKeepsItsTrade)
{
    auto window = windowOnStep2();
    CloudWidget2* step2 = window->step2();
    step2->btn_wxp->click();
    pay.neverConfirm();
    step2->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return step2->pay_window() && !step2->pay_window()->out_trade_no().isEmpty(); }));
    step2->pay_window()->reject();
    ASSERT_TRUE(pumpUntil([&] { return !step2->pay_window() && step2->stage() == CloudWidget2::Stage::Idle; }));
    window->close();
    EXPECT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
    const auto kept = MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, "7").entries;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].trade, pay.payments().at(0).tradeNo);
}

TEST_F(OrderRoad, AfterABalanceOrderWhoseAnswerWasLostTheUserMayLogOut)
{
    int logins = 0;
    auto window = windowOnStep2([&](bool) {
        ++logins;
        return std::optional<LoginResult>(LoginResult{"e2e-tok-2", "7", "张三"});
    });
    QPointer<CloudWidget2> step2 = window->step2();
    commitWithTheAnswerLost(*step2);
    window->findChild<QToolButton*>(QStringLiteral("btn_logout"))->click();
    QMessageBox* ask = openQuestion();
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->text().startsWith(QStringLiteral("订单请求没有得到确定的结果，订单可能已经生成（金额：10.20zu）")))
        << ask->text().toStdString();
    EXPECT_TRUE(ask->text().endsWith(QStringLiteral("确定注销吗？")));
    answerQuestion(ask, true);
    // Left anyway, the order is set aside: told now with its amount, kept in the journal for the
    // next start, and never sent again; the new page is free.
    QMessageBox* told = shownBox(QStringLiteral("已记下此订单（金额：10.20zu）"));
    ASSERT_NE(told, nullptr);
    told->accept();
    ASSERT_TRUE(pumpUntil([&] { return logins == 1 && window->isVisible(); }));
    EXPECT_TRUE(step2.isNull());
    EXPECT_FALSE(window->step2()->locked());
    const auto kept = MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, "7").entries;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].state, MoneyJournal::State::Notice);
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
}

TEST_F(OrderRoad, LoggingOutWhileTheBalanceIsCheckedAsksAndTheOrderIsNeverSent)
{
    LogLines log;
    int logins = 0;
    auto window = windowOnStep2([&](bool) {
        ++logins;
        return std::optional<LoginResult>(LoginResult{"e2e-tok-2", "7", "张三"});
    });
    CloudWidget2* step2 = window->step2();
    Json::Value accounts;
    accounts["company_info"] = FakeMailOrderService::sampleAccounts();
    mail.queueBadReplies(FakeMailOrderService::kCompanyList, {Reply::ok(accounts).after(1500ms)});
    const size_t reads = server.requestCount(FakeMailOrderService::kCompanyList);
    step2->btn_commit->click();
    ASSERT_TRUE(server.waitForRequests(FakeMailOrderService::kCompanyList, reads + 1, 10s));
    window->findChild<QToolButton*>(QStringLiteral("btn_logout"))->click();
    QMessageBox* ask = openQuestion();
    ASSERT_NE(ask, nullptr) << "logging out in the middle of a commit asks first";
    EXPECT_TRUE(ask->text().startsWith(QStringLiteral("正在核对支付账户，订单尚未提交；现在注销，此订单将不会提交。")));
    EXPECT_EQ(logins, 0);
    // The balance check answers while the question shows: it waits for the user's answer.
    ASSERT_TRUE(pumpUntil([] { return LogLines::has(QStringLiteral("the commit waits")); }));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
    ask->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(pumpUntil([&] { return logins == 1 && window->isVisible(); }));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
    EXPECT_EQ(window->step2()->stage(), CloudWidget2::Stage::Idle);
    EXPECT_TRUE(window->step2()->btn_commit->isEnabled());

    // Staying ("取消") lets the check go on to the order.
    mail.queueBadReplies(FakeMailOrderService::kCompanyList, {Reply::ok(accounts).after(1500ms)});
    window->step2()->btn_commit->click();
    ASSERT_TRUE(server.waitForRequests(FakeMailOrderService::kCompanyList, reads + 2, 10s));
    window->findChild<QToolButton*>(QStringLiteral("btn_logout"))->click();
    ask = openQuestion();
    ASSERT_NE(ask, nullptr);
    ask->button(QMessageBox::No)->click();
    ASSERT_TRUE(orderCreatedShown(*window));
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
    EXPECT_EQ(logins, 1);
}

TEST_F(OrderRoad, ASignalWaitsForTheOrderOnItsWayAndTheNextStartReopensIt)
{
    LogLines log;
    const auto journal = [] { return MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, "7").entries; };
    {
        auto window = windowOnStep2();
        SignalWatcher watcher({SIGTERM});
        QObject::connect(&watcher, &SignalWatcher::received, window.get(), &MainWidget::end_program);
        CloudWidget2* step2 = window->step2();
        step2->set_order_timeout(3000);
        step2->btn_wxp->click();
        pay.confirmAfter(0);
        pay.cutNextOrders(1, 20, 6000ms);  // held, then broken off past the time-out
        step2->btn_commit->click();
        ASSERT_TRUE(pumpUntil([&] { return step2->stage() == CloudWidget2::Stage::Ordering; }));
        ASSERT_TRUE(server.waitForRequests(FakePayService::kCreateOrder, 1, 10s));
        ::raise(SIGTERM);
        ASSERT_TRUE(pumpUntil([] { return LogLines::has(QStringLiteral("signal 15: the program ends")); }));
        // It ends only once the order's own time-out has passed, and says what it waits for.
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(step2->label_wait->isVisible());
        EXPECT_EQ(step2->label_wait->text(), QStringLiteral("程序正在等待支付结果，稍后自动退出"));
        saveScreenshot(*window, "qvrdriver_waiting_to_end");
        ASSERT_EQ(journal().size(), 1u);
        EXPECT_EQ(journal()[0].state, MoneyJournal::State::InFlight);
        ASSERT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
    }
    const std::string tradeNo = pay.payments().at(0).tradeNo;
    EXPECT_TRUE(LogLines::has(QStringLiteral("the program ends with money in doubt, kept for the next start")));
    EXPECT_TRUE(LogLines::has(QString::fromStdString(tradeNo)));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].state, MoneyJournal::State::Unknown);

    // The next start for that user reopens the order, paid and locked; "提 交" asks, never sends it
    // again (the first request made it) and never pays again.
    MainWidget again([](bool) { return std::nullopt; }, *config);
    again.show();
    ASSERT_TRUE(pumpUntil([&] { return orderInDoubt(*again.step2()); }));
    EXPECT_TRUE(again.step2()->isVisible());
    EXPECT_TRUE(paidNotOrdered(*again.step2()));
    QMessageBox* told = shownBox(QStringLiteral("上次的订单请求没有得到确定的结果，订单可能已经生成"));
    ASSERT_NE(told, nullptr);
    EXPECT_NE(told->text().indexOf(QString::fromStdString(tradeNo)), -1);
    saveScreenshot(*told, "qvrdriver_resumed_order");
    told->accept();
    EXPECT_FALSE(again.step2()->btn_commit->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return again.step2()->choice_button(MoneyMatter::Choice::OrderExists) != nullptr; }));
    again.step2()->choice_button(MoneyMatter::Choice::OrderExists)->click();
    QMessageBox* settled = shownBox(QStringLiteral("已按订单已生成处理"));
    ASSERT_NE(settled, nullptr);
    EXPECT_EQ(journal().size(), 1u) << "not before the box is closed";
    settled->accept();
    ASSERT_TRUE(pumpUntil([&] { return journal().empty(); }));
    EXPECT_TRUE(LogLines::has(QString::fromStdString(tradeNo)));
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
}

// An order made with a second code while the first was still open, the program ended before the
// first was seen paid: the next start watches that code (no notice tells it as settled). Found
// paid, it is told once as a payment to claim, with its number and amount, and never orders.
TEST_F(OrderRoad, AnotherCodeOfAMadeOrderIsWatchedAtTheNextStartAndToldAsOneToClaim)
{
    MoneyMatter m = keptOrder();
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    written(m, m.submit(2, 1800));
    written(m, m.codeShown("T-FIRST", 1800, 2, now));
    written(m, m.payWindowClosed());
    written(m, m.pollAnswer("T-FIRST", PayingAnswer::Outcome::Refused));
    written(m, m.submit(2, 1800));
    written(m, m.pollAnswer("T-FIRST", PayingAnswer::Outcome::Refused));
    written(m, m.codeShown("T-SECOND", 1800, 2, now));
    written(m, m.pollAnswer("T-SECOND", PayingAnswer::Outcome::Done));
    written(m, m.payingAnswer(PayingAnswer::Outcome::Done));
    ASSERT_EQ(m.charge(), MoneyMatter::Charge::Made);
    ASSERT_EQ(m.watched(), std::vector<std::string>{"T-FIRST"});
    ASSERT_TRUE(MoneyJournal().put(m.toEntry()));
    const FakeHttpServer::Handler inner = server.handler(FakePayService::kPaySee);
    server.handle(FakePayService::kPaySee, [inner](const RecordedRequest& r) {
        return r.param("out_trade_no") == "T-FIRST" ? Reply::ok() : inner(r);
    });

    MainWidget window([](bool) { return std::nullopt; }, *config);
    window.show();
    QMessageBox* told = shownBox(QStringLiteral("这笔扫码支付已到账（交易号：T-FIRST，金额：18.00元）"));
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->button(QMessageBox::Yes), nullptr);
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, "7").entries.size(), 1u) << "not before the box is closed";
    told->accept();
    EXPECT_TRUE(pumpUntil([] { return MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, "7").entries.empty(); }));
    pumpUntil([] { return false; }, 200);
    EXPECT_FALSE(window.step2()->locked());
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}

// A code the last run left on screen, paid meanwhile: the start's box says so, and once it is
// closed the page takes the order and offers the payment without saying it again.
TEST_F(OrderRoad, APaymentFoundAtTheStartIsToldOnceAndThenOffered)
{
    MoneyMatter m = keptOrder();
    written(m, m.submit(2, 1800));
    written(m, m.codeShown("T-LEFT", 1800, 2, QDateTime::currentSecsSinceEpoch()));
    ASSERT_TRUE(MoneyJournal().put(m.toEntry()));
    server.handle(FakePayService::kPaySee, [](const RecordedRequest&) { return Reply::ok(); });

    MainWidget window([](bool) { return std::nullopt; }, *config);
    window.show();
    QMessageBox* told = shownBox(QStringLiteral("扫码支付已到账（交易号：T-LEFT，金额：18.00元）"));
    ASSERT_NE(told, nullptr);
    told->accept();
    ASSERT_TRUE(pumpUntil([&] { return window.step2()->offered(MoneyMatter::Choice::UsePayment); }));
    EXPECT_EQ(openBoxSaying(QStringLiteral("已到账"), 300), nullptr) << "said once";
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}

}  // namespace
