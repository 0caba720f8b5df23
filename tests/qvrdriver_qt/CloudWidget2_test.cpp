// Order step 2 against the fake pay-account, payment and order endpoints: accounts, pay type,
// delivery and total, and the commit with its guards, its balance check, its QR payment and what
// its money matter offers after an answer that made no order.
#include "CloudWidget2.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

#include "CloudSuccess.h"
#include "FakeMailOrderService.h"
#include "FakePayService.h"
#include "OpenQuestion.h"
#include "HttpClient.h"
#include "MoneyJournal.h"
#include "OrderRows.h"
#include "PayWidget.h"
#include "Status.h"
#include "Step2Fixture.h"
#include "TradeWatch.h"
#include "platform/FileLock.h"

namespace {

using namespace step2test;

TEST(PayAccounts, OnlyAccountsThatCanBePaidFromAreRead)
{
    const auto read = [](const char* body) {
        HttpReply reply;
        reply.ok = true;
        reply.status = 200;
        reply.body = QString::fromUtf8(body);
        return PayAccount::read_list(reply);
    };
    const auto accounts = read(R"({"code":0,"data":{"company_info":[
        {"company_id":0,"company_name":"个人账户","amount":123456},
        {"company_id":"31","company_name":"启明","amount":"5"},
        {"company_id":32,"company_name":"no balance"},
        {"company_id":33,"company_name":"fraction","amount":1.5},
        {"company_id":-1,"company_name":"negative","amount":1},
        "not an account"]}})");
    ASSERT_TRUE(accounts.has_value());
    ASSERT_EQ(accounts->size(), 2);
    EXPECT_EQ(accounts->at(0).label(), QStringLiteral("个人账户（余额 1234.56 zu）"));
    EXPECT_EQ(accounts->at(1).company_id, 31);
    EXPECT_EQ(accounts->at(1).label(), QStringLiteral("启明（余额 0.05 zu）"));

    EXPECT_TRUE(read(R"({"code":0,"data":{}})")->isEmpty());
    for (const char* refused : {R"({"code":1,"data":{}})", R"({"data":{}})", R"({"code":0})", "<html>", ""})
        EXPECT_FALSE(read(refused).has_value()) << refused;
}

std::vector<QString>& warnings()
{
    static std::vector<QString> lines;
    return lines;
}

void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg) warnings().push_back(text);
}

TEST(PayAccounts, AnAccountSkippedIsLoggedWithWhatWasWrong)
{
    struct Case {
        const char* entry;
        const char* logged;
    };
    const Case cases[] = {
        {R"({"company_id":0,"company_name":"个人账户","amount":9223372036854775807})",
         R"(account 0 "个人账户" skipped: balance 9223372036854775807 fen out of 0 to 100000000000)"},
        {R"({"company_id":5,"company_name":"欠款","amount":-1})",
         R"(account 5 "欠款" skipped: balance -1 fen out of 0 to 100000000000)"},
        {R"({"company_id":6,"company_name":"半分","amount":1.5})", R"(account 6 "半分" skipped: no whole balance)"},
        {R"({"company_id":"x","company_name":"无号","amount":1})",
         R"(account x "无号" skipped: no company id from 0 to 2147483647)"},
    };
    for (const Case& c : cases) {
        HttpReply reply;
        reply.ok = true;
        reply.status = 200;
        reply.body = QStringLiteral(R"({"code":0,"data":{"company_info":[%1]}})").arg(QString::fromUtf8(c.entry));
        warnings().clear();
        qInstallMessageHandler(&keepWarning);
        const auto read = PayAccount::read_list(reply);
        qInstallMessageHandler(nullptr);
        ASSERT_TRUE(read.has_value()) << c.entry;
        EXPECT_TRUE(read->isEmpty()) << c.entry;
        ASSERT_EQ(warnings().size(), 1u) << c.entry;
        EXPECT_TRUE(warnings()[0].contains(QString::fromUtf8(c.logged))) << warnings()[0].toStdString();
    }
}

TEST_F(Step2, AccountsShowTheirBalanceAndACompanyPaysByBalanceOnly)
{
    auto p = page();
    ASSERT_EQ(p->cbx_pay->count(), 2);
    EXPECT_EQ(p->cbx_pay->itemText(0), QStringLiteral("个人账户（余额 50.00 zu）"));
    EXPECT_EQ(p->cbx_pay->itemText(1), QStringLiteral("启明教育集团（余额 12000.00 zu）"));
    const auto sent = server.requests(FakeMailOrderService::kCompanyList);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("token"), "tok");
    EXPECT_EQ(sent[0].param("user_id"), "7");

    p->show();
    p->btn_wxp->click();
    EXPECT_EQ(p->pay_type(), CloudWidget2::PayWechat);
    p->cbx_pay->setCurrentIndex(1);
    EXPECT_FALSE(p->btn_wxp->isVisible());
    EXPECT_FALSE(p->btn_alip->isVisible());
    EXPECT_EQ(p->pay_type(), CloudWidget2::PayBalance);
    p->cbx_pay->setCurrentIndex(0);
    EXPECT_TRUE(p->btn_wxp->isVisible());
}

TEST_F(Step2, TheTotalAddsTheRowsAndTheFreightOfDelivery)
{
    auto p = page();
    // Before any provider the total is no figure that could read as a price.
    state->servicer = nullptr;
    auto fresh = std::make_unique<CloudWidget2>(*rows.config, std::make_unique<TestOrderSource>(state), nullptr);
    EXPECT_EQ(fresh->label_amout->text(), QStringLiteral("0.00"));
    state->servicer = &servicer;

    rows.add("d-1", 0, 2, 1, 1234);
    OrderRows::price(rows.add("d-2", 1, 2, 1, 500), 500, 200);
    p->refresh_price();
    EXPECT_EQ(p->total(), 1234 + 500 + 800);
    EXPECT_EQ(p->label_amout->text(), QStringLiteral("25.34"));
    EXPECT_EQ(p->detail(), QStringLiteral("d-1.pdf :\n    打印费 1234\nd-2.pdf :\n    打印费 300\n    装订费 200\n"
                                          "配送费：\t8.00zu"));
    EXPECT_EQ(p->btn_detail->toolTip(), p->detail());

    p->btn_self->click();
    EXPECT_EQ(p->total(), 1734);
    EXPECT_EQ(p->detail().indexOf(QStringLiteral("配送费")), -1);
    p->show();
    saveScreenshot(*p, "qvrdriver_step2");

    servicer.fixed_freight = 0;
    p->btn_mail->click();
    EXPECT_EQ(p->total(), 1734);

    // A row without a price makes the total unknown: shown as no figure, never charged.
    rows.rows[1]->m_price_error = true;
    p->refresh_price();
    EXPECT_EQ(p->label_amout->text(), QStringLiteral("--"));
    p->btn_commit->click();
    ASSERT_TRUE(stopped(1));
    EXPECT_NE(stops[0].indexOf(QStringLiteral("无法正确计算价格")), -1);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}

TEST_F(Step2, ACommitThatCannotGoAheadSaysWhyAndSendsNothing)
{
    const struct {
        const char* what;
        std::function<void()> breakIt;
        const char* message;
    } cases[] = {
        {"no address", [this] { state->address = nullptr; }, "请在上一步选择收件信息。"},
        {"no provider", [this] { state->servicer = nullptr; }, "请在上一步选择服务商。"},
        {"converting", [this] { rows.rows[0]->m_status = QvrUIFile::EF_CONVERTING; },
         "部分文件转码未完成，请稍等。\n谢谢！"},
    };
    rows.add("d-1", 0, 2, 1);
    for (const auto& c : cases) {
        auto p = page();
        const auto keep = rows.rows;
        c.breakIt();
        stops.clear();
        p->btn_commit->click();
        ASSERT_TRUE(stopped(1)) << c.what;
        EXPECT_EQ(stops[0], QString::fromUtf8(c.message)) << c.what;
        EXPECT_TRUE(p->btn_commit->isEnabled()) << c.what;
        rows.rows = keep;
        rows.rows[0]->m_status = QvrUIFile::EF_READY;
        state->address = &address;
        state->servicer = &servicer;
    }
    // No documents: nothing to order, and no freight alone shown as a price.
    {
        auto p = page();
        const auto keep = rows.rows;
        rows.rows.clear();
        p->refresh_price();
        EXPECT_EQ(p->label_amout->text(), QStringLiteral("0.00"));
        EXPECT_FALSE(p->btn_commit->isEnabled());
        EXPECT_EQ(p->label_wait->text(), QStringLiteral("还没有要打印的文件，请点击“上一步”添加。"));
        rows.rows = keep;
        p->refresh_price();
        EXPECT_TRUE(p->btn_commit->isEnabled());
        EXPECT_TRUE(p->label_wait->isHidden());
    }
    // No accounts: the server refused them at the start and again when the commit asked.
    server.clearRequests();
    mail.queueBadReplies(FakeMailOrderService::kCompanyList, {Reply::refused(1, "no"), Reply::refused(1, "no")});
    auto p = bare();
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakeMailOrderService::kCompanyList) == 1; }));
    pumpUntil([] { return false; }, 200);  // its refusal arrives
    stops.clear();
    p->btn_commit->click();
    ASSERT_TRUE(stopped(1));
    EXPECT_EQ(stops[0], QStringLiteral("没有可用的支付账户，请稍后重试。"));
    EXPECT_EQ(server.requestCount(FakeMailOrderService::kCompanyList), 2u);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 0u);
    // A read that did not reach the service says so.
    mail.queueBadReplies(FakeMailOrderService::kCompanyList, {Reply::ok().cutAfter(5)});
    p->btn_commit->click();
    ASSERT_TRUE(stopped(2));
    EXPECT_EQ(stops[1], QStringLiteral("网络连接失败，无法读取支付账户，请检查网络后重试。"));
    // Once the server answers, the click shows the accounts it read and waits for the user's choice.
    p->btn_commit->click();
    ASSERT_TRUE(stopped(3));
    EXPECT_EQ(stops[2], QStringLiteral("已读取支付账户，请确认支付账户后再次点击“提 交”。"));
    EXPECT_EQ(p->cbx_pay->count(), 2);
    EXPECT_TRUE(p->btn_commit->isEnabled());
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
    p->cbx_pay->setCurrentIndex(1);
    p->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    ASSERT_EQ(payService.orders().size(), 1u);
    EXPECT_EQ(payService.orders()[0]["company_id"], "31");
}

TEST_F(Step2, TheBalanceIsReadAgainBeforeItIsChecked)
{
    rows.add("d-1", 0, 2, 1, 4200);  // 42.00 + 8.00 freight = the whole balance
    auto p = page();
    ASSERT_EQ(p->total(), 5000);
    // Spent elsewhere since the page loaded.
    mail.setAccounts(accounts({{0, "个人账户", 4999}, {31, "启明教育集团", 1200000}}));
    p->btn_commit->click();
    EXPECT_FALSE(p->btn_commit->isEnabled());
    ASSERT_TRUE(stopped(1));
    EXPECT_EQ(stops[0], QStringLiteral("余额不足，请重新选择支付账户。"));
    EXPECT_EQ(p->cbx_pay->itemText(0), QStringLiteral("个人账户（余额 49.99 zu）"));
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);

    // Exactly the total is enough; the button stays off while the order is on its way.
    mail.setAccounts(accounts({{0, "个人账户", 5000}}));
    payService.setOrderDelay(std::chrono::milliseconds(300));
    p->ted_mark->setPlainText(QStringLiteral("请尽快"));
    p->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return p->stage() == CloudWidget2::Stage::Ordering; }));
    mail.setAccounts(accounts({{0, "个人账户", 0}}));  // what the order leaves
    // The matter says what is on its way.
    EXPECT_TRUE(p->label_note->text().startsWith(QStringLiteral("正在提交订单（金额：50.00zu）"))) << p->label_note->text().toStdString();
    EXPECT_FALSE(p->label_note->isHidden());
    EXPECT_FALSE(p->btn_commit->isEnabled());
    EXPECT_FALSE(p->btn_prev->isEnabled());
    p->btn_commit->click();  // a second click does nothing
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_TRUE(p->label_note->isHidden());
    // Made: the balance shown is read again, as the order left it.
    EXPECT_TRUE(pumpUntil([&] { return p->cbx_pay->itemText(0) == QStringLiteral("个人账户（余额 0.00 zu）"); }));
    closeSuccess(*p);
    ASSERT_EQ(payService.orders().size(), 1u);
    const Json::Value order = payService.orders()[0];
    EXPECT_EQ(order["remark"], "请尽快");
    EXPECT_EQ(order["decAmountType"], "personal");
    EXPECT_EQ(order["merchant_id"], "101");
    EXPECT_EQ(order["cloudPriceId"], "55");
    EXPECT_EQ(order["receive_name"], "李四");
    EXPECT_EQ(order["print_file"][0]["document_id"], "d-1");
    EXPECT_TRUE(payService.payments().empty());
}

// Without the service's word that the order was made, the balance shown is not read again.
TEST_F(Step2, ABalanceOrderNotSaidMadeLeavesTheShownBalance)
{
    using namespace std::chrono_literals;
    rows.add("d-1", 0, 2, 1, 1000);
    const struct {
        const char* what;
        std::function<void()> answer;
    } cases[] = {
        {"refused", [this] { payService.failNextOrders(1); }},
        {"no answer", [this] { payService.setOrderDelay(1500ms); }},
    };
    for (const auto& c : cases) {
        stops.clear();
        server.clearRequests();
        auto p = page();
        p->set_order_timeout(300);
        c.answer();
        p->btn_commit->click();
        ASSERT_TRUE(stopped(1)) << c.what;
        pumpUntil([] { return false; }, 300);
        // The first read and the check's.
        EXPECT_EQ(server.requestCount(FakeMailOrderService::kCompanyList), 2u) << c.what;
        payService.setOrderDelay(0ms);
        for (const MoneyJournal::Entry& e : journal()) MoneyJournal().remove(e.id);
    }
}

TEST_F(Step2, AQrPaymentIsNeverAskedForTwiceWhenItsOrderFails)
{
    rows.add("d-1", 0, 2, 2, 1000);
    auto p = page();
    p->btn_alip->click();
    payService.confirmAfter(1);
    payService.failNextOrders(1);
    p->btn_commit->click();
    payThroughQr(*p);
    ASSERT_TRUE(stopped(1));
    const std::string trade = payService.payments().back().tradeNo;
    EXPECT_TRUE(stops[0].startsWith(QStringLiteral("brevantoa订单生成失败。\n服务没有接受此次提交："))) << stops[0].toStdString();
    EXPECT_NE(stops[0].indexOf(QStringLiteral("扫码支付已到账（交易号：%1，金额：18.00元），订单尚未生成。")
                                   .arg(QString::fromStdString(trade))),
              -1)
        << stops[0].toStdString();
    // The paid order cannot change or be left; "提 交" would pay anew: only the payment is offered.
    EXPECT_TRUE(p->offered(Choice::UsePayment));
    EXPECT_FALSE(p->btn_commit->isEnabled());
    ASSERT_NE(p->choice_button(Choice::UsePayment), nullptr);
    EXPECT_EQ(p->choice_button(Choice::UsePayment)->text(), QStringLiteral("用这笔支付生成订单"));
    EXPECT_FALSE(p->choice_button(Choice::UsePayment)->autoDefault());
    for (QWidget* w : std::initializer_list<QWidget*>{p->btn_prev, p->cbx_pay, p->btn_amout, p->btn_wxp, p->btn_mail})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(p->ted_mark->isReadOnly());
    p->show();
    saveScreenshot(*p, "qvrdriver_step2_paid_not_ordered");
    int prevs = 0;
    QObject::connect(p.get(), &CloudWidget2::go_prev, [&] { ++prevs; });
    QMetaObject::invokeMethod(p.get(), "on_btn_prev_clicked");
    EXPECT_EQ(prevs, 0);
    // Its price stays the one that was paid.
    OrderRows::price(rows.rows[0], 99999);
    p->refresh_price();
    EXPECT_EQ(p->total(), 1800);

    choose(*p, Choice::UsePayment);
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_EQ(p->pay_window(), nullptr);
    closeSuccess(*p);
    ASSERT_EQ(payService.payments().size(), 1u);
    EXPECT_EQ(payService.payments()[0].amount, 1800);
    EXPECT_EQ(payService.payments()[0].payType, 3);
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    ASSERT_EQ(payService.orders().size(), 1u);
    EXPECT_EQ(payService.orders()[0]["print_file"][0]["share"], "2");
}

// An order answer that did not come whole: late, cut after its status line, or stalled mid-body.
TEST_F(Step2, AnOrderWhoseAnswerDidNotComeWholeMayHaveBeenMadeAndIsNeverSentAgainByOneClick)
{
    using namespace std::chrono_literals;
    rows.add("d-1", 0, 2, 1, 1000);
    const struct {
        const char* what;
        bool byQr;
        std::function<void()> loseIt;
    } cases[] = {
        {"QR, answered too late", true, [this] { payService.setOrderDelay(1500ms); }},
        {"balance, answered too late", false, [this] { payService.setOrderDelay(1500ms); }},
        {"QR, 200 and half its body", true, [this] { payService.cutNextOrders(1, 20); }},
        {"balance, 200 and a body that stalls", false, [this] { payService.cutNextOrders(1, 20, 1500ms); }},
    };
    for (const auto& c : cases) {
        stops.clear();
        hides = 0;
        server.clearRequests();
        auto p = page();
        p->set_order_timeout(300);
        if (c.byQr) p->btn_wxp->click();
        payService.confirmAfter(0);
        c.loseIt();
        p->btn_commit->click();
        if (c.byQr) payThroughQr(*p);
        ASSERT_TRUE(stopped(1)) << c.what;
        const QString said = stops[0];
        // An answer that came but settled nothing is no time-out and no refusal.
        EXPECT_TRUE(said.startsWith(QStringLiteral("订单请求没有得到确定的结果，订单可能已经生成并已扣费（"))) << said.toStdString();
        EXPECT_EQ(said.indexOf(QStringLiteral("超时")), -1) << c.what;
        EXPECT_EQ(said.indexOf(QStringLiteral("即可重新生成订单")), -1) << c.what;
        EXPECT_NE(said.indexOf(c.byQr ? QString::fromStdString(payService.payments().back().tradeNo)
                                      : QStringLiteral("金额：18.00zu")),
                  -1)
            << said.toStdString();
        EXPECT_EQ(p->label_note->text(), said);
        EXPECT_FALSE(p->btn_prev->isEnabled()) << c.what;
        payService.setOrderDelay(0ms);

        // No order in doubt is sent again, paid or not: the request names no payment, so a second
        // one may make and charge a second order. Only the ways out that send nothing, in the
        // matter's order.
        EXPECT_FALSE(p->btn_commit->isEnabled()) << c.what;
        p->btn_commit->click();
        const std::vector<Choice> ways = p->matter()->offers();
        EXPECT_EQ(ways, (std::vector<Choice>{Choice::OrderExists, Choice::CheckLater})) << c.what;
        QLayout* bar = p->box_choices->layout();
        ASSERT_EQ(bar->count(), 2) << c.what;
        EXPECT_EQ(qobject_cast<QPushButton*>(bar->itemAt(0)->widget())->text(), QStringLiteral("订单已生成"));
        EXPECT_EQ(qobject_cast<QPushButton*>(bar->itemAt(1)->widget())->text(), QStringLiteral("稍后再查"));
        pumpUntil([] { return false; }, 200);
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u) << c.what;
        EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), c.byQr ? 1u : 0u) << c.what;
        for (const MoneyJournal::Entry& e : journal()) MoneyJournal().remove(e.id);
    }
}

TEST_F(Step2, APaymentWhoseLastPollGotNoAnswerStaysWithItsTradeNumberAndIsNotPaidAgain)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto p = codeOnScreen();
    const QString tradeNo = p->pay_window()->out_trade_no();
    p->pay_window()->set_poll_interval(60'000);
    payService.dropNextPolls(1);
    p->pay_window()->reject();
    ASSERT_TRUE(stopped(1));
    EXPECT_EQ(stops[0], QStringLiteral("正在确认这笔扫码支付（交易号：%1，金额：18.00元），如已付款请勿重复支付。").arg(tradeNo));
    EXPECT_TRUE(heard(*p, Heard::NoAnswer));
    EXPECT_TRUE(p->btn_commit->isEnabled());
    p->show();
    saveScreenshot(*p, "qvrdriver_step2_payment_unsure");

    // "提 交" asks about the same payment first. Still no answer: no new code beside it.
    payService.dropNextPolls(1);
    p->btn_commit->click();
    ASSERT_TRUE(stopped(2));
    EXPECT_TRUE(stops[1].startsWith(QStringLiteral("没有取得支付码：上一张支付码（交易号：%1）的付款结果还没有确认").arg(tradeNo)))
        << stops[1].toStdString();
    EXPECT_NE(stops[1].indexOf(QStringLiteral("请勿重复支付")), -1);
    EXPECT_TRUE(heard(*p, Heard::NoAnswer));
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    // Paid meanwhile: the order goes out with it, no new code.
    payService.confirmAfter(0);
    const size_t polls = server.requestCount(FakePayService::kPaySee);
    p->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_EQ(server.requests(FakePayService::kPaySee).at(polls).param("out_trade_no"), tradeNo.toStdString());
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    EXPECT_EQ(payService.orders().size(), 1u);
}

TEST_F(Step2, AClosedPayWindowOrdersNothingAndSaysNothing)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto p = closedUnpaid();
    ASSERT_TRUE(stopped(1));
    EXPECT_TRUE(stops[0].isEmpty());
    EXPECT_FALSE(p->offered(Choice::UsePayment));
    EXPECT_TRUE(p->btn_prev->isEnabled());
    EXPECT_TRUE(p->btn_commit->isEnabled());
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}

// The journal holds the order before its request arrives, and the payment before its code shows;
// each answer updates it, and a made order takes it out.
TEST_F(Step2, MoneyIsWrittenDownBeforeItMoves)
{
    using State = MoneyJournal::State;
    rows.add("d-1", 0, 2, 1, 1000);
    for (const bool byQr : {false, true}) {
        hides = 0;
        successes = 0;
        auto atOrder = journalAtEach(FakePayService::kCreateOrder);
        auto atOpen = journalAtEach(FakePayService::kThirdPay);
        auto atPoll = journalAtEach(FakePayService::kPaySee);
        auto p = page();
        if (byQr) p->btn_wxp->click();
        payService.confirmAfter(1);
        p->btn_commit->click();
        if (byQr) payThroughQr(*p);
        ASSERT_TRUE(pumpUntil([&] { return hides == 1; })) << byQr;
        ASSERT_EQ(atOrder->size(), 1u);
        ASSERT_EQ(atOrder->at(0).size(), 1u);
        const MoneyJournal::Entry sent = atOrder->at(0)[0];
        EXPECT_EQ(sent.state, State::InFlight);
        EXPECT_EQ(sent.program, MoneyJournal::kQvrdriver);
        EXPECT_EQ(sent.amountFen, 1800);
        if (byQr) {
            const std::string trade = payService.payments().at(0).tradeNo;
            EXPECT_EQ(sent.trade, trade);
            ASSERT_EQ(atOpen->size(), 1u);
            EXPECT_TRUE(atOpen->at(0).empty());  // opened: no code shown yet, nothing can be paid
            ASSERT_FALSE(atPoll->empty());
            ASSERT_EQ(atPoll->at(0).size(), 1u);
            EXPECT_EQ(atPoll->at(0)[0].state, State::QrShown);
            EXPECT_EQ(atPoll->at(0)[0].trade, trade);
        }
        EXPECT_TRUE(pumpUntil([] { return journal().empty(); })) << "a made order leaves the journal";
        closeSuccess(*p);
    }
}

// The order answer "code 0" then "code 1", or a refusal with a page behind it, says nothing sure.
TEST_F(Step2, ADuplicateCodeOrTextAfterTheJsonIsUnknownAndOneClickMakesNoSecondOrder)
{
    rows.add("d-1", 0, 2, 1, 1000);
    for (const char* body : {R"({"code":0,"data":{"order_id":5001},"code":1})", R"({"code":1,"msg":"失败"}<html>)",
                             R"({"code":0,"data":{"order_id":0}})"}) {
        for (const bool byQr : {false, true}) {
            stops.clear();
            server.clearRequests();
            const fakes::FakeHttpServer::Handler inner = server.handler(FakePayService::kCreateOrder);
            server.handle(FakePayService::kCreateOrder, [inner, body](const fakes::RecordedRequest& r) {
                inner(r);
                return Reply::text(body, 200, "application/json");
            });
            auto p = page();
            if (byQr) p->btn_alip->click();
            payService.confirmAfter(0);
            p->btn_commit->click();
            if (byQr) payThroughQr(*p);
            ASSERT_TRUE(stopped(1)) << body;
            EXPECT_TRUE(p->offered(Choice::OrderExists)) << body;
            EXPECT_TRUE(stops[0].startsWith(QStringLiteral("订单请求没有得到确定的结果"))) << body;
            ASSERT_TRUE(journalSays(MoneyJournal::State::Unknown));
            EXPECT_FALSE(p->btn_commit->isEnabled());
            p->btn_commit->click();
            pumpUntil([] { return false; }, 200);
            EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u) << body;
            EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), byQr ? 1u : 0u) << body;
            server.handle(FakePayService::kCreateOrder, inner);
            MoneyJournal().remove(journal()[0].id);
        }
    }
}

// The pay window closed on an "unpaid" poll; the user paid on the phone a moment later. The next
// "提 交" asks about that trade before any new code: paid now, it is used; still unpaid, a new one
// opens and the old one stays watched beside it.
TEST_F(Step2, ACodeLastSaidUnpaidIsAskedAgainBeforeANewOne)
{
    rows.add("d-1", 0, 2, 1, 1000);
    for (const bool paidMeanwhile : {true, false}) {
        hides = 0;
        successes = 0;
        stops.clear();
        server.clearRequests();
        const size_t ordersBefore = payService.orders().size();
        auto p = closedUnpaid();
        ASSERT_TRUE(stopped(1));
        ASSERT_TRUE(heard(*p, Heard::NotYet));
        const std::string trade = payService.payments().back().tradeNo;
        ASSERT_EQ(journal().size(), 1u);
        EXPECT_EQ(journal()[0].state, MoneyJournal::State::QrShown);
        EXPECT_EQ(journal()[0].trade, trade);

        if (paidMeanwhile) payService.confirmAfter(0);
        const size_t polls = server.requestCount(FakePayService::kPaySee);
        p->btn_commit->click();
        if (paidMeanwhile) {
            ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
            EXPECT_EQ(p->pay_window(), nullptr);
            EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
            EXPECT_TRUE(pumpUntil([] { return journal().empty(); }));
            EXPECT_EQ(watch.size(), 0u) << "nothing left to watch";
            closeSuccess(*p);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return p->pay_window() != nullptr; }));
            ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kThirdPay) == 2; }));
            // The old trade can still be paid: it stays in the order's one entry beside the new one,
            // and the page keeps it.
            const auto both = [&] {
                const std::vector<MoneyJournal::Entry> entries = journal();
                const auto m = entries.size() == 1 ? MoneyMatter::fromEntry(entries[0]) : std::nullopt;
                return m && m->trades().size() == 2 && m->trades()[0].number == trade;
            };
            ASSERT_TRUE(pumpUntil(both));
            EXPECT_EQ(watch.size(), 0u);
            p->pay_window()->set_poll_interval(60'000);
            p->pay_window()->reject();
            ASSERT_TRUE(pumpUntil([&] { return p->pay_window() == nullptr; }));
            for (const MoneyJournal::Entry& e : journal()) MoneyJournal().remove(e.id);
        }
        const auto asked = server.requests(FakePayService::kPaySee);
        ASSERT_GT(asked.size(), polls);
        EXPECT_EQ(asked[polls].param("out_trade_no"), trade);
        EXPECT_EQ(payService.orders().size() - ordersBefore, paidMeanwhile ? 1u : 0u);
    }
}

// A code whose window closed unpaid, paid on the phone while the user stays on the page: the page
// goes on asking about it, and offers the order once it is paid (never by Enter), with no new code.
TEST_F(Step2, ACodePaidWhileTheUserStaysIsFoundAndOfferedForTheOrder)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto p = closedUnpaid();
    ASSERT_TRUE(stopped(1));
    ASSERT_TRUE(heard(*p, Heard::NotYet));
    const std::string trade = payService.payments().back().tradeNo;
    p->set_watch_interval(30);
    const size_t polls = server.requestCount(FakePayService::kPaySee);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= polls + 2; }));
    EXPECT_EQ(server.requests(FakePayService::kPaySee).back().param("out_trade_no"), trade);
    payService.confirmAfter(0);
    ASSERT_TRUE(pumpUntil([&] { return p->choice_button(Choice::UsePayment) != nullptr; }));
    EXPECT_NE(p->label_note->text().indexOf(QString::fromStdString(trade)), -1) << p->label_note->text().toStdString();
    EXPECT_FALSE(p->choice_button(Choice::UsePayment)->autoDefault());
    EXPECT_FALSE(p->btn_commit->isEnabled()) << "a new payment is not offered beside a paid one";
    choose(*p, Choice::UsePayment);
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    EXPECT_EQ(payService.orders().size(), 1u);
    closeSuccess(*p);
    EXPECT_TRUE(pumpUntil([] { return journal().empty(); }));
}

// Paid, and then the journal cannot take the paid order: the user is told the payment was made,
// with its trade number, and the payment is offered for the order again.
TEST_F(Step2, APaymentThatCannotBeWrittenDownIsToldAsPaidWithItsTrade)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto p = codeOnScreen();
    const QString trade = p->pay_window()->out_trade_no();
    ASSERT_TRUE(journalSays(MoneyJournal::State::QrShown));
    {
        platform::FileLock held;
        ASSERT_TRUE(held.lock(MoneyJournal::defaultPath() + ".lock"));
        p->pay_window()->set_poll_interval(30);
        p->pay_window()->set_close_delay(50);
        payService.confirmAfter(0);
        // The journal's lock is waited for off the GUI thread: the window keeps running, and says
        // what it waits for.
        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longestGap = 0;
        bool saidWhy = false;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
            saidWhy = saidWhy || p->label_wait->text() == QStringLiteral("正在记录支付信息…");
        });
        clock.start();
        tick.start(20);
        ASSERT_TRUE(pumpUntil([&] { return !stops.empty(); }));
        EXPECT_TRUE(saidWhy);
        EXPECT_LT(longestGap, MoneyJournal::kLockWaitMs / 2) << "the GUI thread waited for the lock";
    }
    EXPECT_NE(stops.back().indexOf(QString::fromStdString(MoneyJournal::faultWords(MoneyJournal::Fault::Busy))), -1)
        << stops.back().toStdString();
    EXPECT_NE(stops.back().indexOf(QStringLiteral("扫码支付已到账（交易号：%1").arg(trade)), -1) << stops.back().toStdString();
    EXPECT_TRUE(p->offered(Choice::UsePayment));
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
    choose(*p, Choice::UsePayment);
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    closeSuccess(*p);
}

// Money that could not be written down does not move: no order request, no payment opened.
TEST_F(Step2, NothingMovesWhenTheJournalCannotBeWritten)
{
    rows.add("d-1", 0, 2, 1, 1000);
    MoneyJournal journal;
    MoneyJournal::Entry other;
    other.program = MoneyJournal::kVrkMonitor;
    other.user = "7";  // its own entries, of another program
    other.state = MoneyJournal::State::Notice;
    for (size_t i = 0; i < MoneyJournal::kMaxEntries; ++i) {
        other.id = MoneyJournal::newId();
        ASSERT_TRUE(journal.put(other));
    }
    for (const bool byQr : {false, true}) {
        stops.clear();
        auto p = page();
        if (byQr) p->btn_wxp->click();
        p->btn_commit->click();
        ASSERT_TRUE(stopped(1)) << byQr;
        EXPECT_EQ(stops.back(), QString::fromStdString(MoneyJournal::faultWords(MoneyJournal::Fault::Full)));
        EXPECT_EQ(p->pay_window(), nullptr);
        EXPECT_TRUE(p->btn_commit->isEnabled());
    }
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
    // The code the service gave was never shown: nothing could be paid.
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    EXPECT_EQ(server.requestCount(FakePayService::kPaySee), 0u);
}

// The program told to end with a code on screen: the window asks once more, says so, and the trade
// stays in the journal whatever that answer, for the next start to ask about.
TEST_F(Step2, AnEndWithACodeOnScreenKeepsItsTrade)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto p = page();
    p->btn_wxp->click();
    payService.neverConfirm();
    payService.setPollDelay(std::chrono::milliseconds(300));
    p->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return p->pay_window() && !p->pay_window()->out_trade_no().isEmpty(); }));
    p->pay_window()->set_poll_interval(60'000);
    const std::string trade = payService.payments().back().tradeNo;
    bool ended = false;
    p->finish_for_exit([&] { ended = true; });
    ASSERT_NE(p->pay_window(), nullptr);
    EXPECT_EQ(p->pay_window()->label_tips()->text(), QStringLiteral("正在确认支付结果…"));
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].state, MoneyJournal::State::QrShown);
    EXPECT_EQ(journal()[0].trade, trade);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}

// A "paid" that names another trade is no answer about this one: the pay window stays, no order
// is made, and the trade stays watched.
TEST_F(Step2, APaidAnswerNamingAnotherTradeMakesNoOrder)
{
    rows.add("d-1", 0, 2, 1, 1000);
    Json::Value other;
    other["out_trade_no"] = "T999999";
    payService.answerNextPolls(100000, Reply::ok(other));
    auto p = codeOnScreen();
    p->pay_window()->set_poll_interval(30);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= 3; }));
    EXPECT_NE(p->pay_window(), nullptr);
    EXPECT_FALSE(p->pay_window()->paid());
    p->pay_window()->reject();
    ASSERT_TRUE(pumpUntil([&] { return p->pay_window() == nullptr; }));
    EXPECT_TRUE(heard(*p, Heard::NoAnswer));
    EXPECT_FALSE(p->offered(Choice::UsePayment));

    p->set_watch_interval(30);
    const size_t polls = server.requestCount(FakePayService::kPaySee);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= polls + 3; }));
    EXPECT_FALSE(p->offered(Choice::UsePayment));
    EXPECT_EQ(journal().at(0).state, MoneyJournal::State::QrShown);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}

}  // namespace
