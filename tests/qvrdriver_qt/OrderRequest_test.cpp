// The order creation request: its body member by member, its reply, and a round trip to the fake.
#include "OrderRequest.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "Address.h"
#include "FakeHttpServer.h"
#include "FakePayService.h"
#include "HttpClient.h"
#include "OrderRows.h"
#include "ServicerFields.h"

namespace {

using fakes::FakePayService;

struct Order {
    fakes::FakeHttpServer server;
    OrderRows rows{server};
    PayAccount account{0, QStringLiteral("个人账户"), 10000};
    ServicerFields servicer;
    Address address;

    Order()
    {
        servicer.id = 101;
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
        rows.add("d-1", 0, 2, 3);
        rows.add("d-2", 1, 3, 1);
        rows.add("d-3", 2, 1, 2);
    }
    QJsonObject body(const QString& remark = QStringLiteral("请尽快")) const
    {
        return OrderRequest::body(account, servicer, address, remark, rows.list());
    }
};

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
    EXPECT_EQ(static_cast<size_t>(body.size()), expected.size() + 1);  // and print_file
    for (const auto& [key, value] : expected) {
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
    const struct {
        const char* id;
        const char* dbl;
        const char* dblType;
        const char* material;
        const char* share;
    } rows[] = {{"d-1", "0", "0", "2", "3"}, {"d-2", "1", "0", "3", "1"}, {"d-3", "1", "1", "1", "2"}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject f = files[i].toObject();
        EXPECT_EQ(f.size(), 14);
        for (auto it = f.begin(); it != f.end(); ++it) EXPECT_TRUE(it.value().isString()) << it.key().toStdString();
        EXPECT_EQ(f["document_id"].toString(), rows[i].id);
        EXPECT_EQ(f["document_name"].toString(), QString::fromLatin1(rows[i].id) + ".pdf");
        EXPECT_EQ(f["double"].toString(), rows[i].dbl) << i;
        EXPECT_EQ(f["double_type"].toString(), rows[i].dblType) << i;
        EXPECT_EQ(f["material"].toString(), rows[i].material);
        EXPECT_EQ(f["share"].toString(), rows[i].share);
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

TEST(OrderBody, ACompanyAccountAndAMaterialWithoutRule)
{
    Order order;
    order.account = {42, QStringLiteral("某公司"), 0};
    order.rows.rows.front()->m_material = 9;
    const QJsonObject body = order.body();
    EXPECT_EQ(body["decAmountType"].toString(), "company");
    EXPECT_EQ(body["company_id"].toString(), "42");
    EXPECT_EQ(body["cloudPriceId"].toString(), "0");
}

TEST(OrderReply, OnlyAnOrderIdInDataCreatesAndALostAnswerIsUnknown)
{
    using R = OrderRequest::Result;
    const struct {
        bool ok;
        int curl;
        const char* body;
        R result;
        long status = 200;
    } cases[] = {
        {true, 0, R"({"code":0,"data":{"order_id":null}})", R::Created},
        {true, 0, R"({"code":"x","data":{"order_id":7}})", R::Created},  // a code that is no number reads as 0
        {true, 0, R"({"code":0,"data":{}})", R::Failed},
        {true, 0, R"({"code":0})", R::Failed},
        {true, 0, R"({"code":1,"data":{"order_id":7}})", R::Failed},
        {true, 0, R"({"data":{"order_id":7}})", R::Unknown},  // no answer of the service's own
        {true, 0, "<html>", R::Unknown},
        {false, 0, "<html>", R::Failed, 404},   // turned away
        {false, 0, "<html>", R::Unknown, 502},  // a gateway's page: the service may have made it
        {false, 7, "", R::Failed, 0},           // refused connection: never sent
        {false, 28, "", R::Unknown, 0},         // timed out
        {false, 52, "", R::Unknown, 0},         // empty answer
        {false, 18, "", R::Unknown, 0},         // broken off mid-answer
    };
    for (const auto& c : cases) {
        HttpReply reply;
        reply.ok = c.ok;
        reply.curlCode = c.curl;
        reply.status = c.status;
        reply.body = QString::fromUtf8(c.body);
        EXPECT_EQ(OrderRequest::read_reply(reply), c.result) << c.body << " " << c.curl;
    }
}

TEST(OrderReply, TheFakeReceivesTheBodyAsJsonWithTheToken)
{
    testApp();
    fakes::FakeHttpServer server;
    FakePayService service(server);
    QObject context;
    std::optional<OrderRequest::Result> result;
    const QJsonObject body = Order().body();
    OrderRequest::send(&context, QString::fromStdString(server.baseUrl()), QStringLiteral("tok-1"), body,
                       [&](OrderRequest::Result r) { result = r; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, OrderRequest::Result::Created);
    const auto sent = server.requests(FakePayService::kCreateOrder);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].param("token"), "tok-1");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    ASSERT_EQ(service.orders().size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].body)).object(), body);

    service.failNextOrders(1);
    result.reset();
    OrderRequest::send(&context, QString::fromStdString(server.baseUrl()), QStringLiteral("tok-1"), body,
                       [&](OrderRequest::Result r) { result = r; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, OrderRequest::Result::Failed);
    EXPECT_EQ(service.orders().size(), 1u);
}

}  // namespace
