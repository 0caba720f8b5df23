// The order creation request: its body member by member, its reply, and a round trip to the fake.
#include "OrderRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <unistd.h>

#include "Address.h"
#include "FakeHttpServer.h"
#include "FakePayService.h"
#include "HttpClient.h"
#include "LoopbackListener.h"
#include "OrderRows.h"
#include "ServicerFields.h"

namespace {

using fakes::FakePayService;
using fakes::Reply;

// Shared fixture for every test here. Members initialise in declaration order, so server must stay
// above rows, which is built from it. The servicer maps materials 1, 2 and 3 to cloud price ids
// 11, 22 and 33.
struct Order {
    fakes::FakeHttpServer server;
    OrderRows rows{server};
    // Company id 0 is what the first test expects to produce decAmountType "personal" and
    // company_id "0".
    PayAccount account{0, QStringLiteral("个人账户"), 10000};
    ServicerFields servicer;
    Address address;

    Order()
    {
        servicer.id = 101;
        // Each price rule is keyed by its material, which is how a document's material finds its
        // cloud price id.
        for (const auto& [material, cloud] : {std::pair{1, 11}, {2, 22}, {3, 33}}) {
            PriceRule rule;
            rule.materiel_type_id = material;
            rule.cloud_price_id = cloud;
            servicer.price_rules.insert(material, rule);
        }
        address.name = QStringLiteral("张三");
        address.mobile = QStringLiteral("13800000000");
        address.province = QStringLiteral("浙江省");
        address.city = QStringLiteral("杭州市");
        address.area = QStringLiteral("西湖区");
        address.address = QStringLiteral("文三路 1 号");
        // The second argument picks the sides: 0 gives double "0"/double_type "0", 1 gives "1"/"0"
        // and 2 gives "1"/"1", as the row table in the next test checks. The third argument is the
        // material and the fourth the copies.
        rows.add("d-1", 0, 2, 3);
        rows.add("d-2", 1, 3, 1);
        rows.add("d-3", 2, 1, 2);
    }
    // The default remark is the one the expected map checks for.
    QJsonObject body(const QString& remark = QStringLiteral("请尽快")) const
    {
        return OrderRequest::body(account, servicer, address, remark, rows.list());
    }
};

// cloudPriceId comes out as "22" because the first row, d-1, has material 2 and the rule for
// material 2 carries cloud price id 22. The other two rows' prices play no part.
TEST(OrderBody, CarriesEveryMemberAsTextAndTheFirstDocumentsPriceId)
{
    const QJsonObject body = Order().body();
    const std::map<QString, QString> expected = {
        {"source", "pc"},           {"remark", QStringLiteral("请尽快")},  {"decAmountType", "personal"},
        {"company_id", "0"},        {"merchant_id", "101"},                {"receive_name", QStringLiteral("张三")},
        {"receive_mobile", "13800000000"}, {"province", QStringLiteral("浙江省")}, {"city", QStringLiteral("杭州市")},
        {"area", QStringLiteral("西湖区")}, {"address", QStringLiteral("文三路 1 号")}, {"cloudPriceId", "22"},
        {"freight_templat_id", "0"}, {"lng", "0"},                         {"lat", "0"},
    };
    // Fifteen text members plus the print_file array make sixteen, so any extra or missing member
    // fails here.
    EXPECT_EQ(static_cast<size_t>(body.size()), expected.size() + 1);  // and print_file
    for (const auto& [key, value] : expected) {
        // ASSERT ends the test at the first member that is not a string, before toString() could
        // hide that as an empty value.
        ASSERT_TRUE(body.value(key).isString()) << key.toStdString();
        EXPECT_EQ(body.value(key).toString(), value) << key.toStdString();
    }
    // Neither pay type, delivery, freight nor total travel with the order.
    for (const char* absent : {"pay_type", "delivery", "freight", "total", "amount"}) EXPECT_FALSE(body.contains(absent));
}

TEST(OrderBody, DocumentsInListOrderWithTheirSidesRangeAndCopies)
{
    const QJsonArray files = Order().body().value("print_file").toArray();
    ASSERT_EQ(files.size(), 3);
    // The expected columns per row, in the order the fixture added them, written as the strings
    // the body must carry.
    const struct {
        const char* id;
        const char* dbl;
        const char* dblType;
        const char* material;
        const char* share;
    } rows[] = {{"d-1", "0", "0", "2", "3"}, {"d-2", "1", "0", "3", "1"}, {"d-3", "1", "1", "1", "2"}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject f = files[i].toObject();
        // Fourteen members per document, each of them text, so a stray number or an extra key
        // fails the row.
        EXPECT_EQ(f.size(), 14);
        for (auto it = f.begin(); it != f.end(); ++it) EXPECT_TRUE(it.value().isString()) << it.key().toStdString();
        EXPECT_EQ(f["document_id"].toString(), rows[i].id);
        EXPECT_EQ(f["document_name"].toString(), QString::fromLatin1(rows[i].id) + ".pdf");
        EXPECT_EQ(f["double"].toString(), rows[i].dbl) << i;
        EXPECT_EQ(f["double_type"].toString(), rows[i].dblType) << i;
        EXPECT_EQ(f["material"].toString(), rows[i].material);
        EXPECT_EQ(f["share"].toString(), rows[i].share);
        // From here on the values are identical for all three rows, because the fixture varies
        // only id, sides, material and copies.
        EXPECT_EQ(f["split_start_page"].toString(), "3");
        EXPECT_EQ(f["split_end_page"].toString(), "7");
        EXPECT_EQ(f["one_page"].toString(), "5");
        EXPECT_EQ(f["size"].toString(), "A4");
        EXPECT_EQ(f["color"].toString(), "1");
        EXPECT_EQ(f["binding"].toString(), "1");
        EXPECT_EQ(f["cover"].toString(), "0");
        EXPECT_EQ(f["cover_material"].toString(), "");
    }
}

// A non-zero company id switches the amount type to "company". A first document whose material has
// no price rule sends cloudPriceId "0".
TEST(OrderBody, ACompanyAccountAndAMaterialWithoutRule)
{
    Order order;
    order.account = {42, QStringLiteral("某公司"), 0};
    // front() is d-1, the row whose material picks the price id. Material 9 has no rule in the
    // fixture.
    order.rows.rows.front()->m_material = 9;
    const QJsonObject body = order.body();
    EXPECT_EQ(body["decAmountType"].toString(), "company");
    EXPECT_EQ(body["company_id"].toString(), "42");
    EXPECT_EQ(body["cloudPriceId"].toString(), "0");
}

// Every answer travels through the program's HTTP client from a loopback fake that cuts, stalls
// and garbles the real transfer.
TEST(OrderReply, OnlyAnOrderIdInDataCreatesAndAnAnswerThatDidNotComeWholeIsUnknown)
{
    using R = OrderRequest::Result;
    using namespace std::chrono_literals;
    testApp();
    fakes::FakeHttpServer server;
    // Kept as a value so the cut and stall cases below truncate the very answer that would
    // otherwise create an order.
    const Reply created = Reply::text(R"({"code":0,"data":{"order_id":7}})");
    const struct {
        const char* what;
        Reply reply;
        R result;
        // Only the stalling case lowers this. Its 500 ms time-out runs out long before the 3000 ms
        // stall ends, so the request gives up on a half-sent body.
        int timeoutMs = 20000;  // whole answers get what a busy machine needs
    } cases[] = {
        {"created", created, R::Created},
        {"a numeric order id", Reply::text(R"({"code":0,"data":{"order_id":7}})"), R::Created},
        // An order id that names no order says nothing sure: the order may exist.
        {"order id null", Reply::text(R"({"code":0,"data":{"order_id":null}})"), R::Unknown},
        {"order id empty", Reply::text(R"({"code":0,"data":{"order_id":""}})"), R::Unknown},
        {"order id 0", Reply::text(R"({"code":0,"data":{"order_id":0}})"), R::Unknown},
        {"order id \"00\"", Reply::text(R"({"code":0,"data":{"order_id":"00"}})"), R::Unknown},
        {"order id 10", Reply::text(R"({"code":0,"data":{"order_id":10}})"), R::Created},
        {"order id an object", Reply::text(R"({"code":0,"data":{"order_id":{}}})"), R::Unknown},
        // Duplicate members or text after the JSON decide nothing.
        {"code 0 then code 1", Reply::text(R"({"code":0,"data":{"order_id":"A1"},"code":1})"), R::Unknown},
        {"a refusal with a page behind it", Reply::text(R"({"code":1,"msg":"no"}<html>)"), R::Unknown},
        {"refused in its own words", Reply::refused(1, "订单生成失败"), R::Failed},
        {"turned away", Reply::text("<html>", 404, "text/html"), R::Failed},
        {"code 0 without an order id", Reply::text(R"({"code":0,"data":{}})"), R::Unknown},
        {"code 0 without data", Reply::text(R"({"code":0})"), R::Unknown},
        {"code 0 with data null", Reply::nullData(), R::Unknown},
        {"no code of its own", Reply::text(R"({"data":{"order_id":7}})"), R::Unknown},
        {"a code that is no number", Reply::text(R"({"code":"x","data":{"order_id":7}})"), R::Unknown},
        {"a gateway's page", Reply::text("<html>", 502, "text/html"), R::Unknown},
        {"200 and an empty body", Reply::empty(), R::Unknown},
        {"200, then cut mid-JSON", Reply(created).cutAfter(12), R::Unknown},
        {"200, then cut before the body", Reply(created).cutAfter(0), R::Unknown},
        {"200, then the body stalls past the time-out", Reply(created).cutAfter(12, 3000ms), R::Unknown, 500},
    };
    // One context serves every send in this test. It is declared before the loop so it outlives
    // each pending callback.
    QObject context;
    for (const auto& c : cases) {
        // The same server is reused, and each case replaces the answer at the order path before
        // its own send.
        server.reply(OrderRequest::kPath, c.reply);
        std::optional<R> result;
        std::string order;
        // The callback copies both the result and the named order, so the check below can tie an
        // order id to Created alone.
        OrderRequest::send(&context, QString::fromStdString(server.baseUrl()), QStringLiteral("t"), Order().body(),
                           [&](const OrderRequest::Answer& a) { result = a.result, order = a.order; }, c.timeoutMs);
        // ASSERT ends the test if a case never calls back, and c.what names the case that hung.
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); })) << c.what;
        EXPECT_EQ(*result, c.result) << c.what;
        // The order the service made is named; none otherwise.
        EXPECT_EQ(order.empty(), c.result != R::Created) << c.what;
    }
    // A request that never reached the server made no order.
    int port = 0;
    ::close(fakes::listenOn("127.0.0.1", 0, port));
    // listenOn with port 0 lets the system choose a port and writes it into port. Closing the
    // socket at once leaves an address where nothing listens, so the connection is refused before
    // any request is sent.
    const std::string closed = "http://127.0.0.1:" + std::to_string(port);
    std::optional<R> result;
    OrderRequest::send(&context, QString::fromStdString(closed), QStringLiteral("t"), Order().body(),
                       [&](const OrderRequest::Answer& a) { result = a.result; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, R::Failed);
}

TEST(OrderReply, TheFakeReceivesTheBodyAsJsonWithTheToken)
{
    testApp();
    fakes::FakeHttpServer server;
    // The fake service answers the create-order path on this server and records each order it
    // accepts.
    FakePayService service(server);
    QObject context;
    std::optional<OrderRequest::Result> result;
    const QJsonObject body = Order().body();
    OrderRequest::send(&context, QString::fromStdString(server.baseUrl()), QStringLiteral("tok-1"), body,
                       [&](const OrderRequest::Answer& a) { result = a.result; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, OrderRequest::Result::Created);
    const auto sent = server.requests(FakePayService::kCreateOrder);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The token travels as a request parameter, and the body is sent as JSON.
    EXPECT_EQ(sent[0].param("token"), "tok-1");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    ASSERT_EQ(service.orders().size(), 1u);
    // Parsing the sent bytes back must give exactly the object handed to send, with no member
    // added, dropped or retyped.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].body)).object(), body);

    // The service refuses the next single order, so the same body now yields Failed.
    service.failNextOrders(1);
    result.reset();
    OrderRequest::send(&context, QString::fromStdString(server.baseUrl()), QStringLiteral("tok-1"), body,
                       [&](const OrderRequest::Answer& a) { result = a.result; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, OrderRequest::Result::Failed);
    // The refused order leaves the count at the one order from the first send.
    EXPECT_EQ(service.orders().size(), 1u);
}

}  // namespace
