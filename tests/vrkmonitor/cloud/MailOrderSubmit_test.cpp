/*
 * Runs the submit path of a mail order against fakes for the API server, object storage, the
 * document service and the cloud order service. The fixture fills a controller, then
 * MailOrderSubmit::prepare turns it into a plan. The plan then drives, in order, the file upload,
 * the third-party payment and its polling, and the order request. Checks in prepare stop a submit
 * before anything reaches the server. createOrder's result tells an order the service refused from
 * one whose fate is unknown.
 */
#include "cloud/MailOrderSubmit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "FakeCloudOrderService.h"
#include "FakeDocumentService.h"
#include "FakeHttpServer.h"
#include "FakeOssStorage.h"
#include "TestHome.h"
#include "cloud/AddressApi.h"
#include "cloud/PayPollController.h"
#include "toolkit.h"

namespace {

using fakes::FakeCloudOrderService;
using fakes::Reply;
using namespace std::chrono;

// 50 fen a page on 70 g paper, binding 300 a copy, freight 1000.
CServicer merchant()
{
    CServicer s;
    s.nId = 7;
    s.strDisplay = u"测试商家（支持）";
    s.nFixedFreight = 1000;
    s.isColor = true;
    s.isDuplex = true;
    s.setPaperSizes = {u"A4", u"A3"};
    CPriceGroup g;
    g.nWeight = 70;
    // The price id and material type of the 70 g group travel in the order as cloudPriceId and
    // material.
    g.nCloudPriceId = 31;
    g.nMaterialTypeId = 4;
    // Every rule is 50 fen, so colour and duplex do not change the price.
    for (const char* key : CPriceGroup::ruleKeys()) g.mapRules[key] = 50;
    s.mapPriceSystems[CServicer::kPriceRule].mapGroups[70] = g;
    s.mapBindings["1"] = TextPair{"1", u"骑马钉", 300};
    return s;
}

class MailSubmit : public ::testing::Test {
protected:
    // A merchant, an address, the account and a 10-page file in 2 copies: 10 x 2 x 50 + 1000 = 2000.
    void ready(int companyId, int64_t balance, const CServicer& servicer = merchant())
    {
        AddressInfo a;
        a.nAddressId = 1;
        a.strName = u"李四";
        a.strMobile = u"13800000000";
        a.strProvince = u"北京市";
        a.strCity = u"北京市";
        a.strArea = u"海淀区";
        a.strAddress = u"中关村大街1号";
        a.strDisplay = AddressApi::displayText(a);
        // The address is selected before the merchant list arrives, and the list's generation has
        // to be the current one.
        c.addressesArrived(std::vector<AddressInfo>{a});
        ASSERT_TRUE(c.selectAddress(0));
        c.servicersArrived(c.servicerGeneration(), std::vector<CServicer>{servicer});
        CompanyInfo account;
        account.nCompanyId = companyId;
        account.nAmount = balance;
        account.strCompanyName = companyId ? u"公司" : u"个人账户";
        c.accountsArrived(std::vector<CompanyInfo>{account});
        c.chooseFile(file);
        // Inspects the real file on disk, a PDF of over 4 KiB. Binding stays off, so the total is
        // 2000.
        c.fileInspected(MailOrderController::inspectFile(file));
        c.setToPage("10");
        c.setCopies("2");
    }

    TestHome home;
    // Written at construction so every test has a readable PDF over 1 KiB. home is declared first,
    // so it already exists here.
    std::string file = [this] {
        const auto p = (home / "报告.pdf").string();
        TestHome::writeFile(p, "%PDF-1.4\n" + std::string(4096, 'x') + "\n%%EOF\n");
        return p;
    }();
    fakes::FakeHttpServer api;
    fakes::FakeOssStorage storage;
    fakes::FakeDocumentService docs{api, storage};
    FakeCloudOrderService orders{api};
    _tagPrintJobInfo job;
    // Declared after api so baseUrl() is available; the controller writes into job.
    MailOrderController c{{api.baseUrl(), {"tok-1", "10086", u"张三"}}, job};

    // Storage options pointing at the fakes, for building the uploader.
    COss::Options oss() const
    {
        COss::Options o;
        o.apiBase = api.baseUrl();
        o.endpoint = storage.endpoint();
        return o;
    }
};

TEST_F(MailSubmit, BalanceOrderUploadsThenCreatesTheOrder)
{
    ready(9, 5000);
    MailOrderPlan plan;
    std::u16string error;
    // prepare fills the plan from the controller and, on failure, leaves the message in error.
    ASSERT_TRUE(MailOrderSubmit::prepare(c, plan, error)) << wideToUtf8(error);
    EXPECT_EQ(plan.amount, 2000);
    // Balance pay, because the company's 5000 covers 2000.
    EXPECT_EQ(plan.payType, 1);
    std::vector<int> progress;
    // The uploader is built from the plan and the storage options. Progress is reported in percent
    // and ends at 100.
    ASSERT_TRUE(MailOrderSubmit::upload(*MailOrderSubmit::uploader(plan, oss()), job, [&](int p) { progress.push_back(p); }));
    // The document id is the one the document service fake gives.
    EXPECT_EQ(job.strDocumentId, "123");
    EXPECT_EQ(storage.objects().at(0).key, "print/2026/doc1.pdf");  // the document's own extension
    EXPECT_EQ(progress.back(), 100);

    // The order names the document id just uploaded.
    const auto order = MailOrderSubmit::createOrder(plan, job.strDocumentId);
    ASSERT_TRUE(order.ok()) << order.error;
    EXPECT_EQ(order.orderId, "CO1");
    const Json::Value body = orders.orders().at(0);
    // A company account pays as company and sends its id.
    EXPECT_EQ(body["decAmountType"].asString(), "company");
    EXPECT_EQ(body["company_id"].asString(), "9");
    EXPECT_EQ(body["merchant_id"].asString(), "7");
    EXPECT_EQ(body["cloudPriceId"].asString(), "31");
    EXPECT_EQ(body["receive_name"].asString(), "李四");
    EXPECT_EQ(body["address"].asString(), "中关村大街1号");
    const Json::Value& f = body["print_file"][0];
    EXPECT_EQ(f["document_id"].asString(), "123");
    EXPECT_EQ(f["document_name"].asString(), "报告.pdf");
    EXPECT_EQ(f["material"].asString(), "4");
    EXPECT_EQ(f["size"].asString(), "A4");
    EXPECT_EQ(f["share"].asString(), "2");
    // 10 pages a copy, ending at page 10.
    EXPECT_EQ(f["one_page"].asString(), "10");
    EXPECT_EQ(f["split_end_page"].asString(), "10");
    // Every value travels as a string.
    for (const auto& name : body.getMemberNames())
        if (name != "print_file") EXPECT_TRUE(body[name].isString()) << name;
}

TEST_F(MailSubmit, DuplexAndBindingFlagsOfTheOrder)
{
    struct Case {
        bool duplex, shortEdge, binding;
        const char *dbl, *type, *bind;
    };
    // double_type is 1 only for duplex on the short edge. Without duplex, the short-edge choice is
    // dropped to 0.
    const Case cases[] = {{true, true, false, "1", "1", "0"},
                          {true, false, true, "1", "0", "1"},
                          {false, true, false, "0", "0", "0"}};
    // A personal account with a large balance, so every case prepares.
    ready(0, 100000);
    for (const auto& k : cases) {
        c.setDuplex(k.duplex);
        c.setShortEdge(k.shortEdge);
        c.setBinding(k.binding);
        MailOrderPlan plan;
        std::u16string error;
        ASSERT_TRUE(MailOrderSubmit::prepare(c, plan, error)) << wideToUtf8(error);
        const Json::Value& f = plan.order["print_file"][0];
        EXPECT_EQ(f["double"].asString(), k.dbl);
        EXPECT_EQ(f["double_type"].asString(), k.type);
        EXPECT_EQ(f["binding"].asString(), k.bind);
        // No binding_type key is sent, whether the order is bound or not.
        EXPECT_FALSE(f.isMember("binding_type"));
        EXPECT_EQ(plan.order["decAmountType"].asString(), "personal");
        EXPECT_EQ(plan.order["company_id"].asString(), "0");
    }
}

TEST_F(MailSubmit, ChecksStopBeforeAnythingIsSent)
{
    ready(9, 1999);  // one fen short of 2000
    MailOrderPlan plan;
    std::u16string error;
    EXPECT_FALSE(MailOrderSubmit::prepare(c, plan, error));
    EXPECT_EQ(wideToUtf8(error), MailOrderSubmit::kShortBalance);

    // An empty list leaves no account chosen, which prepare reports as incomplete.
    c.accountsArrived(std::vector<CompanyInfo>{});  // no account chosen
    EXPECT_FALSE(MailOrderSubmit::prepare(c, plan, error));
    EXPECT_EQ(wideToUtf8(error), MailOrderSubmit::kIncomplete);
    // Neither failure sent a request.
    EXPECT_TRUE(api.requests().empty());
}

// What is charged is computed again at submit time; a price that is unknown, not positive or too
// large to compute is never charged.
TEST_F(MailSubmit, AnUnusablePriceIsNeverCharged)
{
    // A merchant whose every 70 g rule is perPage, with the given freight.
    auto withRules = [](int64_t perPage, int64_t freight) {
        CServicer s = merchant();
        for (auto& [key, rule] : s.mapPriceSystems[CServicer::kPriceRule].mapGroups[70].mapRules) rule = perPage;
        s.nFixedFreight = freight;
        return s;
    };
    CServicer noGroup = merchant();
    noGroup.mapPriceSystems.clear();
    // INT64_MAX / 4 a page over 20 pages overflows 64 bits.
    const std::pair<const char*, CServicer> cases[] = {
        {"no price group for the paper", noGroup},
        {"free of charge", withRules(0, 0)},
        {"overflowing", withRules(INT64_MAX / 4, 0)},
    };
    for (const auto& [what, servicer] : cases) {
        // One controller is reused: ready feeds fresh lists for each case, with a balance that
        // cannot run short.
        ready(9, INT64_MAX, servicer);
        c.choosePay(2);  // neither the balance nor the QR payment may go ahead
        MailOrderPlan plan;
        std::u16string error;
        EXPECT_FALSE(MailOrderSubmit::prepare(c, plan, error)) << what;
        EXPECT_EQ(wideToUtf8(error), MailOrderSubmit::kNoPrice) << what;
        // recompute is the amount that would be charged; it has to be unknown or not above 0.
        const money::Fen again = MailOrderSubmit::recompute(c);
        EXPECT_TRUE(!again || *again <= 0) << what;
    }
    EXPECT_TRUE(api.requests().empty());
}

TEST_F(MailSubmit, QrPaymentThenOrder)
{
    ready(0, 1000);  // a short balance does not matter for a QR payment
    c.choosePay(2);
    MailOrderPlan plan;
    std::u16string error;
    ASSERT_TRUE(MailOrderSubmit::prepare(c, plan, error)) << wideToUtf8(error);
    // thirdPay asks the service for a QR trade, and the trade number it returns is what the poll
    // asks about.
    const auto pay = MailOrderSubmit::thirdPay(plan);
    ASSERT_TRUE(pay.ok) << pay.error;
    const auto request = api.requests(FakeCloudOrderService::kThirdPay).at(0);
    EXPECT_EQ(request.param("amount"), "2000");
    EXPECT_EQ(request.param("pay_type"), "2");
    EXPECT_EQ(request.param("company_id"), "0");

    PayPollController poll(plan.baseUrl, plan.user.strToken, pay.outTradeNo, FakeCloudOrderService::kPaySee, 2);
    // Up to ten rounds, each started and then fed its answer, until the fake reports the trade
    // paid.
    for (int i = 0; i < 10 && !poll.paid(); ++i) {
        poll.pollStarted();
        poll.pollArrived(poll.poll());
    }
    ASSERT_TRUE(poll.paid());
    // Only once the trade is paid is the order created.
    EXPECT_TRUE(MailOrderSubmit::createOrder(plan, "123").ok());
}

TEST_F(MailSubmit, BadThirdPayReplies)
{
    // A zero personal balance with pay type 3 still prepares, since a QR payment does not draw on
    // it.
    ready(0, 0);
    c.choosePay(3);
    MailOrderPlan plan;
    std::u16string error;
    ASSERT_TRUE(MailOrderSubmit::prepare(c, plan, error));
    // A trade number without pay_code_url gives no code to show.
    Json::Value half;
    half["out_trade_no"] = "CT9";
    // A trade number that could reorder the words beside it is no trade number: no code shows.
    Json::Value spoofed;
    spoofed["out_trade_no"] = "CT\u202e9";
    spoofed["pay_code_url"] = "weixin://wxpay/bizpayurl?pr=CT9";
    // A stated refusal shows the service's own message, and no reply at all gets the call-failed
    // text.
    const std::pair<Reply, std::string> cases[] = {
        {Reply::ok(half), MailOrderSubmit::kThirdPayFailed},
        {Reply::ok(spoofed), MailOrderSubmit::kThirdPayFailed},
        {Reply::refused(5, "账户已冻结"), "账户已冻结"},
        {Reply::empty(), MailOrderSubmit::kPayCallFailed},
    };
    for (const auto& [reply, text] : cases) {
        // Replaces the fake's handler for each case, with the reply copied into the lambda.
        api.handle(FakeCloudOrderService::kThirdPay, [r = reply](const fakes::RecordedRequest&) { return r; });
        const auto pay = MailOrderSubmit::thirdPay(plan);
        EXPECT_FALSE(pay.ok);
        EXPECT_EQ(pay.error, text);
    }
}

// One request per call, whatever comes back. A refusal the service stated, or a request that
// never reached it, is no order and may be asked for again; an answer that did not come, broke
// off, came from a gateway instead of the service, or said yes without the order's id leaves the
// order unknown: it may exist.
Json::Value spoofedOrder()
{
    // An order id holding a bidi control, which no service number may contain.
    Json::Value data;
    data["order_id"] = "CO\u202e1";
    return data;
}

TEST_F(MailSubmit, OneOrderRequestPerCallAndALostAnswerIsUnknown)
{
    using Result = MailOrderSubmit::Order::Result;
    ready(9, 5000);
    MailOrderPlan plan;
    std::u16string error;
    ASSERT_TRUE(MailOrderSubmit::prepare(c, plan, error));
    // A short time-out, so the answer delayed by 1000 ms arrives too late.
    plan.orderTimeoutMs = 300;
    Reply broken = Reply::ok();
    // An answer cut off after 5 bytes.
    broken.truncateTo = 5;
    const struct {
        const char* name;
        std::optional<Reply> refusal;
        milliseconds delay;
        Result result;
        std::string error;
        // made is how many orders the fake actually stored. The late answer stores one even though
        // the caller sees Unknown.
        size_t made;
    } cases[] = {
        {"answered", std::nullopt, 0ms, Result::Created, "", 1},
        {"answered after the time-out", std::nullopt, 1000ms, Result::Unknown, MailOrderSubmit::kOrderFailed, 1},
        {"connection broken mid-answer", broken, 0ms, Result::Unknown, MailOrderSubmit::kOrderFailed, 0},
        {"gateway error page", Reply::htmlError(), 0ms, Result::Unknown, MailOrderSubmit::kOrderFailed, 0},
        {"empty reply", Reply::empty(), 0ms, Result::Unknown, MailOrderSubmit::kOrderFailed, 0},
        {"refused", Reply::refused(500, "忙"), 0ms, Result::Refused, "忙", 0},
        {"stalled after the status line", Reply::ok().cutAfter(0, 1500ms), 0ms, Result::Unknown,
         MailOrderSubmit::kOrderFailed, 0},
        // A success without the order's id says nothing of whether the order exists.
        {"no order_id", Reply::ok(Json::Value(Json::objectValue)), 0ms, Result::Unknown, MailOrderSubmit::kOrderFailed, 0},
        {"data null", Reply::nullData(), 0ms, Result::Unknown, MailOrderSubmit::kOrderFailed, 0},
        {"order_id not a service number", Reply::ok(spoofedOrder()), 0ms, Result::Unknown, MailOrderSubmit::kOrderFailed, 0},
        // 0 names no order: it settled nothing, as qvrdriver_qt reads it too.
        {"order_id 0", Reply::text(R"({"code":0,"data":{"order_id":0}})"), 0ms, Result::Unknown,
         MailOrderSubmit::kOrderFailed, 0},
        {"order_id \"00\"", Reply::text(R"({"code":0,"data":{"order_id":"00"}})"), 0ms, Result::Unknown,
         MailOrderSubmit::kOrderFailed, 0},
        {"page not found", Reply::text("not found", 404), 0ms, Result::Refused, MailOrderSubmit::kOrderFailed, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        api.clearRequests();
        const size_t before = orders.orders().size();
        // refuseOrders answers the next order request with the given reply when a refusal is set,
        // and with none otherwise.
        orders.refuseOrders(k.refusal ? 1 : 0, k.refusal.value_or(Reply()));
        orders.setOrderDelay(k.delay);
        const auto out = MailOrderSubmit::createOrder(plan, "123");
        EXPECT_EQ(out.result, k.result);
        EXPECT_EQ(out.error, k.error);
        // Never a retry: exactly one create request each time.
        EXPECT_EQ(api.requestCount(FakeCloudOrderService::kCreateOrder), 1u);
        EXPECT_EQ(orders.orders().size() - before, k.made);
    }
    // The delay is reset so later requests are not held.
    orders.setOrderDelay(0ms);

    fakes::FakeHttpServer gone;
    // A stopped server means the request is never sent, so no order can exist, and the result is
    // Refused.
    gone.stop();
    plan.baseUrl = gone.baseUrl();
    EXPECT_EQ(MailOrderSubmit::createOrder(plan, "123").result, Result::Refused);  // never sent
}

TEST_F(MailSubmit, ARefusedUploadLeavesNoDocument)
{
    ready(9, 5000);
    MailOrderPlan plan;
    std::u16string error;
    ASSERT_TRUE(MailOrderSubmit::prepare(c, plan, error));
    // The document service's callback refuses, so the upload fails.
    api.handle(fakes::FakeDocumentService::kCallback,
               [](const fakes::RecordedRequest&) { return Reply::refused(1, "x"); });
    EXPECT_FALSE(MailOrderSubmit::upload(*MailOrderSubmit::uploader(plan, oss()), job, {}));
    // No document id is left in the job.
    EXPECT_TRUE(job.strDocumentId.empty());
}

}  // namespace
