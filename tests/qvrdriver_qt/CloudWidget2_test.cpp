// Order step 2 against the fake pay-account, payment and order endpoints: accounts, pay type,
// delivery and total, and the commit with its guards, its balance check, its QR payment and the
// paid-but-not-ordered retry.
#include "CloudWidget2.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QLabel>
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
#include "TradeWatch.h"
#include "platform/FileLock.h"

namespace {

using fakes::FakeMailOrderService;
using fakes::FakePayService;
using fakes::Reply;

Json::Value accounts(std::initializer_list<std::tuple<int, const char*, int64_t>> list)
{
    Json::Value out(Json::arrayValue);
    for (const auto& [id, name, amount] : list) {
        Json::Value a;
        a["company_id"] = id;
        a["company_name"] = name;
        a["amount"] = static_cast<Json::Int64>(amount);
        out.append(a);
    }
    return out;
}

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
    EXPECT_EQ(accounts->at(0).label(), QStringLiteral("个人账户 (余额 1234.56 zu)"));
    EXPECT_EQ(accounts->at(1).company_id, 31);
    EXPECT_EQ(accounts->at(1).label(), QStringLiteral("启明 (余额 0.05 zu)"));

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

// An entry of this program's user 7, as a start finds it.
MoneyJournal::Entry keptEntry(MoneyJournal::State state)
{
    MoneyJournal::Entry e;
    e.id = MoneyJournal::newId();
    e.program = MoneyJournal::kQvrdriver;
    e.user = "7";
    e.state = state;
    return e;
}

// A WeChat order of 18.00 for document d-1 as an earlier run wrote it, its code that trade.
OrderJournal::Order keptQrOrder(const char* trade, bool paid)
{
    OrderJournal::Order kept;
    kept.body = QJsonObject{{QStringLiteral("print_file"),
                             QJsonArray{QJsonObject{{QStringLiteral("document_id"), QStringLiteral("d-1")}}}}};
    kept.pay_type = CloudWidget2::PayWechat;
    kept.total = 1800;
    kept.payment = {QStringLiteral("weixin://x"), QString::fromUtf8(trade)};
    kept.paid = paid;
    return kept;
}

class Step2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        Status::instance()->set_user(QStringLiteral("tok"), QStringLiteral("7"), QStringLiteral("张三"));
        mail.setAccounts(accounts({{0, "个人账户", 5000}, {31, "启明教育集团", 1200000}}));
        servicer.id = 101;
        servicer.fixed_freight = 800;
        PriceRule rule;
        rule.cloud_price_id = 55;
        servicer.price_rules.insert(2, rule);
        address.name = QStringLiteral("李四");
        address.province = QStringLiteral("上海市");
        state->rows = &rows;
        state->servicer = &servicer;
        state->address = &address;
    }
    // The page with its accounts loaded, priced as the window does when it shows it.
    std::unique_ptr<CloudWidget2> page()
    {
        auto p = std::make_unique<CloudWidget2>(*rows.config, std::make_unique<TestOrderSource>(state), nullptr);
        QObject::connect(p.get(), &CloudWidget2::commit_stopped, [this](const QString& m) { stops.push_back(m); });
        QObject::connect(p.get(), &CloudWidget2::go_hide, [this] { ++hides; });
        QObject::connect(p.get(), &CloudWidget2::go_success, [this] { ++successes; });
        EXPECT_TRUE(pumpUntil([&] { return p->cbx_pay->count() > 0; }));
        p->resize(908, 390);
        p->refresh_price();
        return p;
    }
    bool stopped(size_t n) { return pumpUntil([&] { return stops.size() >= n; }); }
    static std::vector<MoneyJournal::Entry> journal()
    {
        return MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, "7").entries;
    }
    // What the journal held each time a request for that path arrived.
    std::shared_ptr<std::vector<std::vector<MoneyJournal::Entry>>> journalAtEach(const char* path)
    {
        auto seen = std::make_shared<std::vector<std::vector<MoneyJournal::Entry>>>();
        const fakes::FakeHttpServer::Handler inner = server.handler(path);
        server.handle(path, [seen, inner](const fakes::RecordedRequest& r) {
            seen->push_back(journal());
            return inner(r);
        });
        return seen;
    }
    // Runs the pay window of a commit to its end: paid (after the fake's polls) or closed.
    void payThroughQr(CloudWidget2& p, bool pay = true)
    {
        ASSERT_TRUE(pumpUntil([&] { return p.pay_window() != nullptr; }));
        PayWidget* w = p.pay_window();
        w->set_poll_interval(30);
        w->set_close_delay(50);
        if (!pay) {
            ASSERT_TRUE(pumpUntil([&] { return !w->out_trade_no().isEmpty(); }));
            w->reject();
        }
        ASSERT_TRUE(pumpUntil([&] { return p.pay_window() == nullptr; }));
    }
    // A page whose unpaid WeChat code is on screen.
    std::unique_ptr<CloudWidget2> codeOnScreen()
    {
        auto p = page();
        p->btn_wxp->click();
        payService.neverConfirm();
        p->btn_commit->click();
        EXPECT_TRUE(pumpUntil([&] { return p->pay_window() && !p->pay_window()->out_trade_no().isEmpty(); }));
        return p;
    }
    // A page whose WeChat pay window the user closed, its last poll saying unpaid.
    std::unique_ptr<CloudWidget2> closedUnpaid()
    {
        auto p = page();
        p->btn_wxp->click();
        payService.neverConfirm();
        p->btn_commit->click();
        payThroughQr(*p, false);
        return p;
    }
    // A watch asking about that entry every 30 ms; what it finds paid lands in paid.
    std::unique_ptr<TradeWatch> watchOver(const MoneyJournal::Entry& e, std::vector<MoneyJournal::Entry>& paid)
    {
        auto watch = std::make_unique<TradeWatch>(rows.config->get_url(), MoneyJournal::defaultPath());
        QObject::connect(watch.get(), &TradeWatch::paid, [&paid](const MoneyJournal::Entry& x) { paid.push_back(x); });
        watch->set_interval(30);
        watch->watch(e);
        return watch;
    }
    void closeSuccess(CloudWidget2& p)
    {
        ASSERT_TRUE(pumpUntil([&] { return p.success_window() != nullptr; }));
        p.success_window()->confirm_button()->click();
        ASSERT_TRUE(pumpUntil([&] { return successes == 1; }));
    }

    fakes::FakeHttpServer server;
    FakeMailOrderService mail{server};
    FakePayService payService{server};
    OrderRows rows{server};
    Servicer servicer;
    Address address;
    std::shared_ptr<TestOrderSource::State> state = std::make_shared<TestOrderSource::State>();
    std::vector<QString> stops;
    int hides = 0;
    int successes = 0;
};

TEST_F(Step2, AccountsShowTheirBalanceAndACompanyPaysByBalanceOnly)
{
    auto p = page();
    ASSERT_EQ(p->cbx_pay->count(), 2);
    EXPECT_EQ(p->cbx_pay->itemText(0), QStringLiteral("个人账户 (余额 50.00 zu)"));
    EXPECT_EQ(p->cbx_pay->itemText(1), QStringLiteral("启明教育集团 (余额 12000.00 zu)"));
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
        {"no documents", [this] { rows.rows.clear(); }, "请添加文件。\n谢谢！"},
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
    // No accounts: the server refused them at the start and again when the commit asked.
    server.clearRequests();
    mail.queueBadReplies(FakeMailOrderService::kCompanyList, {Reply::refused(1, "no"), Reply::refused(1, "no")});
    auto p = std::make_unique<CloudWidget2>(*rows.config, std::make_unique<TestOrderSource>(state), nullptr);
    QObject::connect(p.get(), &CloudWidget2::commit_stopped, [this](const QString& m) { stops.push_back(m); });
    QObject::connect(p.get(), &CloudWidget2::go_hide, [this] { ++hides; });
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
    EXPECT_EQ(p->cbx_pay->itemText(0), QStringLiteral("个人账户 (余额 49.99 zu)"));
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);

    // Exactly the total is enough; the button stays off while the order is on its way.
    mail.setAccounts(accounts({{0, "个人账户", 5000}}));
    payService.setOrderDelay(std::chrono::milliseconds(300));
    p->ted_mark->setPlainText(QStringLiteral("请尽快"));
    p->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return p->stage() == CloudWidget2::Stage::Ordering; }));
    mail.setAccounts(accounts({{0, "个人账户", 0}}));  // what the order leaves
    EXPECT_EQ(p->label_wait->text(), QStringLiteral("正在提交订单，请稍候…"));
    EXPECT_FALSE(p->label_wait->isHidden());
    EXPECT_FALSE(p->btn_commit->isEnabled());
    EXPECT_FALSE(p->btn_prev->isEnabled());
    p->btn_commit->click();  // a second click does nothing
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_TRUE(p->label_wait->isHidden());
    // Made: the balance shown is read again, as the order left it.
    EXPECT_TRUE(pumpUntil([&] { return p->cbx_pay->itemText(0) == QStringLiteral("个人账户 (余额 0.00 zu)"); }));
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
    EXPECT_TRUE(stops[0].startsWith(QStringLiteral("brevantoa订单生成失败.")));
    EXPECT_NE(stops[0].indexOf(QStringLiteral("不会重复扣款")), -1);
    EXPECT_TRUE(p->paid_not_ordered());
    // The paid order cannot change or be left.
    EXPECT_TRUE(p->btn_commit->isEnabled());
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

    p->btn_commit->click();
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
        const QString told = stops[0];
        EXPECT_TRUE(told.startsWith(QStringLiteral("提交订单超时，订单可能已经生成。\n请前往移动端查看订单"))) << c.what;
        // Never told the order is surely not made.
        EXPECT_EQ(told.indexOf(QStringLiteral("即可重新生成订单")), -1) << c.what;
        const std::string tradeNo = c.byQr ? payService.payments().back().tradeNo : std::string();
        if (c.byQr) EXPECT_NE(told.indexOf(QString::fromStdString(tradeNo)), -1) << c.what;
        EXPECT_TRUE(p->order_unsure()) << c.what;
        EXPECT_FALSE(p->btn_prev->isEnabled()) << c.what;
        payService.setOrderDelay(0ms);

        // Clicks only ask; "No" sends nothing.
        for (int click = 0; click < 2; ++click) {
            p->btn_commit->click();
            QMessageBox* ask = openQuestion();
            ASSERT_NE(ask, nullptr) << c.what;
            EXPECT_NE(ask->text().indexOf(QStringLiteral("订单可能已经生成")), -1);
            EXPECT_EQ(ask->defaultButton(), ask->button(QMessageBox::No));
            ask->button(QMessageBox::No)->click();
            pumpUntil([] { return false; }, 200);
        }
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u) << c.what;
        EXPECT_TRUE(p->order_unsure());

        // No order in doubt is sent again, paid or not: the request names no payment, so a second
        // one may make and charge a second order. Only the ways out that send nothing are offered.
        p->btn_commit->click();
        QMessageBox* ask = openQuestion();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->button(QMessageBox::Yes), nullptr) << c.what;
        EXPECT_NE(ask->text().indexOf(QStringLiteral("订单已生成")), -1) << c.what;
        EXPECT_NE(buttonOf(ask, "稍后再查"), nullptr) << c.what;
        ask->button(QMessageBox::No)->click();
        pumpUntil([] { return false; }, 200);
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u) << c.what;
        EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), c.byQr ? 1u : 0u) << c.what;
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
    EXPECT_EQ(stops[0], QStringLiteral("无法确认支付结果，您可能已经支付成功。\n支付交易号：%1\n请勿重复支付。"
                                       "请点击“提 交”再次确认支付结果。").arg(tradeNo));
    EXPECT_TRUE(p->payment_unsure());
    EXPECT_FALSE(p->btn_prev->isEnabled());
    EXPECT_FALSE(p->btn_amout->isEnabled());
    EXPECT_TRUE(p->btn_commit->isEnabled());
    p->show();
    saveScreenshot(*p, "qvrdriver_step2_payment_unsure");

    // "提 交" asks about the same payment first. Still no answer: no new code beside it.
    payService.dropNextPolls(1);
    p->btn_commit->click();
    ASSERT_TRUE(stopped(2));
    EXPECT_EQ(stops[1], QStringLiteral("无法确认上一笔支付的结果，您可能已经支付成功。\n支付交易号：%1\n请勿重复支付，"
                                       "请稍后再次点击“提 交”。").arg(tradeNo));
    EXPECT_TRUE(p->payment_unsure());
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    // Paid meanwhile: the order goes out with it, no new code.
    payService.confirmAfter(0);
    const size_t polls = server.requestCount(FakePayService::kPaySee);
    p->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_EQ(server.requests(FakePayService::kPaySee).at(polls).param("out_trade_no"), tradeNo.toStdString());
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    EXPECT_EQ(payService.orders().size(), 1u);
    EXPECT_FALSE(p->payment_unsure());
}

TEST_F(Step2, AClosedPayWindowOrdersNothingAndSaysNothing)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto p = closedUnpaid();
    ASSERT_TRUE(stopped(1));
    EXPECT_TRUE(stops[0].isEmpty());
    EXPECT_FALSE(p->paid_not_ordered());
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
        EXPECT_TRUE(journal().empty()) << "a made order leaves the journal";
        closeSuccess(*p);
    }
}

// The order answer "code 0" then "code 1", or a refusal with a page behind it, says nothing sure.
TEST_F(Step2, ADuplicateCodeOrTextAfterTheJsonIsUnknownAndOneClickMakesNoSecondOrder)
{
    rows.add("d-1", 0, 2, 1, 1000);
    for (const char* body : {R"({"code":0,"data":{"order_id":5001},"code":1})", R"({"code":1,"msg":"失败"}<html>)"}) {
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
            EXPECT_TRUE(p->order_unsure()) << body;
            EXPECT_TRUE(stops[0].startsWith(QStringLiteral("提交订单超时，订单可能已经生成。"))) << body;
            ASSERT_EQ(journal().size(), 1u);
            EXPECT_EQ(journal()[0].state, MoneyJournal::State::Unknown);
            p->btn_commit->click();
            QMessageBox* ask = openQuestion();
            ASSERT_NE(ask, nullptr);
            ask->button(QMessageBox::No)->click();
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
        std::vector<MoneyJournal::Entry> left;
        QObject::connect(p.get(), &CloudWidget2::trade_left, [&](const MoneyJournal::Entry& e) { left.push_back(e); });
        ASSERT_TRUE(stopped(1));
        ASSERT_TRUE(p->trade_unpaid());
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
            EXPECT_TRUE(journal().empty());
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
            EXPECT_TRUE(left.empty());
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
    ASSERT_TRUE(p->trade_unpaid());
    const std::string trade = payService.payments().back().tradeNo;
    p->set_watch_interval(30);
    const size_t polls = server.requestCount(FakePayService::kPaySee);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= polls + 2; }));
    EXPECT_EQ(server.requests(FakePayService::kPaySee).back().param("out_trade_no"), trade);
    payService.confirmAfter(0);
    QMessageBox* offer = openQuestion();
    ASSERT_NE(offer, nullptr);
    EXPECT_NE(offer->text().indexOf(QString::fromStdString(trade)), -1) << offer->text().toStdString();
    EXPECT_NE(offer->text().indexOf(QStringLiteral("现在用这笔支付生成订单吗")), -1);
    EXPECT_EQ(offer->defaultButton(), offer->button(QMessageBox::No));
    EXPECT_TRUE(p->paid_not_ordered());
    offer->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    EXPECT_EQ(payService.orders().size(), 1u);
    closeSuccess(*p);
    EXPECT_TRUE(journal().empty());
}

// A page destroyed in the middle (as a kill leaves it) leaves its entry; a new page resumes it.
TEST_F(Step2, AnOrderLeftInTheJournalReopensLockedAndIsNeverPaidTwice)
{
    using namespace std::chrono_literals;
    rows.add("d-1", 0, 2, 1, 1000);
    const auto resumed = [&](std::unique_ptr<CloudWidget2>& p) {
        const std::vector<MoneyJournal::Entry> entries = journal();
        EXPECT_EQ(entries.size(), 1u);
        std::optional<bool> shown;
        p->resume(entries.at(0), [&](bool s) { shown = s; });
        EXPECT_TRUE(pumpUntil([&] { return shown.has_value(); }));
        return shown.value_or(false);
    };
    // A page that ends with its pay code on screen, unpaid.
    const auto leaveWithTheCodeOnScreen = [&] {
        auto p = page();
        p->btn_alip->click();
        payService.neverConfirm();
        p->btn_commit->click();
        ASSERT_TRUE(pumpUntil([&] { return p->pay_window() && !p->pay_window()->out_trade_no().isEmpty(); }));
        delete p->pay_window();  // gone with the program, no last poll
    };
    // 1. A QR payment made, its order on its way: reopened unsure, asked before it is sent again.
    {
        auto p = page();
        p->btn_wxp->click();
        payService.confirmAfter(0);
        payService.setOrderDelay(3000ms);
        p->btn_commit->click();
        payThroughQr(*p);
        // It leaves once the journal holds it, written off the GUI thread.
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kCreateOrder) == 1; }));
    }
    payService.setOrderDelay(0ms);
    {
        auto p = page();
        ASSERT_TRUE(resumed(p));
        EXPECT_TRUE(p->order_unsure());
        EXPECT_TRUE(p->paid_not_ordered());
        EXPECT_FALSE(p->btn_prev->isEnabled());
        EXPECT_EQ(p->label_amout->text(), QStringLiteral("18.00"));
        ASSERT_TRUE(stopped(1));
        EXPECT_TRUE(stops.back().startsWith(QStringLiteral("上次退出前提交的订单没有收到回复，订单可能已经生成。")));
        p->btn_commit->click();
        QMessageBox* ask = openQuestion();
        ASSERT_NE(ask, nullptr);
        // Never sent again: the first request may have made the order with this payment.
        EXPECT_EQ(ask->button(QMessageBox::Yes), nullptr);
        buttonOf(ask, "订单已生成")->click();
        ASSERT_TRUE(pumpUntil([&] { return journal().empty(); }));
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
        EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    }
    // 2. A code on screen, paid after the end: the next start asks once, and offers the order.
    hides = 0;
    successes = 0;
    server.clearRequests();
    leaveWithTheCodeOnScreen();
    ASSERT_EQ(journal().at(0).state, MoneyJournal::State::QrShown);
    payService.confirmAfter(0);
    {
        auto p = page();
        ASSERT_TRUE(resumed(p));
        EXPECT_TRUE(p->paid_not_ordered());
        EXPECT_TRUE(pumpUntil([&] { return journal().at(0).state == MoneyJournal::State::PaidNoOrder; }));
        QMessageBox* offer = openQuestion();
        ASSERT_NE(offer, nullptr);
        EXPECT_NE(offer->text().indexOf(QStringLiteral("现在用这笔支付生成订单吗")), -1);
        offer->button(QMessageBox::Yes)->click();
        ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
        EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
        EXPECT_EQ(payService.orders().back()["print_file"][0]["document_id"], "d-1");
        closeSuccess(*p);
    }
    // 3. A code on screen that the service calls "waiting" at the next start can still be paid: it
    //    stays in the journal, watched; paid a minute later, it reopens as paid and no new code shows.
    hides = 0;
    successes = 0;
    server.clearRequests();
    leaveWithTheCodeOnScreen();
    const MoneyJournal::Entry shown = journal().at(0);
    payService.answerNextPolls(1, Reply::refused(2, "等待支付"));
    {
        stops.clear();
        auto p = page();
        std::vector<MoneyJournal::Entry> left;
        QObject::connect(p.get(), &CloudWidget2::trade_left, [&](const MoneyJournal::Entry& e) { left.push_back(e); });
        EXPECT_FALSE(resumed(p));
        EXPECT_FALSE(p->locked());
        // Told that it is watched, so the user does not pay a second code for the same order.
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_NE(stops[0].indexOf(QStringLiteral("程序会继续确认这笔支付")), -1) << stops[0].toStdString();
        EXPECT_NE(stops[0].indexOf(QString::fromStdString(shown.trade)), -1) << stops[0].toStdString();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].id, shown.id);
        ASSERT_EQ(journal().size(), 1u);
        EXPECT_EQ(journal()[0].trade, shown.trade);

        std::vector<MoneyJournal::Entry> paid;
        const std::unique_ptr<TradeWatch> watch = watchOver(left[0], paid);
        const size_t polls = server.requestCount(FakePayService::kPaySee);
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= polls + 2; }));
        EXPECT_TRUE(watch->watching(shown.id));
        payService.confirmAfter(0);
        ASSERT_TRUE(pumpUntil([&] { return paid.size() == 1; }));
        EXPECT_FALSE(watch->watching(shown.id));
        EXPECT_EQ(journal().at(0).state, MoneyJournal::State::PaidNoOrder);

        ASSERT_TRUE(resumed(p));
        QMessageBox* offer = openQuestion();
        ASSERT_NE(offer, nullptr);
        EXPECT_NE(offer->text().indexOf(QString::fromStdString(shown.trade)), -1);
        offer->button(QMessageBox::Yes)->click();
        ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
        EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
        EXPECT_TRUE(journal().empty());
        closeSuccess(*p);
    }
}

// No answer but "paid" settles a trade; once its code's time is over the user is told once.
TEST_F(Step2, AWatchedTradeIsAskedUntilItsTimeIsOverAndThenToldOnce)
{
    MoneyJournal::Entry e = keptEntry(MoneyJournal::State::QrShown);
    e.trade = "T-OLD";  // the fake knows no such trade: "订单不存在" is no answer that settles it
    e.amountFen = 1800;
    e.when = 1'000'000;
    ASSERT_TRUE(MoneyJournal().put(e));
    qint64 now = e.when + TradeWatch::kValiditySecs - 1;
    TradeWatch watch(rows.config->get_url(), MoneyJournal::defaultPath());
    watch.set_clock([&now] { return now; });
    watch.set_interval(30);
    std::vector<MoneyJournal::Entry> expired;
    QObject::connect(&watch, &TradeWatch::expired, [&](const MoneyJournal::Entry& x) { expired.push_back(x); });
    watch.watch(e);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= 2; }));
    EXPECT_TRUE(expired.empty());
    EXPECT_TRUE(watch.watching(e.id));
    now += 1;
    ASSERT_TRUE(pumpUntil([&] { return expired.size() == 1; }));
    EXPECT_FALSE(watch.watching(e.id));
    const size_t asked = server.requestCount(FakePayService::kPaySee);
    pumpUntil([] { return false; }, 150);
    EXPECT_EQ(expired.size(), 1u);
    EXPECT_EQ(server.requestCount(FakePayService::kPaySee), asked);
    const QString told = OrderJournal::expired_text(expired[0]);
    EXPECT_NE(told.indexOf(QStringLiteral("T-OLD")), -1) << told.toStdString();
    EXPECT_NE(told.indexOf(QStringLiteral("18.00元")), -1) << told.toStdString();
    // Its entry leaves only once the user was told (the window removes it then).
    EXPECT_EQ(journal().size(), 1u);

    // A code already past its time when it is handed over is told at once, not at the next tick.
    TradeWatch late(rows.config->get_url(), MoneyJournal::defaultPath());
    late.set_clock([&now] { return now; });
    late.set_interval(600'000);
    QObject::connect(&late, &TradeWatch::expired, [&](const MoneyJournal::Entry& x) { expired.push_back(x); });
    late.watch(e);
    ASSERT_TRUE(pumpUntil([&] { return expired.size() == 2; }));
    EXPECT_FALSE(late.watching(e.id));
}

// A reopened balance order is checked on its own account: not loaded or missing, the user is
// told and nothing is sent (the box's first row is another account).
TEST_F(Step2, AKeptBalanceOrderInDoubtShowsItsOwnAccountAndIsNeverSentAgain)
{
    MoneyJournal::Entry e = keptEntry(MoneyJournal::State::Unknown);
    e.amountFen = 1800;
    e.resume["body"] = R"({"company_id":31,"print_file":[{"document_id":"d-1"}]})";
    e.resume["pay_type"] = 1;
    e.resume["company_id"] = 31;
    struct Case {
        const char* name;
        bool refuseAccounts;
    };
    for (const Case& c : {Case{"accounts not loaded", true}, Case{"its company missing", false}}) {
        stops.clear();
        ASSERT_TRUE(MoneyJournal().put(e));
        mail.setAccounts(accounts({{0, "个人账户", 500000}}));
        const fakes::Reply refused = fakes::Reply::refused(1, "x");
        if (c.refuseAccounts) mail.queueBadReplies("/c2/company/cloudCompanyList", {refused, refused});
        CloudWidget2 p(*rows.config, std::make_unique<TestOrderSource>(state), nullptr);
        QObject::connect(&p, &CloudWidget2::commit_stopped, [this](const QString& m) { stops.push_back(m); });
        const size_t reads = server.requestCount("/c2/company/cloudCompanyList");
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/c2/company/cloudCompanyList") > reads; })) << c.name;
        std::optional<bool> shown;
        p.resume(e, [&](bool s) { shown = s; });
        ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
        ASSERT_TRUE(*shown);
        ASSERT_TRUE(stopped(1));
        p.btn_commit->click();
        QMessageBox* ask = openQuestion();
        ASSERT_NE(ask, nullptr) << c.name;
        EXPECT_EQ(ask->button(QMessageBox::Yes), nullptr) << c.name << ": a balance order is never resent";
        ask->button(QMessageBox::No)->click();
        pumpUntil([] { return false; }, 100);
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u) << c.name;
        EXPECT_TRUE(p.order_unsure()) << c.name;
        // The company's order never shows the personal account in the box.
        EXPECT_EQ(p.cbx_pay->currentText(), QStringLiteral("单位账户 31")) << c.name;
        MoneyJournal().remove(e.id);
    }
}

// Paid, and then the journal cannot take the paid order: the user is told the payment was made,
// with its trade number, and the next "提 交" makes the order without a new payment.
TEST_F(Step2, APaymentThatCannotBeWrittenDownIsToldAsPaidWithItsTrade)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto p = codeOnScreen();
    const QString trade = p->pay_window()->out_trade_no();
    ASSERT_TRUE(pumpUntil([&] { return !journal().empty() && journal()[0].state == MoneyJournal::State::QrShown; }));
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
    EXPECT_NE(stops.back().indexOf(QStringLiteral("您已支付成功")), -1) << stops.back().toStdString();
    EXPECT_NE(stops.back().indexOf(trade), -1) << stops.back().toStdString();
    EXPECT_TRUE(p->paid_not_ordered());
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
    p->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    closeSuccess(*p);
}

// An entry that says paid beside a code left on screen: only the service's answer about that
// code could make it paid. Unpaid, or a code that never showed, leaves the page free with nothing
// in the journal to order from.
TEST_F(Step2, ACodeLeftOnScreenIsPaidOnlyInTheServicesWordsWhateverTheEntrySaid)
{
    rows.add("d-1", 0, 2, 1, 1000);
    for (const char* trade : {"t-left", ""}) {
        const OrderJournal::Order kept = keptQrOrder(trade, true);
        ASSERT_TRUE(MoneyJournal().put(OrderJournal::entry_for(MoneyJournal::State::QrShown, kept, QStringLiteral("7"), MoneyJournal::newId())));
        payService.answerNextPolls(1, Reply::refused(1, "unpaid"));
        auto p = page();
        std::optional<bool> shown;
        p->resume(journal().at(0), [&](bool s) { shown = s; });
        ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); })) << trade;
        EXPECT_FALSE(*shown) << trade;
        EXPECT_FALSE(p->paid_not_ordered()) << trade;
        EXPECT_FALSE(p->locked()) << trade;
        // A code that may still be paid stays watched; nothing here orders from it.
        for (const MoneyJournal::Entry& e : journal()) MoneyJournal().remove(e.id);
    }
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

// An order in doubt ("取消" leaves it locked) can be set aside by the user: "the order exists"
// settles it, "I will check later" parks it to be told again at the next start. Either way the
// words and the log keep its amount, nothing is sent again, and the page is free.
TEST_F(Step2, AnOrderInDoubtCanBeSetAsideAndThePageIsFreeAgain)
{
    rows.add("d-1", 0, 2, 1, 1000);
    struct Case {
        const char* button;
        bool byQr;
        const char* told;
        size_t kept;  // entries left, as notices for the next start
    };
    const Case cases[] = {
        {"订单已生成", false, "已按您的确认结束此订单（金额：18.00zu）", 0},
        {"稍后再查", true, "此订单已搁置（金额：18.00元，交易号：", 1},
    };
    for (const Case& c : cases) {
        stops.clear();
        server.clearRequests();
        auto p = page();
        p->set_order_timeout(300);
        if (c.byQr) p->btn_wxp->click();
        payService.confirmAfter(0);
        payService.setOrderDelay(std::chrono::milliseconds(1500));
        p->btn_commit->click();
        if (c.byQr) payThroughQr(*p);
        ASSERT_TRUE(stopped(1)) << c.button;
        ASSERT_TRUE(p->order_unsure());
        payService.setOrderDelay(std::chrono::milliseconds(0));
        p->btn_commit->click();
        QMessageBox* ask = openQuestion();
        ASSERT_NE(ask, nullptr);
        QAbstractButton* aside = buttonOf(ask, c.button);
        ASSERT_NE(aside, nullptr) << c.button;
        aside->click();
        ASSERT_TRUE(stopped(2)) << c.button;
        EXPECT_TRUE(stops.back().startsWith(QString::fromUtf8(c.told))) << stops.back().toStdString();
        if (c.byQr) EXPECT_NE(stops.back().indexOf(QString::fromStdString(payService.payments().back().tradeNo)), -1);
        EXPECT_FALSE(p->locked()) << c.button;
        EXPECT_TRUE(p->btn_prev->isEnabled()) << c.button;
        EXPECT_TRUE(p->leave_warning().isEmpty()) << c.button;
        ASSERT_TRUE(pumpUntil([&] { return journal().size() == c.kept; })) << c.button;
        if (c.kept) {
            EXPECT_EQ(journal()[0].state, MoneyJournal::State::Notice);
            EXPECT_EQ(journal()[0].amountFen, 1800);
            MoneyJournal().remove(journal()[0].id);
        }
        pumpUntil([] { return false; }, 100);
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u) << c.button;
    }
}

// A paid state read back is not the service's word: the trade is asked about before "生成订单"
// is offered, and the offer is never one Enter away.
TEST_F(Step2, APaidStateReadBackIsAskedAboutBeforeAnyOrderIsOffered)
{
    rows.add("d-1", 0, 2, 1, 1000);
    const OrderJournal::Order kept = keptQrOrder("T-NEVER", true);
    for (const bool servicePaid : {false, true}) {
        server.clearRequests();
        hides = 0;
        const MoneyJournal::Entry e =
            OrderJournal::entry_for(MoneyJournal::State::PaidNoOrder, kept, QStringLiteral("7"), MoneyJournal::newId());
        ASSERT_TRUE(MoneyJournal().put(e));
        if (servicePaid) {
            // The service now knows the trade, as paid.
            const fakes::FakeHttpServer::Handler inner = server.handler(FakePayService::kPaySee);
            server.handle(FakePayService::kPaySee, [inner](const fakes::RecordedRequest& r) {
                return r.param("out_trade_no") == "T-NEVER" ? Reply::ok() : inner(r);
            });
        }
        auto p = page();
        std::vector<MoneyJournal::Entry> left;
        QObject::connect(p.get(), &CloudWidget2::trade_left, [&](const MoneyJournal::Entry& x) { left.push_back(x); });
        std::optional<bool> shown;
        p->resume(e, [&](bool s) { shown = s; });
        ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
        const auto asked = server.requests(FakePayService::kPaySee);
        ASSERT_EQ(asked.size(), 1u) << servicePaid;
        EXPECT_EQ(asked[0].param("out_trade_no"), "T-NEVER");
        EXPECT_EQ(*shown, servicePaid);
        EXPECT_EQ(p->paid_not_ordered(), servicePaid);
        if (!servicePaid) {
            // "订单不存在" is not "paid": nothing to order from; the trade stays watched.
            EXPECT_FALSE(p->locked());
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].trade, "T-NEVER");
            MoneyJournal().remove(e.id);
            continue;
        }
        QMessageBox* offer = openQuestion();
        ASSERT_NE(offer, nullptr);
        EXPECT_EQ(offer->defaultButton(), offer->button(QMessageBox::No));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(offer, &enter);
        pumpUntil([] { return false; }, 200);
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
        EXPECT_TRUE(p->paid_not_ordered());
        p->btn_commit->click();
        ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
        EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 0u);
        closeSuccess(*p);
    }
}

// Two codes for one order, both paid: the first (closed before its first poll, then still waiting)
// stays in the order's entry beside the second, which pays the order; the page then hands the order
// to the watch. Found paid later, the first is told once, with its number and amount, as a payment
// to claim; it is never offered for an order.
TEST_F(Step2, ASecondPaymentOfOneOrderIsToldAsOneToClaimAndNeverOrdersAgain)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto p = closedUnpaid();
    std::vector<MoneyJournal::Entry> left;
    QObject::connect(p.get(), &CloudWidget2::trade_left, [&](const MoneyJournal::Entry& e) { left.push_back(e); });
    ASSERT_TRUE(stopped(1));
    const std::string first = payService.payments().back().tradeNo;
    p->btn_commit->click();  // the first is asked about (still unpaid): a new code
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kThirdPay) == 2; }));
    EXPECT_TRUE(left.empty());
    payService.confirmAfter(0);
    payThroughQr(*p);
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    const std::string second = payService.payments().back().tradeNo;
    closeSuccess(*p);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return journal().size() == 1; }));
    const std::optional<MoneyMatter> kept = MoneyMatter::fromEntry(journal()[0]);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->charge(), MoneyMatter::Charge::Made);
    EXPECT_EQ(kept->chargeTrade(), second);
    EXPECT_EQ(kept->watched(), std::vector<std::string>{first});

    // The watch finds the first paid (the user paid it on the phone meanwhile): told once, never
    // offered, and the order's entry leaves.
    std::vector<MoneyJournal::Entry> paid;
    const std::unique_ptr<TradeWatch> watch = watchOver(left[0], paid);
    std::vector<QString> told;
    QObject::connect(watch.get(), &TradeWatch::told, [&](const QString& words) { told.push_back(words); });
    ASSERT_TRUE(pumpUntil([&] { return !told.empty(); }));
    ASSERT_TRUE(pumpUntil([&] { return journal().empty(); }));
    pumpUntil([] { return false; }, 150);
    EXPECT_TRUE(paid.empty()) << "never offered for an order";
    ASSERT_EQ(told.size(), 1u);
    for (const std::string& named : {first, std::string("18.00")})
        EXPECT_NE(told[0].indexOf(QString::fromStdString(named)), -1) << named << "\n" << told[0].toStdString();
    EXPECT_FALSE(watch->watching(left[0].id));
    EXPECT_EQ(payService.orders().size(), 1u);
}

// An entry an earlier run wrote per trade, marked as replaced by another payment of its order: paid,
// it is told once as a payment to claim, naming both, and never offered.
TEST_F(Step2, AnOlderReplacedTradeIsToldAsOneToClaim)
{
    rows.add("d-1", 0, 2, 1, 1000);
    const OrderJournal::Order kept = keptQrOrder("T-FIRST", false);
    MoneyJournal::Entry e = OrderJournal::entry_for(MoneyJournal::State::QrShown, kept, QStringLiteral("7"), MoneyJournal::newId());
    e.resume["replaced_by"] = "T-SECOND";
    ASSERT_TRUE(MoneyJournal().put(e));
    const fakes::FakeHttpServer::Handler inner = server.handler(FakePayService::kPaySee);
    server.handle(FakePayService::kPaySee, [inner](const fakes::RecordedRequest& r) {
        return r.param("out_trade_no") == "T-FIRST" ? Reply::ok() : inner(r);
    });
    auto p = page();
    std::optional<bool> shown;
    p->resume(e, [&](bool s) { shown = s; });
    ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
    EXPECT_FALSE(*shown);
    EXPECT_FALSE(p->locked());
    QMessageBox* told = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) told = box;
        return told != nullptr;
    }));
    EXPECT_EQ(told->button(QMessageBox::Yes), nullptr) << "nothing to order with";
    for (const char* named : {"T-FIRST", "T-SECOND", "18.00"})
        EXPECT_NE(told->text().indexOf(QString::fromUtf8(named)), -1) << named << "\n" << told->text().toStdString();
    told->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(pumpUntil([&] { return journal().empty(); }));
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}

// A "paid" that names another trade is no answer about this one: the pay window stays, no order
// is made, and a watched trade stays watched.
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
    const MoneyJournal::Entry shown = journal().at(0);
    p->pay_window()->reject();
    ASSERT_TRUE(pumpUntil([&] { return p->pay_window() == nullptr; }));
    EXPECT_TRUE(p->payment_unsure());
    EXPECT_FALSE(p->paid_not_ordered());

    std::vector<MoneyJournal::Entry> paid;
    const std::unique_ptr<TradeWatch> watch = watchOver(shown, paid);
    const size_t polls = server.requestCount(FakePayService::kPaySee);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= polls + 3; }));
    EXPECT_TRUE(paid.empty());
    EXPECT_TRUE(watch->watching(shown.id));
    EXPECT_EQ(journal().at(0).state, MoneyJournal::State::QrShown);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}


}  // namespace
