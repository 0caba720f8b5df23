#include "ShareTestEnv.h"
#include "SlowReplies.h"
#include "TestHome.h"
#include "httpapi.h"
#include "log.h"

namespace {

using fakes::FakePrintingService;
using fakes::Reply;

PrinterInfo lanBox(const std::string& code, int id)
{
    PrinterInfo box;
    box.strCode = code;
    box.nID = id;
    box.strIP = "127.0.0.9";
    box.nDisplayState = 1;
    box.isLan = true;
    return box;
}

TEST_F(ShareTest, EachRunModeAsksForItsListAndBuildsItsAccounts)
{
    struct Case {
        unsigned mode;
        const char* runModeSent;
        const char* idKey;
        const char* idValue;
        std::vector<std::u16string> names;
        bool scans;
    };
    const Case cases[] = {
        {2, "1", "user_id", "10086", {u"示范企业", u"实验学校", u"个人账户"}, true},
        {0, "3", "agency_id", "77", {u"个人账户"}, true},
        {3, "2", "company_id", "77", {u"示范企业", u"实验学校"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        server.clearRequests();
        firstScans.clear();
        open(c.mode);
        const auto requests = server.requests(fakes::FakeDeviceService::kPath);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].param("run_mode"), c.runModeSent);
        EXPECT_EQ(requests[0].param(c.idKey), c.idValue);
        EXPECT_EQ(requests[0].param("token"), "tok-1");
        std::vector<std::u16string> names;
        for (const auto& a : controller->accounts()) names.push_back(a.strCompanyName);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(firstScans, c.scans ? std::vector<bool>{true} : std::vector<bool>{});
    }
    // The agency's personal account carries the agency's id and kind, and its devices.
    open(0);
    const CompanyInfo& agency = controller->accounts().front();
    EXPECT_EQ(agency.nCompanyId, kAgency);
    EXPECT_EQ(agency.nCompanyType, 1);
    EXPECT_TRUE(agency.isPersonal);
    EXPECT_EQ(deviceIds(agency), (std::vector<int>{kIdleBox, kMobile}));
}

TEST_F(ShareTest, ModesWithoutAnIdOrAListAskNothing)
{
    for (unsigned mode : {0u, 3u}) {
        SCOPED_TRACE(mode);
        server.clearRequests();
        auto d = deps(mode);
        d.agencyId = -1;
        open(std::move(d));
        EXPECT_EQ(server.requestCount(fakes::FakeDeviceService::kPath), 0u);
        EXPECT_NE(controller->note().find("ID"), std::string::npos) << controller->note();
        EXPECT_EQ(server.requestCount(FakePrintingService::kBudget), 0u);
    }
    server.clearRequests();
    open(1);
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_TRUE(controller->accounts().empty());
    controller->print();
    EXPECT_EQ(view.lastMessage(), ShareController::kUnavailable);
}

TEST_F(ShareTest, SharedDevicesLanBoxesSortingAndDuplicates)
{
    lan["LAN9"] = lanBox("LAN9", 90);
    lan["BOX11"] = lanBox("BOX11", kIdleBox);  // already the accounts' own device
    devices.addAccount({kCompanyA, "重复的企业", false, {kMobile}});  // a second element with the same id
    devices.addAccount({503, "空账户", false, {}});
    open(2);
    const auto& accounts = controller->accounts();
    ASSERT_EQ(accounts.size(), 4u);
    // Own devices first (idle, then busy), found boxes after them with their flag.
    const CompanyInfo& a = accounts[accountAt(kCompanyA)];
    EXPECT_EQ(a.strCompanyName, u"示范企业");
    EXPECT_EQ(deviceIds(a), (std::vector<int>{kIdleBox, kBusyBox, 90}));
    EXPECT_FALSE(a.vecDevices[0].isLan);
    EXPECT_TRUE(a.vecDevices[2].isLan);
    EXPECT_EQ(a.vecDevices[0].strIP, "127.0.0.1");  // the account's record, not the scan's
    // An account without devices takes the found boxes as its own.
    const CompanyInfo& empty = accounts[accountAt(503)];
    EXPECT_EQ(deviceIds(empty), (std::vector<int>{kIdleBox, 90}));
    EXPECT_FALSE(empty.vecDevices[1].isLan);
    // The personal account holds every device once.
    const CompanyInfo& personal = accounts.back();
    EXPECT_TRUE(personal.isPersonal);
    EXPECT_EQ(personal.nCompanyId, 0);
    EXPECT_EQ(deviceIds(personal), (std::vector<int>{kIdleBox, kMobile, kBusyBox, 90}));

    // Run mode 3 takes nothing from the LAN.
    open(3);
    for (const auto& account : controller->accounts())
        for (const auto& d : account.vecDevices) EXPECT_NE(d.nID, 90);
}

TEST_F(ShareTest, RememberedAccountAndDeviceComeFirst)
{
    lan["LAN9"] = lanBox("LAN9", 90);
    defaults = {kCompanyB, 90};
    open(2);
    const CompanyInfo& first = controller->accounts().front();
    EXPECT_EQ(first.nCompanyId, kCompanyB);
    EXPECT_EQ(first.vecDevices.front().nID, 90);
    EXPECT_FALSE(first.vecDevices.front().isLan);
    EXPECT_EQ(controller->deviceIndex(), 0);

    defaults = {0, 0};  // no default: the service's order stays
    open(2);
    EXPECT_EQ(controller->accounts().front().nCompanyId, kCompanyA);
}

TEST_F(ShareTest, PriceOfTheChoiceAndNothingStale)
{
    open(2);
    auto budget = server.requests(FakePrintingService::kBudget);
    ASSERT_EQ(budget.size(), 1u);
    const auto& q = budget[0];
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.param("company_type"), "2");
    EXPECT_EQ(q.param("company_id"), "501");
    EXPECT_EQ(q.param("device_id"), "11");
    EXPECT_EQ(q.param("num"), "2");
    EXPECT_EQ(q.param("page"), "3");
    EXPECT_EQ(q.param("ticket_id"), "0");
    EXPECT_EQ(q.param("document_id"), "0");
    ASSERT_EQ(controller->priceState(), ShareController::PriceState::Known);
    EXPECT_EQ(controller->price().printAmount, 300);
    EXPECT_EQ(controller->price().userAmount, 10000);
    const std::string firstOrder = job->strOrderId;
    EXPECT_FALSE(firstOrder.empty());
    EXPECT_TRUE(job->isColorDevice);

    // A change clears the price and the order at once; the reply for the old choice is dropped.
    controller->selectDevice(1);
    EXPECT_EQ(controller->priceState(), ShareController::PriceState::Loading);
    EXPECT_TRUE(job->strOrderId.empty());
    controller->selectAccount(accountAt(kCompanyB));
    EXPECT_EQ(controller->deviceIndex(), 0);
    ASSERT_EQ(work.pending(), 2u);
    work.runOne();  // the busy device's price arrives late
    EXPECT_EQ(controller->priceState(), ShareController::PriceState::Loading);
    EXPECT_TRUE(job->strOrderId.empty());
    work.runAll();
    EXPECT_EQ(controller->priceState(), ShareController::PriceState::Known);
    EXPECT_EQ(server.requests(FakePrintingService::kBudget).back().param("company_id"), "502");
    EXPECT_FALSE(job->strOrderId.empty());
    EXPECT_NE(job->strOrderId, firstOrder);

    // A refresh clears it too, before its lists arrive.
    controller->refresh();
    EXPECT_EQ(controller->priceState(), ShareController::PriceState::None);
    EXPECT_TRUE(job->strOrderId.empty());
    work.runAll();
    EXPECT_EQ(controller->priceState(), ShareController::PriceState::Known);
}

TEST_F(ShareTest, AFailedPriceSaysWhyAndBlocksPrinting)
{
    struct Case {
        Reply reply;
        const char* says;
    };
    const Case cases[] = {
        {Reply::empty(), "网络异常"},
        {Reply::notJson(), "网络异常"},
        {Reply::noCode(), "网络异常"},
        {Reply::refused(5, "设备已停用"), "设备已停用"},
        {Reply::nullData(), "无法获取打印费用"},
        {Reply::ok(Json::Value(Json::objectValue)), "无法获取打印费用"},  // no amounts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        printing.queueBadReplies(FakePrintingService::kBudget, {c.reply});
        open(2);
        EXPECT_EQ(controller->priceState(), ShareController::PriceState::Failed);
        EXPECT_NE(controller->note().find(c.says), std::string::npos) << controller->note();
        EXPECT_TRUE(job->strOrderId.empty());
        controller->print();
        EXPECT_EQ(view.lastMessage(), controller->note());
        EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
    }
}

// The price's order number goes to the confirmation, the journal and the windows: one that is not
// a service number (controls, a right-to-left mark, a hundred digits, none) is no price, in words
// that name the service's answer; a good one is the number the money matter pays.
TEST_F(ShareTest, AnOrderNumberThatIsNotOneIsNoPrice)
{
    const auto budget = server.handler(FakePrintingService::kBudget);
    auto answerWith = [&](const std::string& order) {
        server.handle(FakePrintingService::kBudget, [budget, order](const fakes::RecordedRequest& r) {
            Reply reply = budget(r);
            Json::Value v;
            Json::Reader().parse(reply.body, v);
            v["data"]["order_id"] = order;
            return Reply::json(v);
        });
    };
    for (const std::string& order : {std::string("PO\n12"), std::string("PO\u202e21"), std::string(100, '7'),
                                     std::string()}) {
        SCOPED_TRACE(order);
        answerWith(order);
        open(2);
        EXPECT_EQ(controller->priceState(), ShareController::PriceState::Failed);
        EXPECT_EQ(controller->note(), ShareApi::kNoUsableOrder);
        EXPECT_TRUE(job->strOrderId.empty());
        controller->print();
        work.runAll();
        EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
    }
    answerWith("PO-77");
    open(2);
    controller->print();
    work.runAll();
    ASSERT_TRUE(controller->matter());
    EXPECT_EQ(controller->matter()->order(), "PO-77");
    EXPECT_NE(controller->matter()->describe().find("order PO-77"), std::string::npos);
    server.handle(FakePrintingService::kBudget, budget);
}

TEST_F(ShareTest, BalancePaymentChargesOnceAndSettlesTheJob)
{
    open(2);
    controller->print();
    work.runAll();
    ASSERT_EQ(view.settled, 1);
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    EXPECT_EQ(job->oPrinterInfo.nID, kIdleBox);
    EXPECT_EQ(job->oPrinterInfo.strDevicePassword, "pin1234");
    EXPECT_EQ(job->strPrinterIp, "127.0.0.1");
    EXPECT_EQ(job->nType, 1);
    EXPECT_EQ(checkedBoxes, std::vector<std::string>{"BOX11"});
    EXPECT_EQ(printing.balance(), 10000 - 300);
    const auto confirm = server.requests(FakePrintingService::kConfirmPrint);
    ASSERT_EQ(confirm.size(), 1u);
    EXPECT_EQ(confirm[0].param("pay_type"), "1");
    EXPECT_EQ(confirm[0].param("print_type"), "1");
    EXPECT_EQ(confirm[0].param("order_id"), job->strOrderId);
    EXPECT_EQ(confirm[0].params.count("document_id"), 0u);
    EXPECT_EQ(saved, std::make_pair(kCompanyA, kIdleBox));
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ShareTest, ChecksBeforePrinting)
{
    struct Case {
        const char* name;
        int64_t balance;
        int account;
        int deviceRow;
        bool color;
        const char* says;  // nullptr: it prints
    };
    const Case cases[] = {
        {"balance equal to the price", 300, kCompanyA, 0, false, nullptr},
        {"one fen short", 299, kCompanyA, 0, false, ShareController::kNoBalance},
        {"busy device", 10000, kCompanyA, 1, false, ShareController::kBusy},
        {"colour on a colour device, limited account", 10000, kCompanyB, 0, true, ShareController::kNoColor},
        // Passes the colour check; that device is only reached across networks.
        {"colour job on a black device, limited account", 10000, kCompanyB, 1, true, ShareController::kNoNetPrint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printing.setBalance(c.balance);
        printing.setPagePrice(50, 50);
        job->isColor = c.color;
        job->nStatus = kJobNew;
        job->nType = 1;
        view.messages.clear();
        view.settled = 0;
        open(2);
        controller->selectAccount(accountAt(c.account));
        controller->selectDevice(c.deviceRow);
        work.runAll();
        controller->print();
        work.runAll();
        if (c.says) {
            EXPECT_EQ(view.lastMessage(), c.says);
            EXPECT_EQ(view.settled, 0);
        } else {
            EXPECT_TRUE(view.messages.empty()) << view.lastMessage();
            EXPECT_EQ(view.settled, 1);
        }
    }
}

TEST_F(ShareTest, QrPaymentThenConfirmedFromTheBalanceRound)
{
    printing.setQrConfirmAfter(2);
    open(2);
    controller->selectAccount(static_cast<int>(controller->accounts().size()) - 1);
    work.runAll();
    ASSERT_TRUE(controller->qrPayVisible());
    controller->setPayType(2);
    controller->print();
    work.runAll();
    ASSERT_EQ(view.payRequests.size(), 1u);
    EXPECT_EQ(view.payRequests[0].statusPath, "/w1/Printing/paySee");
    EXPECT_EQ(view.payRequests[0].payType, 2);
    EXPECT_EQ(view.payRequests[0].payCodeUrl, FakePrintingService::payUrlFor(view.payRequests[0].outTradeNo));
    const auto confirm = server.requests(FakePrintingService::kConfirmPrint);
    ASSERT_EQ(confirm.size(), 2u);
    EXPECT_EQ(confirm[0].param("pay_type"), "2");
    EXPECT_EQ(confirm[1].param("pay_type"), "1");
    EXPECT_EQ(confirm[1].param("order_id"), confirm[0].param("order_id"));
    EXPECT_EQ(view.settled, 1);
    EXPECT_EQ(printing.balance(), 10000);  // paid by QR, not from the balance
    ASSERT_EQ(printing.charges().size(), 1u);
    EXPECT_EQ(printing.charges()[0].method, "qr");
    EXPECT_EQ(controller->payType(), 2) << "shown as paid by QR code, not from the balance";

    // A company account cannot pay by QR code.
    open(2);
    controller->setPayType(2);
    EXPECT_EQ(controller->payType(), 1);
}

TEST_F(ShareTest, AfterAQrPaymentTheConfirmationIsRetriedAndNeverLost)
{
    // failures: how many confirmations fail after the payment went through.
    auto payByQrThenFail = [&](std::vector<Reply> failures) {
        server.clearRequests();
        view.payRequests.clear();
        view.messages.clear();
        open(2);
        controller->selectAccount(static_cast<int>(controller->accounts().size()) - 1);
        work.runAll();
        controller->setPayType(3);
        view.payWindow = [this, failures, poll = RecordingView().payWindow](const PayRequest& r) {
            printing.queueBadReplies(FakePrintingService::kConfirmPrint, failures);
            return poll(r);
        };
        controller->print();
        work.runAll();
    };

    using Choice = ShareController::Choice;
    // One refusal: the payment stays the job's; the button offers to print with it, and does.
    payByQrThenFail({Reply::refused(9, "稍后再试")});
    EXPECT_EQ(view.settled, 0);
    EXPECT_EQ(controller->mainChoice(), Choice::UsePayment);
    EXPECT_NE(controller->note().find("稍后再试"), std::string::npos) << controller->note();
    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 1);
    EXPECT_TRUE(view.messages.empty());

    // No answer: not sent again on its own; the window says the money arrived and offers a retry.
    view.settled = 0;
    payByQrThenFail({Reply::empty()});
    EXPECT_EQ(server.requests(FakePrintingService::kConfirmPrint).size(), 2u);  // the QR round, the confirmation
    EXPECT_EQ(controller->mainChoice(), Choice::Retry);
    EXPECT_EQ(controller->matter()->charge(), MoneyMatter::Charge::NoAnswer);

    // A refusal, then no answer to the payment used again: the same.
    view.settled = 0;
    payByQrThenFail({Reply::refused(9, "稍后再试"), Reply::htmlError()});
    controller->print();  // "用这笔支付打印"
    work.runAll();
    ASSERT_EQ(view.payRequests.size(), 1u);
    const std::string trade = view.payRequests[0].outTradeNo;
    EXPECT_EQ(view.settled, 0);
    EXPECT_EQ(controller->mainChoice(), Choice::Retry);
    EXPECT_NE(controller->note().find(trade), std::string::npos) << controller->note();
    EXPECT_TRUE(view.messages.empty());
    const auto confirms = server.requests(FakePrintingService::kConfirmPrint);
    ASSERT_EQ(confirms.size(), 3u);  // the QR round, the confirmation, the payment used again
    EXPECT_EQ(confirms[1].param("order_id"), confirms[0].param("order_id"));
    EXPECT_EQ(confirms[2].param("order_id"), confirms[0].param("order_id"));
    EXPECT_EQ(confirms[2].param("pay_type"), "1");
    // The choice is held while the paid order waits.
    controller->selectDevice(1);
    controller->refresh();
    EXPECT_EQ(controller->deviceIndex(), 0);
    EXPECT_FALSE(controller->refreshing());
    EXPECT_FALSE(job->strOrderId.empty());

    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 1);
    EXPECT_EQ(view.payRequests.size(), 1u);
    EXPECT_EQ(server.requests(FakePrintingService::kConfirmPrint).back().param("order_id"),
              confirms[0].param("order_id"));
    EXPECT_EQ(printing.balance(), 10000);
    for (const auto& charge : printing.charges()) EXPECT_EQ(charge.method, "qr");
}

TEST_F(ShareTest, APaidRoundAskedForAnotherQrPaymentOpensNoSecondWindow)
{
    open(2);
    controller->selectAccount(static_cast<int>(controller->accounts().size()) - 1);
    work.runAll();
    controller->setPayType(2);
    Json::Value again;
    again["pay_type"] = 2;
    again["out_trade_no"] = "T-AGAIN";
    again["pay_code_url"] = "https://127.0.0.1/pay?again";
    view.payWindow = [&, poll = view.payWindow](const PayRequest& r) {
        printing.queueBadReplies(FakePrintingService::kConfirmPrint, {Reply::ok(again)});
        return poll(r);
    };
    controller->print();
    work.runAll();
    EXPECT_EQ(view.payRequests.size(), 1u);
    EXPECT_EQ(controller->mainChoice(), ShareController::Choice::UsePayment);
    EXPECT_NE(controller->note().find(view.payRequests[0].outTradeNo), std::string::npos);
    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 1);
    EXPECT_EQ(view.payRequests.size(), 1u);
}

// The service has the trade paid, but the pay window's last poll gets no answer of the service's
// own: the payment is unknown, never unpaid. The trade stays open and named, and printing again
// asks about the same trade first: no second QR payment for this job.
TEST_F(ShareTest, APayWindowWhoseLastPollGotNoAnswerLeavesThePaymentUnknown)
{
    printing.setQrConfirmAfter(0);
    open(deps(2));
    controller->selectAccount(static_cast<int>(controller->accounts().size()) - 1);
    work.runAll();
    controller->setPayType(2);
    const auto paySee = server.handler(FakePrintingService::kPaySee);
    server.handle(FakePrintingService::kPaySee,
                  [paySee](const fakes::RecordedRequest& r) { return paySee(r).cutAfter(0); });
    view.payWindow = [](const PayRequest& r) { return RecordingView::pollWindow(r, 0); };  // closed at once
    controller->print();
    work.runAll();
    ASSERT_EQ(view.payRequests.size(), 1u);
    const std::string trade = view.payRequests[0].outTradeNo;
    EXPECT_EQ(server.requestCount(FakePrintingService::kPaySee), 1u);
    EXPECT_EQ(controller->matter()->trade(trade)->heard, MoneyMatter::Heard::NoAnswer);
    EXPECT_EQ(view.settled, 0);
    EXPECT_NE(controller->note().find(trade), std::string::npos) << controller->note();
    EXPECT_NE(controller->note().find("请勿重复支付"), std::string::npos) << controller->note();
    // Closing gives nothing up: the trade stays watched by the look.
    EXPECT_EQ(controller->leaveState(), ShareController::Leave::Free);

    // Printing asks about the same trade first; the service answers now, and the print is
    // confirmed without a second code.
    server.handle(FakePrintingService::kPaySee, paySee);
    controller->print();
    work.runAll();
    EXPECT_EQ(view.payRequests.size(), 1u);
    const auto asked = server.requests(FakePrintingService::kPaySee);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].param("out_trade_no"), trade);
    EXPECT_EQ(view.settled, 1);
    size_t qrRounds = 0;
    for (const auto& c : server.requests(FakePrintingService::kConfirmPrint)) qrRounds += c.param("pay_type") == "2";
    EXPECT_EQ(qrRounds, 1u);
    ASSERT_EQ(printing.charges().size(), 1u);
    EXPECT_EQ(printing.charges()[0].method, "qr");

    // The service's own "not paid yet" to the last poll is unpaid, as before: the choice is free.
    printing.setQrConfirmAfter(1000);
    view = RecordingView();
    open(deps(2));
    controller->selectAccount(static_cast<int>(controller->accounts().size()) - 1);
    work.runAll();
    controller->setPayType(2);
    view.payWindow = [](const PayRequest& r) { return RecordingView::pollWindow(r, 0); };
    controller->print();
    work.runAll();
    EXPECT_EQ(controller->leaveState(), ShareController::Leave::Free);
    EXPECT_FALSE(controller->choiceLocked());
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(ShareTest, ConfirmationFailuresBeforeAnyPayment)
{
    // A refusal is an answer: nothing was charged and the choice is free again; the line under
    // the price says it in the service's words, as plain text.
    printing.queueBadReplies(FakePrintingService::kConfirmPrint, {Reply::refused(1, "余额不足<b>")});
    open(2);
    controller->print();
    work.runAll();
    EXPECT_NE(controller->note().find("余额不足<b>"), std::string::npos) << controller->note();
    EXPECT_EQ(view.settled, 0);
    EXPECT_FALSE(controller->printing());
    EXPECT_FALSE(controller->choiceLocked());
    EXPECT_EQ(controller->mainChoice(), ShareController::Choice::Pay);
    EXPECT_EQ(job->nStatus.load(), kJobNew);

    // A request for a QR code may charge the job (a paid trade of its order pays it): an answer
    // that settled nothing (lost, empty, or a trade number that is not a plain one) leaves it in
    // doubt, shows no code, and offers "重试" on the same order, or setting it aside.
    Json::Value spoofed;
    spoofed["pay_type"] = 2;
    spoofed["out_trade_no"] = "T1\u202e00.1";
    spoofed["pay_code_url"] = "https://127.0.0.1/pay?x";
    for (const Reply& reply : {Reply::empty(), Reply::nullData(), Reply::ok(spoofed)}) {
        SCOPED_TRACE(reply.body);
        printing.queueBadReplies(FakePrintingService::kConfirmPrint, {reply});
        open(2);
        controller->selectAccount(static_cast<int>(controller->accounts().size()) - 1);
        work.runAll();
        controller->setPayType(3);
        controller->print();
        work.runAll();
        EXPECT_TRUE(view.payRequests.empty());
        EXPECT_TRUE(controller->choiceLocked());
        EXPECT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
        EXPECT_EQ(controller->sideChoice(), ShareController::Choice::CheckLater);
        EXPECT_NE(controller->note().find("可能已经扣费"), std::string::npos) << controller->note();
        EXPECT_NE(controller->note().find(job->strOrderId), std::string::npos) << controller->note();
    }
    // A pay window closed unpaid ends the attempt without a box; its line names the trade, which
    // the phone may still pay, so that it is not paid twice.
    open(2);
    controller->selectAccount(static_cast<int>(controller->accounts().size()) - 1);
    work.runAll();
    controller->setPayType(2);
    std::string shown;
    view.payWindow = [&](const PayRequest& r) {
        shown = r.outTradeNo;
        return PayEnd::Unpaid;
    };
    view.messages.clear();
    controller->print();
    work.runAll();
    EXPECT_TRUE(view.messages.empty());
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(controller->note().find(shown), std::string::npos) << controller->note();
    EXPECT_NE(controller->note().find("请勿重复支付"), std::string::npos) << controller->note();
    EXPECT_EQ(view.settled, 0);
    EXPECT_EQ(controller->mainChoice(), ShareController::Choice::Pay);
    EXPECT_EQ(controller->payType(), 2);
}

TEST_F(ShareTest, ABalanceConfirmationWithoutAnAnswerKeepsItsOrderAndChargesOnce)
{
    // The service charges at once but its answer is lost.
    fakes::lostReplies(server, FakePrintingService::kConfirmPrint, 1);
    open(deps(2));
    const std::string order = job->strOrderId;
    const size_t prices = server.requestCount(FakePrintingService::kBudget);
    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 0);
    EXPECT_EQ(printing.charges().size(), 1u);
    EXPECT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
    EXPECT_EQ(controller->leaveState(), ShareController::Leave::Ask);
    EXPECT_NE(controller->note().find(order), std::string::npos) << controller->note();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_NE(controller->leaveQuestion().find(order), std::string::npos);

    // Another account, back again, another device, a refresh: all held; no new order.
    controller->selectAccount(accountAt(kCompanyB));
    controller->selectAccount(accountAt(kCompanyA));
    controller->selectDevice(1);
    controller->refresh();
    controller->setPayType(2);
    work.runAll();
    EXPECT_EQ(controller->accountIndex(), accountAt(kCompanyA));
    EXPECT_EQ(controller->deviceIndex(), 0);
    EXPECT_EQ(job->strOrderId, order);
    EXPECT_EQ(server.requestCount(FakePrintingService::kBudget), prices);

    // The retry confirms the same order, which the service settled once.
    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 1);
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    const auto confirms = server.requests(FakePrintingService::kConfirmPrint);
    ASSERT_EQ(confirms.size(), 2u);
    for (const auto& c : confirms) EXPECT_EQ(c.param("order_id"), order);
    EXPECT_EQ(printing.charges().size(), 1u);
    EXPECT_EQ(printing.balance(), 10000 - 300);
}

// After a lost answer the first request may have charged the order: the retry's answer frees
// the choice only when it settles it; a refusal of the resend says nothing of the first one.
TEST_F(ShareTest, AfterALostBalanceAnswerTheOrderStaysInDoubtUntilSettled)
{
    struct Case {
        const char* name;
        std::vector<Reply> replies;  // the first confirmation's, then the retry's
        bool freed;
    };
    const Case cases[] = {
        {"lost twice", {Reply::empty(), Reply::htmlError()}, false},
        {"ok without data is no answer either", {Reply::nullData(), Reply::notJson()}, false},
        {"lost, then the resend refused", {Reply::noCode(), Reply::refused(1, "订单已取消")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        printing.queueBadReplies(FakePrintingService::kConfirmPrint, c.replies);
        view.settled = 0;
        open(2);
        const std::string order = job->strOrderId;
        controller->print();
        work.runAll();
        ASSERT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
        controller->print();
        work.runAll();
        EXPECT_EQ(view.settled, 0);
        EXPECT_EQ(controller->choiceLocked(), !c.freed);
        EXPECT_EQ(job->strOrderId, order);
        const auto confirms = server.requests(FakePrintingService::kConfirmPrint);
        ASSERT_EQ(confirms.size(), 2u);
        EXPECT_EQ(confirms[1].param("order_id"), order);
        controller->selectDevice(1);
        work.runAll();
        EXPECT_EQ(controller->deviceIndex(), c.freed ? 1 : 0);
        EXPECT_EQ(job->strOrderId != order, c.freed);
        EXPECT_EQ(controller->mainChoice(), ShareController::Choice::Retry) << controller->note();
    }
    EXPECT_TRUE(printing.charges().empty());
    EXPECT_NE(controller->note().find("订单已取消"), std::string::npos) << controller->note();
}

TEST_F(ShareTest, LeavingWaitsForTheChargeInFlight)
{
    using Leave = ShareController::Leave;
    struct Case {
        const char* name;
        std::vector<Reply> replies;  // bad replies for the confirmation; none: it charges
        Leave after;
    };
    const Case cases[] = {
        {"charged", {}, Leave::Wait},  // the job goes on to the printer: the window ends as paid
        {"lost", {Reply::empty()}, Leave::Ask},
        {"refused", {Reply::refused(1, "余额不足")}, Leave::Free},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printing.queueBadReplies(FakePrintingService::kConfirmPrint, c.replies);
        view = RecordingView();
        open(2);
        EXPECT_EQ(controller->leaveState(), Leave::Free);
        controller->print();
        ASSERT_TRUE(work.runOne());  // the box check; the confirmation is on its way
        ASSERT_EQ(controller->leaveState(), Leave::Wait);
        controller->leaveWhenAnswered();
        EXPECT_NE(controller->note().find(ShareController::kWaitingToLeave), std::string::npos) << controller->note();
        EXPECT_EQ(view.leaves, 0);
        work.runAll();
        EXPECT_EQ(view.leaves, 1);
        EXPECT_FALSE(controller->leaving());
        EXPECT_EQ(controller->leaveState(), c.after);
        EXPECT_EQ(view.settled, c.replies.empty() ? 1 : 0);
        // The job window asks the matter's question: no box from the panel about the lost answer.
        EXPECT_TRUE(view.messages.empty());
    }
    // Nothing in flight: the leave goes on at once.
    view = RecordingView();
    open(2);
    controller->leaveWhenAnswered();
    EXPECT_EQ(view.leaves, 1);

    // A QR payment asked for while the window is being left is not shown.
    open(2);
    controller->selectAccount(static_cast<int>(controller->accounts().size()) - 1);
    work.runAll();
    controller->setPayType(2);
    controller->print();
    work.runOne();
    controller->leaveWhenAnswered();
    work.runAll();
    EXPECT_TRUE(view.payRequests.empty());
    EXPECT_EQ(controller->leaveState(), Leave::Free);
}

TEST_F(ShareTest, CrossNetworkRoute)
{
    // A device without a LAN address: no box check; without a route nothing is confirmed.
    open(2);
    controller->selectAccount(accountAt(kCompanyB));
    controller->selectDevice(1);
    work.runAll();
    controller->print();
    work.runAll();
    EXPECT_EQ(view.lastMessage(), ShareController::kNoNetPrint);
    EXPECT_TRUE(checkedBoxes.empty());
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
    // Nothing went across networks: a printer on the LAN still prints through its box.
    EXPECT_EQ(job->nType, 1);
    controller->selectDevice(0);
    work.runAll();
    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 1);
    EXPECT_EQ(server.requests(FakePrintingService::kConfirmPrint).back().param("print_type"), "1");
    view.settled = 0;

    // With a route: its document goes with the confirmation; a later attempt does not upload again.
    struct Route : NetPrintRoute {
        int runs = 0;
        int result = 1;
        int run(const UserInfo&, const PrintJobPtr& j) override
        {
            ++runs;
            if (result == kDone) j->strDocumentId = "DOC-7";
            return result;
        }
    };
    auto route = std::make_shared<Route>();
    auto d = deps(2);
    d.netPrint = [route] { return route; };
    job->nType = 1;
    open(std::move(d));
    boxVerdict = u"-1";  // the box does not answer: across networks instead
    controller->print();
    work.runAll();
    EXPECT_EQ(view.lastMessage(), "连接超时，请重新尝试。");
    route->result = NetPrintRoute::kDone;
    printing.queueBadReplies(FakePrintingService::kConfirmPrint, {Reply::refused(1, "余额不足")});
    controller->print();
    work.runAll();
    EXPECT_EQ(route->runs, 2);
    controller->print();
    work.runAll();
    EXPECT_EQ(route->runs, 2);
    EXPECT_EQ(view.settled, 1);
    const auto confirm = server.requests(FakePrintingService::kConfirmPrint).back();
    EXPECT_EQ(confirm.param("print_type"), "2");
    EXPECT_EQ(confirm.param("document_id"), "DOC-7");

    // A box that answers with a fault shows it and prints nothing.
    job->nType = 1;
    job->strDocumentId.clear();
    open(2);
    boxVerdict = u"打印机卡纸，请您根据屏幕提示取出卡纸后重试";
    controller->print();
    work.runAll();
    EXPECT_EQ(view.lastMessage(), "打印机卡纸，请您根据屏幕提示取出卡纸后重试");
    EXPECT_FALSE(controller->printing());
}

// A user who closes the cross-network wait window confirms nothing; the route runs again on the
// next attempt and reuses the document it uploaded.
TEST_F(ShareTest, CrossNetworkCancelConfirmsNothingAndTheRetryRunsTheRouteAgain)
{
    struct Route : NetPrintRoute {
        std::vector<std::string> idsSeen;
        int result = kCancelled;
        int run(const UserInfo&, const PrintJobPtr& j) override
        {
            idsSeen.push_back(j->strDocumentId);
            j->strDocumentId = "DOC-9";
            return result;
        }
    };
    auto route = std::make_shared<Route>();
    printAcrossNetworks(route);
    EXPECT_FALSE(controller->printing());
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);

    route->result = NetPrintRoute::kDone;
    controller->print();
    work.runAll();
    EXPECT_EQ(route->idsSeen, (std::vector<std::string>{"", "DOC-9"}));
    ASSERT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 1u);
    EXPECT_EQ(server.requests(FakePrintingService::kConfirmPrint)[0].param("document_id"), "DOC-9");
}

// A job without a PDF cannot go across networks: the panel says it prints on the LAN only,
// charges nothing, and a printer on the LAN may still be chosen.
TEST_F(ShareTest, AJobWithoutAPdfIsSentToALanPrinter)
{
    struct Route : NetPrintRoute {
        int runs = 0;
        int run(const UserInfo&, const PrintJobPtr&) override { return ++runs, kNoPdf; }
    };
    auto route = std::make_shared<Route>();
    printAcrossNetworks(route);
    EXPECT_EQ(route->runs, 1);
    EXPECT_EQ(view.lastMessage(), NetPrintRoute::kLanOnly);
    EXPECT_FALSE(controller->printing());
    EXPECT_EQ(job->nType, 1);
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
}

TEST_F(ShareTest, ProductionJobs)
{
    // Quiet: decided after the first refresh from the requested device code, no price, no payment.
    job->isProduce = true;
    job->isQuietSend = true;
    job->oPrinterInfo.strCode = "BOX11";
    open(2);
    EXPECT_EQ(view.settled, 1);
    EXPECT_EQ(job->oPrinterInfo.nID, kIdleBox);
    EXPECT_EQ(job->strPrinterIp, "127.0.0.1");
    EXPECT_EQ(job->nStatus.load(), kJobNew);
    EXPECT_EQ(checkedBoxes, std::vector<std::string>{"BOX11"});
    EXPECT_EQ(server.requestCount(FakePrintingService::kBudget), 0u);
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);

    struct Case {
        const char* code;
        std::u16string verdict;
    };
    const Case failing[] = {{"NOPE", u""}, {"BOX12", u""}, {"BOX11", u"-1"}};
    for (const Case& c : failing) {
        SCOPED_TRACE(c.code);
        view.settled = 0;
        job->nStatus = kJobNew;
        job->oPrinterInfo = PrinterInfo();
        job->oPrinterInfo.strCode = c.code;
        boxVerdict = c.verdict;
        open(2);
        EXPECT_EQ(view.settled, 1);
        EXPECT_EQ(job->nStatus.load(), kJobFailed);
        EXPECT_TRUE(view.messages.empty());
    }

    // Without a window, on the calling thread.
    job->nStatus = kJobNew;
    job->oPrinterInfo = PrinterInfo();
    job->oPrinterInfo.strCode = "BOX11";
    boxVerdict.clear();
    ShareController::decideQuietJob(deps(2), user, job);
    EXPECT_EQ(job->oPrinterInfo.nID, kIdleBox);
    EXPECT_EQ(job->nStatus.load(), kJobNew);
    EXPECT_EQ(work.pending(), 0u);

    // Not quiet: the user picks the device in the personal account, no price, no payment; the
    // partner's order learns where the job went.
    Json::Value order;
    order["orderid"] = "P-9";
    order["file"] = "doc";
    order["color"] = "0";
    order["copies"] = "2";
    order["size"] = "A4";
    order["range"] = "1-3";
    order["duplex"] = "0";
    order["sign"] = md5HexOf("doc02A41-30", "ProduceKey");
    ASSERT_TRUE(produce.registerOrder(order));
    job->strDocumentName = u"doc";
    job->isQuietSend = false;
    job->nStatus = kJobNew;
    boxVerdict.clear();
    view.settled = 0;
    server.clearRequests();
    open(2);
    EXPECT_TRUE(controller->accounts()[controller->accountIndex()].isPersonal);
    EXPECT_EQ(controller->priceState(), ShareController::PriceState::NotNeeded);
    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 1);
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
    EXPECT_EQ(server.requestCount(FakePrintingService::kBudget), 0u);
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
    EXPECT_EQ(saved, std::make_pair(0, kIdleBox));
    EXPECT_EQ(produce.findOrder(order["sign"].asString())->printer_ip, "127.0.0.1");
}

TEST_F(ShareTest, DevicePasswordsNeverReachTheLog)
{
    TestHome home;
    ASSERT_TRUE(initLog((home / "log").string()));
    // A refusal that still carries the devices, as some servers send them.
    Json::Value refused;
    refused["code"] = 9;
    refused["msg"] = "partial";
    refused["data"][0]["device_list"][0]["device_password"] = "pin1234";
    devices.queueBadReplies({Reply::json(refused)});
    open(2);
    controller->refresh();
    work.runAll();
    controller->print();
    work.runAll();
    ASSERT_EQ(view.settled, 1);
    const std::string log = TestHome::readFile(home / "log" / "log.txt");
    EXPECT_NE(log.find("partial"), std::string::npos);
    EXPECT_EQ(log.find("pin1234"), std::string::npos);
}

TEST_F(ShareTest, AFailedDeviceListKeepsTheLastOne)
{
    open(2);
    const size_t before = controller->accounts().size();
    for (const Reply& bad : {Reply::empty(), Reply::notJson(), Reply::refused(401, "请重新登录"), Reply::nullData()}) {
        devices.queueBadReplies({bad});
        controller->refresh();
        ASSERT_TRUE(work.runOne());
        EXPECT_EQ(controller->accounts().size(), before);  // one personal account, not two
        EXPECT_TRUE(controller->accounts().back().isPersonal);
        EXPECT_NE(controller->note().find("获取打印机列表失败"), std::string::npos);
        // The last list still prices: once it has, nothing stands in the way and the note goes.
        work.runAll();
        EXPECT_EQ(controller->priceState(), ShareController::PriceState::Known);
        EXPECT_EQ(controller->note(), "");
    }
    // A refresh by the user scans (the first one did not).
    EXPECT_EQ(firstScans.front(), true);
    EXPECT_EQ(firstScans.back(), false);
}

}  // namespace
