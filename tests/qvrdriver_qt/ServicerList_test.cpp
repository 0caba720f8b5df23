/*
 * Tests how a provider list is built. read_config turns a merchant's configuration reply into size
 * and paper options, price rules keyed by material, and freight, and read_merchant builds the tags
 * and display name. load fetches the merchant list and then each merchant's configuration from a
 * fake server, using the token, user and address given by set. The cases cover bad list replies,
 * bad configuration replies, a newer load overtaking an older one, the merchant cap and one
 * deadline for the whole load.
 */
#include "ServicerList.h"

#include <gtest/gtest.h>

#include "FakeHttpServer.h"
#include "FakeMailOrderService.h"
#include "QtTestSupport.h"
#include "LoggedLines.h"
#include "RequestClock.h"
#include "SlowReplies.h"
#include "platform/JsonFields.h"

using fakes::FakeHttpServer;
using fakes::FakeMailOrderService;
using fakes::Reply;

namespace {

Json::Value okReply(const Json::Value& data)
{
    Json::Value r;
    r["code"] = 0;
    r["data"] = data;
    return r;
}

// Parses text into a Json::Value, and records a test failure naming the text when it does not
// parse.
Json::Value parsed(const char* text)
{
    Json::Value v;
    EXPECT_TRUE(jsonfields::parse(text, v)) << text;
    return v;
}

// material 1 under A4 and A3; its rule prices only mono_a4_s and color_a4_d.
const char* kConfig = R"({"code":0,"data":{
  "merchant_info":{"print_config":[
    {"name":"size","value":["A4","A3","6寸照片","16K"]},
    {"name":"color","value":["黑白","彩色"]},
    {"name":"binding","value":["不装订","胶装"]},
    {"name":"binding_price","value":["0","x"]},
    {"value":["ignored"]},
    {"name":"paper_material","value":{"A4":[{"id":1,"name":"70g复印纸"}],"A3":[{"id":1,"name":"70g复印纸"}],
                                      "6寸照片":[{"id":4,"name":"相片纸"}],"16K":[{"id":2,"name":"60g试卷纸"}]}}]},
  "price_rule":[
    {"id":5,"cloud_price_id":9,"materiel_type_id":1,"m_weight":70,"m_name":"70g","p_name":"p",
     "mono_a4_s":"12","color_a4_d":"40","mono_a3_s":25,"mono_a3_d":"0","color_a3_s":"-3"},
    {"id":6,"materiel_type_id":4,"mono_c6_s":"60","mono_c6_d":"61","color_c6_s":"62","color_c6_d":"63"},
    {"id":7,"materiel_type_id":2,"mono_16k_s":"1"},{"id":8,"materiel_type_id":2,"mono_16k_d":"2"},
    {"id":9,"materiel_type_id":3,"mono_a4_s":"5"}],
  "freight_price":{"fixed_freight_amount":1000}}})";

TEST(ServicerConfig, ReadsOptionsRulesAndFreight)
{
    ServicerFields s;
    ASSERT_TRUE(ServicerList::read_config(parsed(kConfig), s));
    EXPECT_EQ(s.sizes.size(), 4);
    EXPECT_EQ(s.binding_prices, (QVector<int>{0, 0})) << "a price that is no number keeps its place as 0";
    const QMap<QString, int> paper{{"mono_a4_s", 12}, {"color_a4_d", 40}};
    // Of material 1's five price fields, mono_a3_s (25) is a JSON number, mono_a3_d is "0" and
    // color_a3_s is "-3", which leaves only the two shown.
    EXPECT_EQ(s.price_rules[1].prices, paper) << "numbers, zero and negative prices are left out";
    // cloud_price_id is carried over from rule 5, the rule for material 1.
    EXPECT_EQ(s.price_rules[1].cloud_price_id, 9);
    // Material 4, the photo paper, keeps all four of its prices; QMap returns the keys sorted.
    EXPECT_EQ(s.price_rules[4].prices.keys(),
              (QList<QString>{"color_c6_d", "color_c6_s", "mono_c6_d", "mono_c6_s"}));
    EXPECT_EQ(s.price_rules[2].id, 8) << "the later rule for a material wins";
    EXPECT_EQ(s.price_rules[2].prices.keys(), QList<QString>{"mono_16k_d"});
    EXPECT_TRUE(s.price_rules[3].prices.isEmpty()) << "no size lists material 3";
    EXPECT_EQ(s.fixed_freight, 1000);
    // Expects A3 before A4, the reverse of the order in the size list.
    EXPECT_EQ(s.sizes_of_material(1), (QVector<QString>{"A3", "A4"}));
}

TEST(ServicerConfig, AReplyMissingAPartLeavesTheRecordEmpty)
{
    // There is one reply for each way to fail: a nonzero code, no code, no price_rule, no
    // print_config, no data, and an array instead of an object.
    const char* bad[] = {
        R"({"code":1,"data":{"merchant_info":{"print_config":[]},"price_rule":[]}})",
        R"({"data":{"merchant_info":{"print_config":[]},"price_rule":[]}})",
        R"({"code":0,"data":{"merchant_info":{"print_config":[{"name":"size","value":["A4"]}]}}})",
        R"({"code":0,"data":{"merchant_info":{},"price_rule":[]}})",
        R"({"code":0})",
        R"([1,2])",
    };
    for (const char* text : bad) {
        ServicerFields s;
        EXPECT_FALSE(ServicerList::read_config(parsed(text), s)) << text;
        // No partial record is left. Even the third reply, whose print_config names A4, must leave
        // sizes empty.
        EXPECT_TRUE(s.sizes.isEmpty() && s.price_rules.isEmpty()) << text;
    }
}

TEST(ServicerConfig, MerchantTagsAndDisplayName)
{
    // Tags join with a slash and follow 支持 inside full-width brackets after the name.
    const ServicerFields two = ServicerList::read_merchant(parsed(R"({"name":"甲","id":"7","tag":["彩印","装订"]})"));
    EXPECT_EQ(two.tags, QStringLiteral("彩印/装订"));
    EXPECT_EQ(two.display_name, QStringLiteral("甲（支持彩印/装订）"));
    EXPECT_EQ(two.id, 0) << "an id that is no number reads as 0";
    // With no tag list, the brackets still hold 支持 with nothing after it.
    const ServicerFields none = ServicerList::read_merchant(parsed(R"({"name":"乙","id":3})"));
    EXPECT_EQ(none.display_name, QStringLiteral("乙（支持）"));
    EXPECT_EQ(none.id, 3);
}

class Providers : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        Address a;
        a.province = QStringLiteral("北京市");
        a.city = QStringLiteral("市辖区");
        a.area = QStringLiteral("海淀区");
        a.address = QStringLiteral("中关村大街1号");
        list.set(QStringLiteral("tok"), QStringLiteral("7"), a);
    }
    // Starts a load and pumps events until its callback reports. If pumping gives up first, the
    // test fails and false is returned.
    bool load()
    {
        std::optional<bool> result;
        list.load(QString::fromStdString(server.baseUrl()), [&](bool ok) { result = ok; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    FakeHttpServer server;
    FakeMailOrderService service{server};
    ServicerList list;
};

TEST_F(Providers, LoadsEveryMerchantWithItsConfiguration)
{
    ASSERT_TRUE(load());
    ASSERT_EQ(list.names(), (QStringList{"城东快印", "西城图文", "海淀校园印务"}));
    const Servicer* photo = list.at(2);
    EXPECT_TRUE(photo->sizes.contains(QStringLiteral("6寸照片")));
    EXPECT_EQ(photo->price_rules[4].prices.value(QStringLiteral("color_c6_s")), 160);
    EXPECT_EQ(photo->fixed_freight, 600);
    // at() gives nullptr for an index below zero or at the count.
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(3), nullptr);
    // There is one configuration request per listed merchant, each carrying the merchant id, the
    // user id and the address's area.
    const auto configs = server.requests(FakeMailOrderService::kGetConfig);
    ASSERT_EQ(configs.size(), 3u);
    EXPECT_EQ(configs[0].param("merchant_id"), "101");
    EXPECT_EQ(configs[0].param("user_id"), "7");
    EXPECT_EQ(configs[0].param("area"), "海淀区");
}

TEST_F(Providers, AFailedListKeepsTheEarlierProvidersAlive)
{
    ASSERT_TRUE(load());
    const Servicer* first = list.at(0);
    // Each bad list reply makes load report false and leaves the current records in place, down to
    // the same pointer.
    for (Reply bad : {Reply::empty(), Reply::notJson(), Reply::noCode(), Reply::nullData(), Reply::htmlError()}) {
        service.queueBadReplies(FakeMailOrderService::kMerchantList, {bad});
        EXPECT_FALSE(load());
        EXPECT_EQ(list.at(0), first);
    }
    // A good load builds new records, yet the record taken earlier must still be readable.
    ASSERT_TRUE(load());
    EXPECT_NE(list.at(0), first);
    EXPECT_EQ(first->name, QStringLiteral("城东快印")) << "a record handed out earlier stays valid";
}

TEST_F(Providers, AMerchantWhoseConfigurationFailedIsListedUnpriced)
{
    // A success reply cut to its first 3 bytes counts as no answer, like an empty one.
    Reply cut = Reply::ok();
    cut.truncateTo = 3;
    struct Case {
        const char* what;
        Reply reply;
        bool unreachable;  // no answer: the network, not the provider's settings
    };
    const Case cases[] = {
        {"empty", Reply::empty(), true},          {"cut off", cut, true},
        {"not JSON", Reply::notJson(), false},    {"no code", Reply::noCode(), false},
        {"refused", Reply::refused(5, "x"), false}, {"null data", Reply::nullData(), false},
        {"HTML error", Reply::htmlError(), false},
    };
    for (const Case& c : cases) {
        // Only the first configuration request of each round gets the bad reply. The load still
        // succeeds and lists that merchant with no sizes, rules or freight, while the second
        // merchant is priced.
        service.queueBadReplies(FakeMailOrderService::kGetConfig, {c.reply});
        ASSERT_TRUE(load()) << c.what;
        ASSERT_EQ(list.names().size(), 3) << "the merchant is still listed";
        EXPECT_TRUE(list.at(0)->price_rules.isEmpty() && list.at(0)->sizes.isEmpty());
        EXPECT_EQ(list.at(0)->fixed_freight, 0);
        // config_unreachable is true only for the empty and cut replies. A reply that arrives but
        // cannot be used, including a refusal with code 5, leaves it false.
        EXPECT_EQ(list.at(0)->config_unreachable, c.unreachable) << c.what;
        EXPECT_FALSE(list.at(1)->price_rules.isEmpty());
        EXPECT_FALSE(list.at(1)->config_unreachable);
    }
}

TEST_F(Providers, AFailedConfigurationKeepsTheLastGoodOneForTheSameAddress)
{
    ASSERT_TRUE(load());
    const QVector<QString> bindings = list.at(0)->bindings;
    const int rules = list.at(0)->price_rules.size();
    ASSERT_FALSE(bindings.isEmpty());
    // Neither an empty reply nor a refusal replaces the bindings and rule count from the first
    // good load, and configured stays true.
    for (const Reply& bad : {Reply::empty(), Reply::refused(5, "x")}) {
        service.queueBadReplies(FakeMailOrderService::kGetConfig, {bad});
        ASSERT_TRUE(load());
        EXPECT_EQ(list.at(0)->bindings, bindings);
        EXPECT_EQ(list.at(0)->price_rules.size(), rules);
        EXPECT_TRUE(list.at(0)->configured);
    }
    EXPECT_FALSE(list.at(0)->config_unreachable) << "the refusal was the provider's own answer";

    // Another address starts over: what a provider charges there was never read.
    Address elsewhere;
    elsewhere.province = QStringLiteral("北京市");
    elsewhere.city = QStringLiteral("北京市");
    elsewhere.area = QStringLiteral("朝阳区");
    // The area changes to 朝阳区, so the failed configuration leaves bindings empty and configured
    // false.
    list.set(QStringLiteral("tok"), QStringLiteral("7"), elsewhere);
    service.queueBadReplies(FakeMailOrderService::kGetConfig, {Reply::empty()});
    ASSERT_TRUE(load());
    EXPECT_TRUE(list.at(0)->bindings.isEmpty());
    EXPECT_FALSE(list.at(0)->configured);
}

TEST_F(Providers, ANewerLoadDropsTheOlderReply)
{
    // The 北京市 list is held back 300 ms, so the first load is still waiting when the address
    // changes to 上海市.
    service.setMerchantListDelay("北京市", std::chrono::milliseconds(300));
    int oldCalls = 0;
    list.load(QString::fromStdString(server.baseUrl()), [&](bool) { ++oldCalls; });
    Address shanghai;
    shanghai.province = QStringLiteral("上海市");
    list.set(QStringLiteral("tok"), QStringLiteral("7"), shanghai);
    ASSERT_TRUE(load());
    EXPECT_EQ(list.names().size(), 2) << "上海市 has no campus merchant";
    // Pumping for 500 ms lets the delayed 北京市 reply arrive. Its callback never runs, and the list
    // keeps the 上海市 names.
    pumpUntil([] { return false; }, 500);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(list.names().size(), 2);
}

TEST_F(Providers, AListOfThousandsAsksForTheFirstFewConfigurationsOnly)
{
    LoggedLines logged;
    // Of 8000 listed copies, only kMaxMerchants are kept and configured, named from m0 upward.
    service.setMerchantCopies(8000);
    ASSERT_TRUE(load());
    EXPECT_EQ(static_cast<size_t>(list.names().size()), ServicerList::kMaxMerchants);
    EXPECT_EQ(server.requestCount(FakeMailOrderService::kGetConfig), ServicerList::kMaxMerchants);
    EXPECT_EQ(list.names().back(), QStringLiteral("m%1").arg(ServicerList::kMaxMerchants - 1));
    EXPECT_TRUE(list.at(ServicerList::kMaxMerchants - 1)->configured);
    EXPECT_TRUE(logged.any("8000 merchants listed; the first 100 taken, 7900 left out"));
}

TEST_F(Providers, TheWholeLoadHasOneDeadline)
{
    LoggedLines logged;
    service.setMerchantCopies(8000);
    // Every request takes 4.9 s of the load's 30: the sixth configuration is asked with 0.6 s
    // left, and its answer comes later than that.
    list.set_load_limits({ServicerList::kMaxMerchants, ServicerList::kLoadDeadline, ServicerList::kTimeoutMs,
                          fakes::requestClock(server, std::chrono::milliseconds(4900))});
    fakes::slowReplyAt(server, FakeMailOrderService::kGetConfig, 6, std::chrono::seconds(3));
    ASSERT_TRUE(load());
    // The list and five configurations at 4.9 s each take 29.4 s of the 30, so a sixth is still
    // asked and none after it. Of the 100 listed, 6 were asked, which leaves the 94 in the log.
    EXPECT_EQ(server.requestCount(FakeMailOrderService::kGetConfig), 6u);
    ASSERT_EQ(static_cast<size_t>(list.names().size()), ServicerList::kMaxMerchants);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(list.at(i)->configured) << i;
    EXPECT_FALSE(list.at(5)->configured) << "the last request's time-out is what was left of the load";
    // Every merchant from index 5 on is marked unreachable: the one that timed out and those never
    // asked.
    for (int i = 5; i < list.names().size(); ++i) EXPECT_TRUE(list.at(i)->config_unreachable) << i;
    EXPECT_TRUE(logged.any("94 merchants not asked for: the load's 30 s deadline passed"));
}

}  // namespace
