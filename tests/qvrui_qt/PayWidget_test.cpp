// The QR pay window against the pay endpoints of the fake service.
#include "PayWidget.h"

#include <QLabel>
#include <limits>
#include <optional>

#include "Config.h"
#include "FakeHttpServer.h"
#include "FakePayService.h"
#include "MQRencode.h"
#include "QtTestSupport.h"
#include "TestHome.h"

namespace {

using fakes::FakePayService;
using fakes::Reply;

// The label's text as the label draws it (wrapped only when the label wraps) fits inside it, and
// the label inside its window: nothing of it is cut off.
testing::AssertionResult shownWhole(const QLabel* label)
{
    // Measures the text with the label's own font, alignment and wrap inside its contents rect; a
    // text wider or taller than that room would be clipped on screen.
    const QRect room = label->contentsRect();
    // TextWordWrap is added only when the label wraps, so the measure lays the text out in as many
    // lines as the label does.
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect needs = label->fontMetrics().boundingRect(room, flags, label->text());
    if (!room.contains(needs))
        return testing::AssertionFailure() << label->text().toStdString() << " needs " << needs.width() << "x"
                                           << needs.height() << " in " << room.width() << "x" << room.height();
    // geometry() is in the parent's coordinates and the parent's rect() starts at 0,0, so
    // containment means the label lies wholly inside the window.
    if (!label->parentWidget()->rect().contains(label->geometry()))
        return testing::AssertionFailure() << "the label reaches out of its window";
    return testing::AssertionSuccess();
}

// Each test gets a fake HTTP server and a Config naming it; members are destroyed in reverse
// order, so the dialog goes before the Config and the server it talks to.
class PayWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        // The version written here reappears in the window title, "Veruzezadirudor 3.1.0".
        TestHome::writeFile(home / "config.json", R"({"https_server":")" + server.baseUrl() + R"(","version":"3.1.0"})");
        config = std::make_unique<Config>(QString::fromStdString((home / "config.json").string()));
    }

    // What exec() runs, without its modal loop.
    void open(int pay_type = 2, qint64 amount = 1234, int poll_ms = 50)
    {
        // The amount is in fen: 1234 shows as 12.34 in the tips text.
        dialog = std::make_unique<PayWidget>(*config, QStringLiteral("tok-1"), pay_type, 7, amount);
        // Short polls and a 300 ms close delay keep the tests quick; the success text still reads
        // two seconds, so its wording does not follow this delay.
        dialog->set_poll_interval(poll_ms);
        dialog->set_close_delay(300);
        // show() instead of exec(): the test runs the event loop itself through pumpUntil.
        dialog->show();
    }
    // A pixmap on the QR label is the sign the pay code is on screen.
    bool qrShown()
    {
        return pumpUntil([&] { return !dialog->label_qr()->pixmap(Qt::ReturnByValue).isNull(); });
    }
    // The dialog hides when it accepts or rejects; result() then tells which.
    bool ended() { return pumpUntil([&] { return !dialog->isVisible(); }); }

    TestHome home;
    fakes::FakeHttpServer server;
    std::unique_ptr<Config> config;
    std::unique_ptr<PayWidget> dialog;
};

// Type 2 and type 3 each name their provider, any other type gives an empty text, and the fen
// amount prints with two decimals: 5 becomes 0.05, 12345678901 becomes 123456789.01.
TEST(PayText, NamesTheProviderAndTheAmountInYuan)
{
    const struct {
        int type;
        qint64 fen;
        const char* text;
    } cases[] = {
        {2, 1234, "请使用微信扫码支付 12.34 元"},
        {3, 5, "请使用支付宝扫码支付 0.05 元"},
        {2, 0, "请使用微信扫码支付 0.00 元"},
        {3, 12345678901, "请使用支付宝扫码支付 123456789.01 元"},
        {1, 100, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PayWidget::pay_text(c.type, c.fen), QString::fromUtf8(c.text)) << c.type << " " << c.fen;
}

// The largest amount the window can be given still shows whole, with its unit.
TEST_F(PayWindow, TheLargestAmountShowsWhole)
{
    // Every opening is refused, so no code shows and only the tips text is measured; qint64's
    // largest value, 9223372036854775807 fen, prints as 92233720368547758.07 yuan.
    server.reply(FakePayService::kThirdPay, Reply::refused(5, "x"));
    for (const int type : {2, 3}) {
        open(type, std::numeric_limits<qint64>::max());
        EXPECT_TRUE(dialog->label_tips()->text().endsWith(QStringLiteral("92233720368547758.07 元")));
        EXPECT_TRUE(shownWhole(dialog->label_tips())) << type;
        saveScreenshot(*dialog, QStringLiteral("qvrui_pay_largest_amount_%1").arg(type));
        // Closed before the next pass; open() then replaces the dialog.
        dialog->reject();
    }
}

// The open request carries token, pay type and amount but no company; the code shown must equal
// MQRencode's image of the pay code the fake issued for this trade number.
TEST_F(PayWindow, ShowsThePayCodeAndAcceptsTwoSecondsAfterThePaymentIsConfirmed)
{
    FakePayService pay(server);
    pay.confirmAfter(2);
    open();
    ASSERT_TRUE(qrShown());
    const auto opened = server.requests(FakePayService::kThirdPay);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].param("token"), "tok-1");
    EXPECT_EQ(opened[0].param("pay_type"), "2");
    EXPECT_EQ(opened[0].param("amount"), "1234");
    EXPECT_EQ(opened[0].rawQuery.find("company"), std::string::npos);
    const QString tradeNo = QString::fromStdString(pay.payments().at(0).tradeNo);
    EXPECT_EQ(dialog->out_trade_no(), tradeNo);
    EXPECT_EQ(dialog->label_qr()->pixmap(Qt::ReturnByValue).toImage(),
              QPixmap::fromImage(MQRencode::encode(QString::fromStdString(FakePayService::payCodeFor(tradeNo.toStdString())))).toImage());
    EXPECT_EQ(dialog->label_tips()->text(), QStringLiteral("请使用微信扫码支付 12.34 元"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Veruzezadirudor 3.1.0"));
    EXPECT_TRUE(shownWhole(dialog->label_tips()));
    saveScreenshot(*dialog, "qvrui_pay_qr");

    // With confirmAfter(2) the test expects exactly three polls by the time the success text
    // shows; the window then stays up until the close delay ends, and accepts.
    ASSERT_TRUE(pumpUntil([&] { return dialog->label_tips()->text() == QStringLiteral("支付成功，2秒后自动关闭"); }));
    EXPECT_TRUE(shownWhole(dialog->label_tips()));
    saveScreenshot(*dialog, "qvrui_pay_paid");
    const size_t polls = server.requestCount(FakePayService::kPaySee);
    EXPECT_EQ(polls, 3u);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(ended());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(server.requestCount(FakePayService::kPaySee), polls);  // polling stopped
    // Every poll names this trade and the caller's token.
    for (const auto& r : server.requests(FakePayService::kPaySee)) {
        EXPECT_EQ(r.param("out_trade_no"), tradeNo.toStdString());
        EXPECT_EQ(r.param("token"), "tok-1");
    }
}

// An open reply that is refused, not JSON, without a code, with null data, an HTML error page, or
// ok without data leaves the window without a code; since no code showed, rejecting sends no poll
// and ends Rejected.
TEST_F(PayWindow, AFailedOpeningShowsNoCodeStartsNoPollAndCloseRejects)
{
    const std::vector<Reply> bad = {Reply::refused(5, "x"), Reply::notJson(), Reply::noCode(), Reply::nullData(),
                                    Reply::htmlError(), Reply::ok()};
    for (const auto& reply : bad) {
        server.clearRequests();
        server.reply(FakePayService::kThirdPay, reply);
        open(3, 5);
        // Waits for the request to reach the server, then runs the loop 200 ms more so its reply
        // is handled before the checks.
        ASSERT_TRUE(server.waitForRequests(FakePayService::kThirdPay, 1, std::chrono::seconds(5)));
        pumpUntil([] { return false; }, 200);
        EXPECT_TRUE(dialog->label_qr()->pixmap(Qt::ReturnByValue).isNull()) << reply.body;
        EXPECT_EQ(dialog->label_tips()->text(), QStringLiteral("请使用支付宝扫码支付 0.05 元"));
        EXPECT_TRUE(shownWhole(dialog->label_tips()));
        dialog->reject();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(server.requestCount(FakePayService::kPaySee), 0u);
    }
}

// A code that no poll could find is never shown to be paid: the window says why and opens nothing.
// A number polls, the journal and the log cannot carry as it stands is the service's fault, not
// the journal's: the words say so.
TEST_F(PayWindow, APayCodeWithoutAValidTradeNumberOpensNoPayment)
{
    // A missing or empty trade number gets the first text; control or direction characters, line
    // breaks, markup, a space, or 65 characters get the second.
    const char* const none = "支付服务没有返回交易号，无法支付，请关闭后重试。";
    const char* const bad = "支付服务返回的交易号无效，无法支付，请关闭后重试。";
    const std::vector<std::pair<std::optional<std::string>, const char*>> cases = {
        {std::nullopt, none},
        {"", none},
        {"T\u202e12\r\n3<b>x</b>", bad},
        {"T 1", bad},
        {std::string(65, '7'), bad},
    };
    int n = 0;
    for (const auto& [trade, said] : cases) {
        ++n;
        server.clearRequests();
        Json::Value data;
        data["pay_code_url"] = "weixin://wxpay/bizpayurl?pr=x";
        if (trade) data["out_trade_no"] = *trade;
        server.reply(FakePayService::kThirdPay, Reply::ok(data));
        bool recorded = false;
        // Pay type 7 is passed on to the open request unchanged, as checked below.
        dialog = std::make_unique<PayWidget>(*config, QStringLiteral("tok-1"), 7, 7, 100);
        dialog->set_poll_interval(50);
        // The writer answers true at once; it must not be called at all, since a payment without a
        // valid trade number is never written down.
        dialog->set_before_show([&](const PayWidget::Payment&, const PayWidget::Written& w) {
            recorded = true;
            w(true);
        });
        dialog->show();
        // "TextLabel" is the label's text before the window sets any; waiting for a change waits
        // for the reply's handling.
        ASSERT_TRUE(pumpUntil([&] { return dialog->label_tips()->text() != QStringLiteral("TextLabel"); }));
        EXPECT_EQ(dialog->label_tips()->text(), QString::fromUtf8(said)) << n;
        EXPECT_TRUE(shownWhole(dialog->label_tips())) << n;
        saveScreenshot(*dialog, QStringLiteral("qvrui_pay_no_valid_trade_%1").arg(n));
        EXPECT_FALSE(recorded) << n;
        EXPECT_TRUE(dialog->label_qr()->pixmap(Qt::ReturnByValue).isNull());
        // The pay code URL from the reply is not kept either.
        EXPECT_TRUE(dialog->pay_code_url().isEmpty());
        pumpUntil([] { return false; }, 200);
        EXPECT_EQ(server.requestCount(FakePayService::kPaySee), 0u) << n;
        EXPECT_EQ(server.requests(FakePayService::kThirdPay).at(0).param("pay_type"), "7");
        dialog->reject();
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
}

// The caller writes the payment down before its code shows; a payment it could not write stays hidden.
TEST_F(PayWindow, TheCodeShowsOnlyAfterThePaymentWasWrittenDown)
{
    // The writer keeps the callback and answers later; until then no code shows and the tips say
    // the payment is being recorded. true then shows the code, false shows a failure text and
    // starts no poll.
    FakePayService pay(server);
    pay.neverConfirm();
    for (const bool written : {true, false}) {
        std::vector<PayWidget::Payment> seen;
        PayWidget::Written answer;
        open();
        // The writer answers later, as the journal's own thread does.
        dialog->set_before_show([&](const PayWidget::Payment& p, PayWidget::Written w) {
            seen.push_back(p);
            answer = std::move(w);
        });
        ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
        // The writer sees the trade number the fake service issued.
        EXPECT_EQ(seen[0].out_trade_no.toStdString(), pay.payments().back().tradeNo);
        pumpUntil([] { return false; }, 100);
        EXPECT_TRUE(dialog->label_qr()->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(dialog->label_tips()->text(), QStringLiteral("正在记录支付信息…"));
        EXPECT_TRUE(shownWhole(dialog->label_tips()));
        answer(written);
        if (written) {
            ASSERT_TRUE(qrShown());
            EXPECT_EQ(dialog->label_tips()->text(), QStringLiteral("请使用微信扫码支付 12.34 元"));
        } else {
            pumpUntil([] { return false; }, 200);
            EXPECT_TRUE(dialog->label_qr()->pixmap(Qt::ReturnByValue).isNull());
            EXPECT_EQ(dialog->label_tips()->text(), QStringLiteral("无法记录此笔支付，请关闭后重试。"));
            EXPECT_TRUE(shownWhole(dialog->label_tips()));
            saveScreenshot(*dialog, "qvrui_pay_not_recorded");
            EXPECT_EQ(server.requestCount(FakePayService::kPaySee), 0u);
        }
        // A long poll interval first, so no scheduled poll lands while the close is under way; the
        // loop then ends and requests are cleared for the next pass.
        dialog->set_poll_interval(60'000);
        dialog->reject();
        ASSERT_TRUE(ended());
        dialog.reset();
        server.clearRequests();
    }
}

// With the fake never confirming, four polls come and go and the window keeps its code and pay
// text.
TEST_F(PayWindow, UnpaidAndBadPollsChangeNothingAndPollingGoesOn)
{
    FakePayService pay(server);
    pay.neverConfirm();
    open();
    ASSERT_TRUE(qrShown());
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= 4; }));
    EXPECT_EQ(dialog->label_tips()->text(), QStringLiteral("请使用微信扫码支付 12.34 元"));
    EXPECT_TRUE(dialog->isVisible());
    dialog.reset();  // it polls on: it must go before the pay service it polls does
    server.stop();   // and a poll it sent last may still be served: wait for it before `pay` goes
}

// A "paid" that names another trade says nothing of this one: no success text, no acceptance,
// and the close's last poll ends unknown rather than paid.
TEST_F(PayWindow, APaidAnswerNamingAnotherTradeIsNoPayment)
{
    // Every poll is answered ok but names T999999, not this trade: paid() stays false, and the
    // close's last poll, with the same answer, ends as PaymentUnknown, a result beside Accepted
    // and Rejected.
    FakePayService pay(server);
    pay.neverConfirm();
    Json::Value other;
    other["out_trade_no"] = "T999999";
    pay.answerNextPolls(1000, Reply::ok(other));
    open(2, 1234, 30);
    ASSERT_TRUE(qrShown());
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount(FakePayService::kPaySee) >= 3; }));
    EXPECT_FALSE(dialog->paid());
    EXPECT_EQ(dialog->label_tips()->text(), QStringLiteral("请使用微信扫码支付 12.34 元"));
    dialog->reject();
    ASSERT_TRUE(ended());
    EXPECT_EQ(dialog->result(), PayWidget::PaymentUnknown);
    dialog.reset();
    server.stop();
}

// The first poll finds it paid; rejecting during the close delay that follows still ends Accepted.
TEST_F(PayWindow, APaymentConfirmedBeforeTheCloseWinsOverIt)
{
    FakePayService pay(server);
    pay.confirmAfter(0);
    open();
    ASSERT_TRUE(pumpUntil([&] { return dialog->paid(); }));
    dialog->reject();  // within the two seconds of the success text
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// With a 60 s interval no poll happens on its own, so the one poll counted after reject is the
// close's own; paid then accepts, unpaid rejects.
TEST_F(PayWindow, ACloseWhileWaitingPollsOnceMoreAndTakesItsAnswer)
{
    for (const bool paidMeanwhile : {false, true}) {
        server.clearRequests();
        FakePayService pay(server);
        pay.neverConfirm();
        open(2, 1234, 60'000);  // no tick of its own during the test
        ASSERT_TRUE(qrShown());
        EXPECT_EQ(server.requestCount(FakePayService::kPaySee), 0u);
        if (paidMeanwhile) pay.confirmAfter(0);
        dialog->reject();
        ASSERT_TRUE(ended());
        EXPECT_EQ(server.requestCount(FakePayService::kPaySee), 1u);
        EXPECT_EQ(dialog->result(), paidMeanwhile ? QDialog::Accepted : QDialog::Rejected);
        dialog.reset();
    }
}

TEST_F(PayWindow, ACloseWaitsForItsLastPollHoweverSlowAndALostAnswerIsUnknown)
{
    struct Case {
        const char* what;
        std::function<void(FakePayService&)> lastPoll;
        int result;
    };
    const Case cases[] = {
        // Later than any fixed wait shorter than the request's own time-out.
        {"paid, answered after 7 s", [](FakePayService& p) {
             p.confirmAfter(0);
             p.setPollDelay(std::chrono::milliseconds(7000));
         }, QDialog::Accepted},
        {"answer lost", [](FakePayService& p) { p.dropNextPolls(1); }, PayWidget::PaymentUnknown},
        {"the service says unpaid", [](FakePayService&) {}, QDialog::Rejected},
        // Only the service's own words settle it; anything else says nothing about the payment.
        {"paid, cut mid-JSON", [](FakePayService& p) { p.answerNextPolls(1, Reply::ok().cutAfter(8)); },
         PayWidget::PaymentUnknown},
        {"a 404 page", [](FakePayService& p) { p.answerNextPolls(1, Reply::text("<html>", 404, "text/html")); },
         PayWidget::PaymentUnknown},
        {"a gateway's page", [](FakePayService& p) { p.answerNextPolls(1, Reply::htmlError()); },
         PayWidget::PaymentUnknown},
        {"no code of its own", [](FakePayService& p) { p.answerNextPolls(1, Reply::noCode()); },
         PayWidget::PaymentUnknown},
    };
    // While its poll is out the window stays visible with the checking text; only the answer
    // closes it, and exactly one poll is sent despite the two rejects.
    for (const Case& c : cases) {
        server.clearRequests();
        FakePayService pay(server);
        pay.neverConfirm();
        open(2, 1234, 60'000);
        ASSERT_TRUE(qrShown()) << c.what;
        c.lastPoll(pay);
        dialog->reject();
        dialog->reject();  // a second close while it waits changes nothing
        EXPECT_TRUE(dialog->isVisible()) << c.what;
        EXPECT_EQ(dialog->label_tips()->text(), QStringLiteral("正在确认支付结果…")) << c.what;
        EXPECT_TRUE(shownWhole(dialog->label_tips())) << c.what;
        saveScreenshot(*dialog, "qvrui_pay_checking");
        ASSERT_TRUE(pumpUntil([&] { return !dialog->isVisible(); })) << c.what;
        EXPECT_EQ(dialog->result(), c.result) << c.what;
        EXPECT_EQ(server.requestCount(FakePayService::kPaySee), 1u) << c.what;
        dialog.reset();
    }
}

// Polls take 400 ms to answer and are sent every 30 ms; the wait ends once the fake has counted a
// poll, so one is in flight when the payment is confirmed.
TEST_F(PayWindow, APollOnItsWayWhenTheWindowClosesIsFollowedByOneMore)
{
    FakePayService pay(server);
    pay.neverConfirm();
    pay.setPollDelay(std::chrono::milliseconds(400));
    open(2, 1234, 30);
    ASSERT_TRUE(pumpUntil([&] { return !pay.payments().empty() && pay.payments()[0].polls > 0; }));
    // Paid after the service found that poll unpaid and before its answer arrived.
    pay.confirmAfter(0);
    const size_t sent = server.requestCount(FakePayService::kPaySee);
    dialog->reject();
    ASSERT_TRUE(ended());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The close does not take the in-flight answer as final: it sends one more poll, which finds
    // the payment.
    EXPECT_EQ(server.requestCount(FakePayService::kPaySee), sent + 1);
}

// Reopening with the saved Payment shows the same code at once, sends no second open request, and
// polls the same trade number until the fake confirms.
TEST_F(PayWindow, AnOpenPaymentIsShownAgainAndPolledWithoutOpeningANewOne)
{
    FakePayService pay(server);
    pay.neverConfirm();
    open();
    ASSERT_TRUE(qrShown());
    const PayWidget::Payment open = dialog->payment();
    const QImage qr = dialog->label_qr()->pixmap(Qt::ReturnByValue).toImage();
    dialog.reset();
    pay.confirmAfter(0);
    dialog = std::make_unique<PayWidget>(*config, QStringLiteral("tok-1"), 2, 7, 1234, open);
    dialog->set_poll_interval(30);
    dialog->set_close_delay(50);
    dialog->show();
    EXPECT_EQ(dialog->label_qr()->pixmap(Qt::ReturnByValue).toImage(), qr);
    ASSERT_TRUE(ended());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    EXPECT_EQ(server.requests(FakePayService::kPaySee).back().param("out_trade_no"), open.out_trade_no.toStdString());
}

// The open reply is held back 300 ms; rejecting before it arrives ends Rejected with no code
// shown, and the late reply, after the dialog is gone, starts no poll.
TEST_F(PayWindow, ALateReplyForAClosedWindowIsDropped)
{
    Json::Value data;
    data["pay_code_url"] = "weixin://wxpay/bizpayurl?pr=late";
    data["out_trade_no"] = "late";
    server.reply(FakePayService::kThirdPay, Reply::ok(data).after(std::chrono::milliseconds(300)));
    open();
    dialog->reject();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    dialog.reset();
    pumpUntil([] { return false; }, 500);
    EXPECT_EQ(server.requestCount(FakePayService::kPaySee), 0u);
}

}  // namespace
