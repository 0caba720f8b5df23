// The money of qvrdriver_qt's orders beyond one commit: each order is one money matter, on the
// order page or in the trade watch and never both, read back at a start, told in boxes whose
// entry leaves only once they are closed, and its paid trades used only for the order they were
// made for.
#include <gtest/gtest.h>

#include <set>

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>

#include "OpenQuestion.h"
#include "Step2Fixture.h"

namespace {

using namespace step2test;
using namespace std::chrono_literals;

// paySee answers "paid" for the trades in paid, "not paid" for any other.
void payOnly(fakes::FakeHttpServer& server, std::shared_ptr<std::set<std::string>> paid)
{
    server.handle(FakePayService::kPaySee, [paid](const fakes::RecordedRequest& r) {
        return paid->count(r.param("out_trade_no")) ? Reply::ok() : Reply::refused(FakePayService::kUnpaidCode, "未支付");
    });
}

size_t asked(fakes::FakeHttpServer& server, const std::string& trade)
{
    size_t n = 0;
    for (const fakes::RecordedRequest& r : server.requests(FakePayService::kPaySee)) n += r.param("out_trade_no") == trade;
    return n;
}

// A balance order of 18.00 for d-1 from that account, its request left in doubt by an earlier run.
MoneyJournal::Entry keptBalanceOrder(int company)
{
    MoneyJournal::Entry e = keptEntry(MoneyJournal::State::Unknown);
    e.amountFen = 1800;
    e.resume["body"] = R"({"company_id":)" + std::to_string(company) + R"(,"print_file":[{"document_id":"d-1"}]})";
    e.resume["pay_type"] = 1;
    e.resume["company_id"] = company;
    return e;
}

// A page destroyed in the middle (as a kill leaves it) leaves its entry; the next start resumes it.
TEST_F(Step2, AnOrderLeftInTheJournalReopensLockedAndIsNeverPaidTwice)
{
    rows.add("d-1", 0, 2, 1, 1000);
    // A page that ends with its pay code on screen, unpaid.
    const auto leaveWithTheCodeOnScreen = [&] {
        auto p = page();
        p->btn_alip->click();
        payService.neverConfirm();
        p->btn_commit->click();
        ASSERT_TRUE(pumpUntil([&] { return p->pay_window() && !p->pay_window()->out_trade_no().isEmpty(); }));
        ASSERT_TRUE(pumpUntil([] { return !journal().empty(); }));
        delete p->pay_window();  // gone with the program, no last poll
    };
    // 1. A QR payment made, its order on its way: reopened in doubt, never sent again.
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
        stops.clear();
        auto p = page();
        start();
        ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
        EXPECT_TRUE(*shown);
        EXPECT_TRUE(p->offered(Choice::OrderExists));
        EXPECT_FALSE(p->btn_prev->isEnabled());
        EXPECT_FALSE(p->btn_commit->isEnabled());
        EXPECT_EQ(p->label_amout->text(), QStringLiteral("18.00"));
        ASSERT_TRUE(stopped(1));
        EXPECT_TRUE(stops.back().startsWith(QStringLiteral("上次的订单请求没有得到确定的结果，订单可能已经生成（交易号：")))
            << stops.back().toStdString();
        choose(*p, Choice::OrderExists);
        QMessageBox* box = openBoxSaying(QStringLiteral("已按订单已生成处理"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(journal().size(), 1u) << "not before the box is closed";
        box->button(QMessageBox::Ok)->click();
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
        start();
        ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
        EXPECT_TRUE(p->offered(Choice::UsePayment));
        EXPECT_TRUE(journalSays(MoneyJournal::State::PaidNoOrder));
        EXPECT_TRUE(toldHas(QStringLiteral("扫码支付已到账")));
        closeTold();
        choose(*p, Choice::UsePayment);
        ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
        EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
        EXPECT_EQ(payService.orders().back()["print_file"][0]["document_id"], "d-1");
        closeSuccess(*p);
        ASSERT_TRUE(pumpUntil([&] { return journal().empty(); }));
    }
    // 3. A code on screen that the service calls "waiting" at the next start can still be paid: it
    //    stays in the journal, watched, and the user is told so; paid a minute later, it reopens as
    //    paid and no new code shows.
    hides = 0;
    successes = 0;
    server.clearRequests();
    leaveWithTheCodeOnScreen();
    const MoneyJournal::Entry kept = journal().at(0);
    payService.answerNextPolls(1, Reply::refused(2, "等待支付"));
    {
        auto p = page();
        watch.set_interval(30);
        start();
        ASSERT_TRUE(pumpUntil([&] { return asked(server, kept.trade) >= 1; }));
        EXPECT_FALSE(shown.has_value());
        EXPECT_FALSE(p->locked());
        ASSERT_TRUE(pumpUntil([&] { return toldHas(QStringLiteral("上次的支付码（交易号：%1").arg(QString::fromStdString(kept.trade))); }));
        EXPECT_TRUE(toldHas(QStringLiteral("请勿重复支付")));
        EXPECT_TRUE(watch.watching(kept.id));
        ASSERT_TRUE(pumpUntil([&] { return asked(server, kept.trade) >= 3; }));
        payService.confirmAfter(0);
        ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
        EXPECT_FALSE(watch.watching(kept.id));
        EXPECT_TRUE(journalSays(MoneyJournal::State::PaidNoOrder));
        closeTold();
        choose(*p, Choice::UsePayment);
        ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
        EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u) << "the one the code on screen came from";
        EXPECT_TRUE(pumpUntil([&] { return journal().empty(); }));
        closeSuccess(*p);
    }
}

// A code of the last run found past its time at the start is told as expired, never first as a
// payment still being confirmed.
TEST_F(Step2, ACodeFoundExpiredAtTheStartIsToldOnlyAsExpired)
{
    MoneyJournal::Entry e = keptEntry(MoneyJournal::State::QrShown);
    e.trade = "T-OLD";
    e.amountFen = 1800;
    e.when = 1'000'000;
    ASSERT_TRUE(MoneyJournal().put(e));
    watch.set_clock([when = e.when] { return when + TradeWatch::kValiditySecs + MoneyMatter::kLastAskSeconds + 60; });
    start();
    ASSERT_TRUE(pumpUntil([&] { return toldHas(QStringLiteral("过期")); }));
    pumpUntil([] { return false; }, 150);
    QStringList words;
    for (const Told& t : told) words << t.words;
    EXPECT_EQ(words.size(), 1) << words.join(" | ").toStdString();
    EXPECT_FALSE(toldHas(QStringLiteral("尚未确认"))) << words.join(" | ").toStdString();
}

// No answer but "paid" settles a trade; once its code's time is over the user is told once, and
// its entry leaves only when that box is closed. A paid code beside it is never told as expired.
TEST_F(Step2, AWatchedTradeIsAskedUntilItsTimeIsOverAndThenToldOnce)
{
    MoneyJournal::Entry e = keptEntry(MoneyJournal::State::QrShown);
    e.trade = "T-OLD";  // the fake knows no such trade: "订单不存在" is no answer that settles it
    e.amountFen = 1800;
    e.when = 1'000'000;
    ASSERT_TRUE(MoneyJournal().put(e));
    qint64 now = e.when + TradeWatch::kValiditySecs - 1;
    watch.set_clock([&now] { return now; });
    watch.set_interval(30);
    start();
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= 2; }));
    EXPECT_FALSE(toldHas(QStringLiteral("过期")));
    closeTold();  // "still being confirmed"
    now += 1 + MoneyMatter::kPollAnswerSeconds;  // an ask whose "not yet" no earlier poll stands for
    ASSERT_TRUE(pumpUntil([&] { return toldHas(QStringLiteral("过期")); }));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].words.indexOf(QStringLiteral("T-OLD")), -1) << told[0].words.toStdString();
    EXPECT_NE(told[0].words.indexOf(QStringLiteral("18.00元")), -1) << told[0].words.toStdString();
    const size_t polls = server.requestCount(FakePayService::kPaySee);
    pumpUntil([] { return false; }, 150);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(server.requestCount(FakePayService::kPaySee), polls);
    EXPECT_EQ(journal().size(), 1u) << "its entry leaves only once the user closed the box";
    closeTold();
    ASSERT_TRUE(pumpUntil([] { return journal().empty(); }));
    EXPECT_TRUE(pumpUntil([&] { return watch.size() == 0; }));
}

TEST_F(Step2, APaidCodeBesideAnExpiredOneIsNeverToldAsExpiredNorDropped)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto paid = std::make_shared<std::set<std::string>>();
    payOnly(server, paid);
    // Two codes of one order, both closed unpaid.
    auto p = page();
    p->btn_wxp->click();
    p->btn_commit->click();
    payThroughQr(*p, false);
    p->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kThirdPay) == 2; }));
    payThroughQr(*p, false);
    const std::string first = payService.payments().at(0).tradeNo;
    const std::string second = payService.payments().at(1).tradeNo;
    const std::string id = journal().at(0).id;
    // The user leaves; long after, only the second was paid.
    p->leave();
    ASSERT_TRUE(watch.watching(id));
    p.reset();
    qint64 now = QDateTime::currentSecsSinceEpoch() + TradeWatch::kValiditySecs + MoneyMatter::kLastAskSeconds + 60;
    watch.set_clock([&now] { return now; });
    paid->insert(second);
    auto again = page();
    watch.set_interval(30);
    again->set_watch_interval(30);
    ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
    EXPECT_TRUE(again->offered(Choice::UsePayment));
    EXPECT_NE(again->label_note->text().indexOf(QString::fromStdString(second)), -1);
    // The first is told as expired, by the watch or by the page that has the order now.
    QMessageBox* onPage = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        onPage = openBoxSaying(QStringLiteral("支付码已过期"), 0);
        return onPage || toldHas(QStringLiteral("支付码已过期"));
    }));
    QString expired = onPage ? onPage->text() : QString();
    for (const Told& t : told)
        if (!onPage && t.words.contains(QStringLiteral("支付码已过期"))) expired = t.words;
    EXPECT_NE(expired.indexOf(QString::fromStdString(first)), -1) << expired.toStdString();
    EXPECT_EQ(expired.indexOf(QString::fromStdString(second)), -1) << expired.toStdString();
    if (onPage) onPage->button(QMessageBox::Ok)->click();
    closeTold();
    pumpUntil([] { return false; }, 200);
    ASSERT_EQ(journal().size(), 1u) << "a paid order never made stays";
    EXPECT_EQ(journal()[0].state, MoneyJournal::State::PaidNoOrder);
    choose(*again, Choice::UsePayment);
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    EXPECT_EQ(payService.orders().size(), 1u);
}

// A reopened balance order is checked on its own account: not loaded or missing, nothing is sent
// (the box's first row is another account).
TEST_F(Step2, AKeptBalanceOrderInDoubtShowsItsOwnAccountAndIsNeverSentAgain)
{
    const MoneyJournal::Entry e = keptBalanceOrder(31);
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
        auto p = bare();
        const size_t reads = server.requestCount("/c2/company/cloudCompanyList");
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount("/c2/company/cloudCompanyList") >= reads; })) << c.name;
        pumpUntil([] { return false; }, 100);
        start();
        ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
        ASSERT_TRUE(*shown);
        ASSERT_TRUE(stopped(1));
        EXPECT_NE(stops.back().indexOf(QStringLiteral("金额：18.00zu")), -1) << stops.back().toStdString();
        EXPECT_FALSE(p->btn_commit->isEnabled()) << c.name << ": a balance order is never resent";
        EXPECT_EQ(p->matter()->offers(), (std::vector<Choice>{Choice::OrderExists, Choice::CheckLater}));
        pumpUntil([] { return false; }, 100);
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u) << c.name;
        // The company's order never shows the personal account in the box.
        EXPECT_EQ(p->cbx_pay->currentText(), QStringLiteral("单位账户 31")) << c.name;
        p->hand_back();
        MoneyJournal().remove(e.id);
    }
}

// An entry that says paid beside a code left on screen: only the service's answer about that
// code could make it paid. Unpaid, or a code that never showed, leaves the page free with nothing
// to order from.
TEST_F(Step2, ACodeLeftOnScreenIsPaidOnlyInTheServicesWordsWhateverTheEntrySaid)
{
    rows.add("d-1", 0, 2, 1, 1000);
    for (const char* trade : {"t-left", ""}) {
        const OrderJournal::Order kept = keptQrOrder(trade, true);
        ASSERT_TRUE(MoneyJournal().put(
            OrderJournal::entry_for(MoneyJournal::State::QrShown, kept, QStringLiteral("7"), MoneyJournal::newId())));
        payService.answerNextPolls(1, Reply::refused(1, "unpaid"));
        auto p = page();
        start();
        pumpUntil([] { return false; }, 300);
        EXPECT_FALSE(shown.has_value()) << trade;
        EXPECT_FALSE(p->locked()) << trade;
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
        watch.clear();
        for (const MoneyJournal::Entry& e : journal()) MoneyJournal().remove(e.id);
    }
}

// An order in doubt the user settles: "订单已生成" ends it, "稍后再查" sets it aside. Either way
// nothing is sent again, the box names its amount, and the page is free. A code of the order
// still open goes on being asked about, and the next start tells the set-aside order again, with
// what it was, and asks that code: it is never dropped unasked.
TEST_F(Step2, AnOrderInDoubtCanBeSetAsideAndItsOtherCodeStaysWatched)
{
    rows.add("d-1", 0, 2, 1, 1000);
    struct Case {
        Choice choice;
        const char* told;
    };
    for (const Case& c : {Case{Choice::OrderExists, "已按订单已生成处理（"}, Case{Choice::CheckLater, "已记下此订单（"}}) {
        SCOPED_TRACE(MoneyMatter::name(c.choice));
        server.clearRequests();
        auto paid = std::make_shared<std::set<std::string>>();
        payOnly(server, paid);
        auto p = page();
        p->set_order_timeout(300);
        p->btn_wxp->click();
        // A first code closed unpaid, a second one paid, and the order's answer lost.
        p->btn_commit->click();
        payThroughQr(*p, false);
        const std::string other = payService.payments().back().tradeNo;
        payService.setOrderDelay(1500ms);
        p->btn_commit->click();
        ASSERT_TRUE(pumpUntil([&] { return p->pay_window() && !p->pay_window()->out_trade_no().isEmpty(); }));
        const std::string used = p->pay_window()->out_trade_no().toStdString();
        paid->insert(used);
        payThroughQr(*p);
        ASSERT_TRUE(pumpUntil([&] { return p->offered(c.choice); }));
        payService.setOrderDelay(0ms);
        const std::string id = p->matter()->id();
        choose(*p, c.choice);
        QMessageBox* box = openBoxSaying(QString::fromUtf8(c.told));
        ASSERT_NE(box, nullptr);
        EXPECT_NE(box->text().indexOf(QString::fromStdString(used)), -1) << box->text().toStdString();
        EXPECT_NE(box->text().indexOf(QStringLiteral("18.00元")), -1) << box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
        EXPECT_FALSE(p->locked());
        EXPECT_TRUE(p->btn_prev->isEnabled());
        EXPECT_EQ(p->matter(), nullptr);
        // Its other code is still asked about.
        ASSERT_TRUE(watch.watching(id));
        const size_t before = asked(server, other);
        watch.set_interval(30);
        ASSERT_TRUE(pumpUntil([&] { return asked(server, other) > before; }));
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
        ASSERT_EQ(journal().size(), 1u);
        EXPECT_EQ(journal()[0].state, MoneyJournal::State::Notice);

        // The program ends; the next start.
        watch.clear();
        p.reset();
        told.clear();
        auto next = page();
        start();
        ASSERT_TRUE(pumpUntil([&] { return asked(server, other) > before + 1; })) << "asked, not dropped";
        if (c.choice == Choice::CheckLater) {
            ASSERT_TRUE(toldHas(QStringLiteral("上次稍后再查的订单（交易号：%1").arg(QString::fromStdString(used))));
            // Which order it was: provider, documents and when.
            for (const char* part : {"此订单：服务商 ", "城东快印", "d-1.pdf", "记录于 "})
                EXPECT_TRUE(toldHas(QString::fromUtf8(part))) << part;
        }
        // Paid at last, the other code is told as a payment to claim, never used for an order.
        paid->insert(other);
        watch.set_interval(30);
        ASSERT_TRUE(pumpUntil([&] { return toldHas(QStringLiteral("这笔扫码支付已到账（交易号：%1").arg(QString::fromStdString(other))); }));
        EXPECT_FALSE(shown.has_value());
        closeTold();
        ASSERT_TRUE(pumpUntil([] { return journal().empty(); }));
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
        watch.clear();
    }
}

// After the user settled an order in doubt of an earlier run, the page reads the balances again
// and shows that nothing is left to order.
TEST_F(Step2, AnOrderSettledByTheUserLeavesAnEmptyPageWithFreshBalances)
{
    const MoneyJournal::Entry e = keptBalanceOrder(0);
    for (Choice way : {Choice::OrderExists, Choice::CheckLater}) {
        SCOPED_TRACE(MoneyMatter::name(way));
        ASSERT_TRUE(MoneyJournal().put(e));
        auto p = page();
        start();
        ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
        EXPECT_EQ(p->label_amout->text(), QStringLiteral("18.00"));
        mail.setAccounts(accounts({{0, "个人账户", 3200}, {31, "启明教育集团", 1200000}}));
        const size_t reads = server.requestCount(FakeMailOrderService::kCompanyList);
        choose(*p, way);
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakeMailOrderService::kCompanyList) == reads + 1; }));
        ASSERT_TRUE(pumpUntil([&] { return p->cbx_pay->itemText(0) == QStringLiteral("个人账户（余额 32.00 zu）"); }));
        EXPECT_EQ(p->label_amout->text(), QStringLiteral("0.00"));
        EXPECT_FALSE(p->btn_commit->isEnabled());
        EXPECT_EQ(p->label_wait->text(), QStringLiteral("还没有要打印的文件，请点击“上一步”添加。"));
        EXPECT_TRUE(p->label_note->isHidden());
        p->show();
        saveScreenshot(*p, "qvrdriver_step2_after_order_in_doubt");
        watch.clear();
        for (const MoneyJournal::Entry& left : journal()) MoneyJournal().remove(left.id);
    }
}

// Leaving an order in doubt asks the matter's question, with the amount at stake; leaving anyway
// sets it aside, told now and at the next start.
TEST_F(Step2, TheCloseQuestionOverAnOrderInDoubtNamesItsAmount)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto p = page();
    p->set_order_timeout(300);
    payService.setOrderDelay(1500ms);
    p->btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return p->offered(Choice::OrderExists); }));
    payService.setOrderDelay(0ms);
    for (bool leave : {false, true}) {
        std::optional<bool> left;
        p->ask_to_leave(QStringLiteral("退出"), [&](bool asked) { left = asked; });
        QMessageBox* ask = openBoxSaying(QStringLiteral("确定退出吗？"));
        ASSERT_NE(ask, nullptr);
        EXPECT_TRUE(ask->text().startsWith(QStringLiteral("订单请求没有得到确定的结果，订单可能已经生成（金额：18.00zu）")))
            << ask->text().toStdString();
        const QList<QAbstractButton*> buttons = ask->buttons();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(ask->defaultButton()->text(), QStringLiteral("取消"));
        buttonOf(ask, leave ? "仍然退出" : "取消")->click();
        pumpUntil([] { return false; }, 100);
        EXPECT_EQ(left.has_value(), leave);
        EXPECT_EQ(p->matter() != nullptr, !leave);
    }
    QMessageBox* aside = openBoxSaying(QStringLiteral("已记下此订单（金额：18.00zu）"));
    ASSERT_NE(aside, nullptr);
    aside->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(journalSays(MoneyJournal::State::Notice));
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
}

// A paid state read back is not the service's word: the trade is asked about before the order is
// offered, and the offer is never one Enter away.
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
        // The service knows the trade as paid, or does not know it at all.
        auto paid = std::make_shared<std::set<std::string>>();
        if (servicePaid) paid->insert("T-NEVER");
        payOnly(server, paid);
        auto p = page();
        start();
        ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= 1; }));
        pumpUntil([&] { return shown.has_value(); }, 500);
        EXPECT_EQ(server.requests(FakePayService::kPaySee)[0].param("out_trade_no"), "T-NEVER");
        EXPECT_EQ(shown.value_or(false), servicePaid);
        EXPECT_EQ(p->offered(Choice::UsePayment), servicePaid);
        if (!servicePaid) {
            // "not paid" is no payment: nothing to order from; the trade stays watched.
            EXPECT_FALSE(p->locked());
            EXPECT_TRUE(watch.watching(e.id));
            watch.clear();
            MoneyJournal().remove(e.id);
            continue;
        }
        QPushButton* use = p->choice_button(Choice::UsePayment);
        ASSERT_NE(use, nullptr);
        EXPECT_FALSE(use->autoDefault());
        EXPECT_FALSE(use->isDefault());
        EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
        closeTold();
        choose(*p, Choice::UsePayment);
        ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
        EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 0u);
        closeSuccess(*p);
    }
}

// Two codes for one order, both paid: the first (closed, still waiting) stays in the order's entry
// beside the second, which pays the order; the page then hands the order to the watch, its entry
// naming the order the service made. Found paid later, the first is told once, with its number and
// amount, as a payment to claim; never offered for an order. Its entry leaves only once that box is
// closed: a program that ends while it shows tells it again at the next start.
TEST_F(Step2, ASecondPaymentOfOneOrderIsToldAsOneToClaimAndOnlyOnceItsBoxIsClosedItLeaves)
{
    rows.add("d-1", 0, 2, 1, 1000);
    auto paid = std::make_shared<std::set<std::string>>();
    payOnly(server, paid);
    auto p = closedUnpaid();
    ASSERT_TRUE(stopped(1));
    const std::string first = payService.payments().back().tradeNo;
    p->btn_commit->click();  // the first is asked about (still unpaid): a new code
    ASSERT_TRUE(pumpUntil([&] { return p->pay_window() && !p->pay_window()->out_trade_no().isEmpty(); }));
    const std::string second = p->pay_window()->out_trade_no().toStdString();
    paid->insert(second);
    payThroughQr(*p);
    ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
    closeSuccess(*p);
    ASSERT_EQ(watch.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return journal().size() == 1 && !journal()[0].order.empty(); }));
    const std::optional<MoneyMatter> kept = MoneyMatter::fromEntry(journal()[0]);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->charge(), MoneyMatter::Charge::Made);
    EXPECT_EQ(kept->chargeTrade(), second);
    EXPECT_EQ(kept->watched(), std::vector<std::string>{first});
    EXPECT_EQ(kept->order(), "5001") << "the order the service made reaches the matter";

    // The user paid the first on the phone meanwhile: told once, never offered.
    paid->insert(first);
    watch.set_interval(30);
    ASSERT_TRUE(pumpUntil([&] { return !told.empty(); }));
    pumpUntil([] { return false; }, 150);
    ASSERT_EQ(told.size(), 1u);
    for (const std::string& named : {first, std::string("18.00元")})
        EXPECT_NE(told[0].words.indexOf(QString::fromStdString(named)), -1) << named << "\n" << told[0].words.toStdString();
    EXPECT_FALSE(shown.has_value()) << "never offered for an order";
    // The program ends while its box shows: the entry still tells it.
    ASSERT_TRUE(pumpUntil([&] {
        const auto e = journal();
        return e.size() == 1 && MoneyMatter::fromEntry(e[0]) && !MoneyMatter::fromEntry(e[0])->tellsOut().empty();
    }));
    watch.clear();
    told.clear();
    start();
    ASSERT_TRUE(pumpUntil([&] { return !told.empty(); }));
    EXPECT_NE(told[0].words.indexOf(QString::fromStdString(first)), -1) << told[0].words.toStdString();
    EXPECT_EQ(journal().size(), 1u);
    closeTold();
    ASSERT_TRUE(pumpUntil([] { return journal().empty(); }));
    EXPECT_EQ(payService.orders().size(), 1u);
}

// An entry an earlier run wrote per trade, marked as replaced by another payment of its order:
// paid, it is told once as a payment to claim, and never offered.
TEST_F(Step2, AnOlderReplacedTradeIsToldAsOneToClaim)
{
    const OrderJournal::Order kept = keptQrOrder("T-FIRST", false);
    MoneyJournal::Entry e = OrderJournal::entry_for(MoneyJournal::State::QrShown, kept, QStringLiteral("7"), MoneyJournal::newId());
    e.resume["replaced_by"] = "T-SECOND";
    ASSERT_TRUE(MoneyJournal().put(e));
    payOnly(server, std::make_shared<std::set<std::string>>(std::set<std::string>{"T-FIRST"}));
    auto p = page();
    start();
    ASSERT_TRUE(pumpUntil([&] { return toldHas(QStringLiteral("这笔扫码支付已到账（交易号：T-FIRST，金额：18.00元）")); }));
    EXPECT_FALSE(shown.has_value());
    EXPECT_FALSE(p->locked());
    EXPECT_EQ(journal().size(), 1u);
    closeTold();
    ASSERT_TRUE(pumpUntil([&] { return journal().empty(); }));
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}

// An order in doubt that waited for a busy page while its paid trade was answered: the page that
// takes it still says the order may exist (no box told that trade: it is the order's own).
TEST_F(Step2, AnOrderInDoubtTakenAfterItsTradeWasAnsweredStillSaysItMayExist)
{
    const MoneyJournal::Entry e = OrderJournal::entry_for(MoneyJournal::State::Unknown, keptQrOrder("T-PAID", true),
                                                          QStringLiteral("7"), MoneyJournal::newId());
    ASSERT_TRUE(MoneyJournal().put(e));
    payOnly(server, std::make_shared<std::set<std::string>>(std::set<std::string>{"T-PAID"}));
    start();  // no page yet: the order waits in the watch
    ASSERT_TRUE(pumpUntil([&] {
        const MoneyMatter* m = watch.matter(e.id);
        const MoneyMatter::Trade* t = m ? m->trade("T-PAID") : nullptr;
        return t && t->heard == Heard::Paid && !t->readBack;
    }));
    auto p = page();
    showWaiting(*p);
    ASSERT_TRUE(pumpUntil([&] { return shown.has_value(); }));
    ASSERT_TRUE(stopped(1));
    EXPECT_TRUE(stops.back().startsWith(QStringLiteral("上次的订单请求没有得到确定的结果"))) << stops.back().toStdString();
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 0u);
}

// A code closed for the order as it was, and the order changed ("上一步", a document added; or
// another account): the change says so, the code stays watched and is told, and it never pays the
// changed order.
TEST_F(Step2, ACodeOfTheOrderBeforeItChangedNeverPaysTheChangedOrder)
{
    auto paid = std::make_shared<std::set<std::string>>();
    payOnly(server, paid);
    rows.add("d-1", 0, 2, 1, 1000);  // 10.00 + 8.00 freight
    {
        auto p = closedUnpaid();
        const std::string first = payService.payments().back().tradeNo;
        paid->insert(first);  // paid on the phone after the window closed
        rows.add("d-2", 0, 2, 1, 500);
        p->refresh_price();  // the window shows step 2 again
        ASSERT_EQ(p->total(), 2300);
        p->btn_commit->click();
        QMessageBox* changed = openBoxSaying(QStringLiteral("订单已更改"));
        ASSERT_NE(changed, nullptr);
        EXPECT_NE(changed->text().indexOf(QString::fromStdString(first)), -1) << changed->text().toStdString();
        QMessageBox* claim = openBoxSaying(QStringLiteral("更改前的订单支付的"));
        ASSERT_NE(claim, nullptr);
        EXPECT_NE(claim->text().indexOf(QStringLiteral("交易号：%1，金额：18.00元").arg(QString::fromStdString(first))), -1);
        // The changed order gets a code of its own, for its own amount.
        ASSERT_TRUE(pumpUntil([&] { return p->pay_window() && !p->pay_window()->out_trade_no().isEmpty(); }));
        EXPECT_EQ(payService.payments().back().amount, 2300);
        paid->insert(payService.payments().back().tradeNo);
        payThroughQr(*p);
        ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
        ASSERT_EQ(payService.orders().size(), 1u);
        EXPECT_EQ(payService.orders()[0]["print_file"].size(), 2u);
        changed->button(QMessageBox::Ok)->click();
        claim->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(pumpUntil([] { return journal().empty(); }));
        closeSuccess(*p);
    }
    // Another account: the personal code never pays the company's order.
    hides = 0;
    successes = 0;
    rows.rows.pop_back();
    {
        auto p = closedUnpaid();
        const std::string code = payService.payments().back().tradeNo;
        p->cbx_pay->setCurrentIndex(1);  // the company: by balance
        p->btn_commit->click();
        QMessageBox* changed = openBoxSaying(QStringLiteral("订单已更改"));
        ASSERT_NE(changed, nullptr);
        EXPECT_NE(changed->text().indexOf(QString::fromStdString(code)), -1);
        ASSERT_TRUE(pumpUntil([&] { return hides == 1; }));
        EXPECT_EQ(payService.orders().back()["company_id"], "31");
        // The code stays watched: paid later, it is told as one to claim.
        const std::string id = journal().at(0).id;
        EXPECT_TRUE(watch.watching(id));
        changed->button(QMessageBox::Ok)->click();
        paid->insert(code);
        watch.set_interval(30);
        ASSERT_TRUE(pumpUntil([&] { return toldHas(QString::fromStdString(code)); }));
        EXPECT_FALSE(shown.has_value());
        closeTold();
        ASSERT_TRUE(pumpUntil([] { return journal().empty(); }));
        EXPECT_EQ(payService.orders().size(), 2u);
        closeSuccess(*p);
    }
}

}  // namespace
