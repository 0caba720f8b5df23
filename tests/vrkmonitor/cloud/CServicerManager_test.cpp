/*
 * Tests the merchant list loader against a fake mail-order service served by a local HTTP server.
 * SetUp gives the manager a session token, a user id and a delivery address. The fake then answers
 * one list request and one configuration request per merchant. The tests check how getMerchantList
 * turns those replies into CServicer entries: display names, colour and duplex flags, paper sizes,
 * bindings and their prices, freight and its reductions, and price groups by weight. Broken or
 * oddly typed fields leave the merchant listed with the affected values unset, a failed list keeps
 * the former merchants, and a load is capped both in merchant count and in total time.
 */
#include "cloud/CServicerManager.h"

#include <gtest/gtest.h>

#include "FakeHttpServer.h"
#include "FakeMailOrderService.h"
#include "LoggedLines.h"
#include "RequestClock.h"
#include "SlowReplies.h"
#include "TestHome.h"

namespace {

using fakes::FakeMailOrderService;
using fakes::Reply;

class ServicerManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        address.strProvince = u"北京市";
        address.strCity = u"市辖区";
        address.strArea = u"海淀区";
        address.strAddress = u"中关村大街1号";
        // setQuery is given a pointer to address; the address is filled first and is a fixture
        // member declared before manager, so it outlives manager.
        manager.setQuery("tok-1", "10086", &address);
    }

    // The merchant list holds one merchant whose configuration is data.
    const CServicer& onlyMerchantWith(const Json::Value& data)
    {
        // The list is replaced by the first sample merchant alone, and kFullMerchant's
        // configuration is set to data before the load.
        Json::Value list(Json::arrayValue);
        list.append(FakeMailOrderService::sampleMerchants()[0]);
        service.setMerchants(list);
        service.setConfig(FakeMailOrderService::kFullMerchant, data);
        EXPECT_TRUE(manager.getMerchantList());
        EXPECT_EQ(manager.servicers().size(), 1u);
        return manager.servicers().front();
    }

    static Json::Value option(const std::string& name, Json::Value value)
    {
        Json::Value item;
        item["name"] = name;
        item["value"] = std::move(value);
        return item;
    }

    static Json::Value array(std::initializer_list<const char*> values)
    {
        Json::Value a(Json::arrayValue);
        for (const char* v : values) a.append(v);
        return a;
    }

    static Json::Value configWithOptions(std::initializer_list<Json::Value> options)
    {
        // This starts from the full configuration and replaces print_config with exactly the given
        // name/value options, in the given order.
        Json::Value data = FakeMailOrderService::fullConfig();
        data["merchant_info"]["print_config"] = Json::Value(Json::arrayValue);
        for (const auto& o : options) data["merchant_info"]["print_config"].append(o);
        return data;
    }

    TestHome home;
    fakes::FakeHttpServer server;
    FakeMailOrderService service{server};
    AddressInfo address;
    // manager needs the server's base URL, so server is declared, and therefore built, before it.
    CServicerManager manager{server.baseUrl()};
};

TEST_F(ServicerManager, ListsTheMerchantsForTheAddressWithTheirConfiguration)
{
    ASSERT_TRUE(manager.getMerchantList());
    const auto& list = manager.servicers();
    ASSERT_EQ(list.size(), 3u);  // the third delivers only to 北京市
    EXPECT_EQ(list[0].strDisplay, u"城东快印（支持彩印/装订）");
    EXPECT_EQ(list[2].strDisplay, u"海淀校园印务（支持）");
    EXPECT_EQ(list[0].strLng, "116.46");

    const CServicer& full = list[0];
    EXPECT_TRUE(full.isColor);
    EXPECT_TRUE(full.isDuplex);
    // The set keeps each paper size once.
    EXPECT_EQ(full.setPaperSizes, (std::set<std::u16string>{u"16K", u"8K", u"A3", u"A4"}));
    ASSERT_EQ(full.mapBindings.size(), 2u);  // "不装订" is no binding
    EXPECT_EQ(full.mapBindings.at("1").strName, u"骑马钉");
    EXPECT_EQ(full.mapBindings.at("1").nPrice, money::Fen(300));
    EXPECT_EQ(full.mapBindings.at("2").nPrice, money::Fen(500));
    EXPECT_EQ(full.nFixedFreight, money::Fen(1000));
    // Each reduction maps an order amount in fen to the freight discount it earns: 2000 → 500,
    // 5000 → 800.
    EXPECT_EQ(full.mapFreightReductions, (std::map<int64_t, int64_t>{{2000, 500}, {5000, 800}}));
    // A price group is found by group name and weight; unitPrice then looks up a rule key inside
    // that group.
    const CPriceGroup* group = full.priceGroup("price_rule", 60);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->nCloudPriceId, 802);
    EXPECT_EQ(group->nMaterialTypeId, 2);
    EXPECT_EQ(group->mapRules.size(), 16u);
    EXPECT_EQ(full.unitPrice("school_vip_price", 70, "mono_a4_s"), money::Fen(8));

    // The query went with the delivery address, the configuration with the merchant id.
    const auto configs = server.requests(FakeMailOrderService::kGetConfig);
    ASSERT_EQ(configs.size(), 3u);
    EXPECT_EQ(configs[0].param("merchant_id"), "101");
    EXPECT_EQ(configs[0].param("user_id"), "10086");
    EXPECT_EQ(configs[0].param("area"), "海淀区");
    EXPECT_EQ(server.requests(FakeMailOrderService::kMerchantList)[0].param("province"), "北京市");
}

TEST_F(ServicerManager, AMerchantWithoutFreightSettingsIsListedWithAnUnknownFreight)
{
    ASSERT_TRUE(manager.getMerchantList());
    // This merchant has no freight settings, so both freight values stay unset while options and
    // prices are still read.
    const CServicer& s = manager.servicers()[1];
    EXPECT_EQ(s.nId, FakeMailOrderService::kNoFreightMerchant);
    EXPECT_FALSE(s.nFixedFreight.has_value());
    EXPECT_FALSE(s.nPickUpFreight.has_value());
    EXPECT_FALSE(s.isColor);
    EXPECT_EQ(s.unitPrice("price_rule", 70, "mono_a4_s"), money::Fen(9));  // options and prices stay
}

TEST_F(ServicerManager, OptionValuesAsArraysOrObjects)
{
    Json::Value bindingObject;
    bindingObject["a"] = "不装订";
    bindingObject["b"] = "铁圈";
    Json::Value priceObject;
    priceObject["a"] = "100";
    priceObject["b"] = "250";
    // Option values may be arrays or objects whose member values count. "不装订" is dropped, a
    // binding price object pairs with the binding object by member name ("b" → 250), and the two
    // "A4" entries give one size.
    const CServicer& s = onlyMerchantWith(configWithOptions({
        option("double", array({"单面", "双面打印"})),
        option("color", array({"黑白", "仅黑白"})),
        option("binding", bindingObject),
        option("binding_price", priceObject),
        option("size", array({"A4", "A4"})),
    }));
    EXPECT_TRUE(s.isDuplex);  // the second value holds "双面"
    EXPECT_FALSE(s.isColor);
    ASSERT_EQ(s.mapBindings.size(), 1u);
    EXPECT_EQ(s.mapBindings.at("b").nPrice, money::Fen(250));
    EXPECT_EQ(s.setPaperSizes.size(), 1u);
}

TEST_F(ServicerManager, BindingPricesApplyOnlyToBindingsListedBefore)
{
    // binding_price comes before binding here, so its prices find no binding to attach to and
    // every price stays unset.
    const CServicer& s = onlyMerchantWith(configWithOptions({
        option("binding_price", array({"0", "300", "500"})),
        option("binding", array({"不装订", "骑马钉", "胶装"})),
    }));
    ASSERT_EQ(s.mapBindings.size(), 2u);
    for (const auto& [key, binding] : s.mapBindings) EXPECT_FALSE(binding.nPrice.has_value()) << key;
}

TEST_F(ServicerManager, PricesMustBeWholeNonNegativeFen)
{
    Json::Value data = FakeMailOrderService::fullConfig();
    Json::Value& rule = data["price_rule"][0];
    rule["mono_a4_s"] = 15;        // a number is as good as its text
    rule["mono_a4_d"] = "0.5";     // no fractions of fen
    rule["mono_a3_s"] = Json::Value();
    rule["mono_a3_d"] = "-3";
    rule["mono_8k_s"] = "12abc";
    rule["mono_8k_d"] = Json::Value(Json::objectValue);
    rule.removeMember("mono_16k_s");
    // "x" and "-1" are refused, so bindings 1 and 2 keep no price.
    data["merchant_info"]["print_config"][4]["value"] = array({"0", "x", "-1"});  // binding prices
    // A non-numeric fixed freight leaves the freight unset.
    data["freight_price"]["fixed_freight_amount"] = "abc";
    const CServicer& s = onlyMerchantWith(data);
    // Only the integer 15 and the untouched color_a4_s of 40 survive; a fraction, a null, a
    // negative, trailing text, an object and a missing key all give nullopt.
    const std::pair<const char*, money::Fen> cases[] = {
        {"mono_a4_s", 15},           {"mono_a4_d", std::nullopt}, {"mono_a3_s", std::nullopt}, {"mono_a3_d", std::nullopt},
        {"mono_8k_s", std::nullopt}, {"mono_8k_d", std::nullopt}, {"mono_16k_s", std::nullopt}, {"color_a4_s", 40},
    };
    for (const auto& [key, want] : cases) EXPECT_EQ(s.unitPrice("price_rule", 70, key), want) << key;
    // The group still counts 16 rules after these changes.
    EXPECT_EQ(s.priceGroup("price_rule", 70)->mapRules.size(), 16u);
    EXPECT_FALSE(s.mapBindings.at("1").nPrice.has_value());
    EXPECT_FALSE(s.mapBindings.at("2").nPrice.has_value());
    EXPECT_FALSE(s.nFixedFreight.has_value());
}

TEST_F(ServicerManager, LaterGroupsOfAWeightAndFirstReductionsOfAnAmountWin)
{
    Json::Value data = FakeMailOrderService::fullConfig();
    // A copy of the first group for the same weight, with cloud_price_id 999, is appended and
    // replaces the first.
    Json::Value later = data["price_rule"][0];
    later["cloud_price_id"] = 999;
    data["price_rule"].append(later);
    Json::Value& discounts = data["freight_price"]["freight_discount"];
    discounts = Json::Value(Json::arrayValue);
    // For amount 5000 the first entry (500) wins over 800; the entry without order_amount and the
    // one with a non-numeric discount are dropped.
    const std::pair<Json::Value, Json::Value> entries[] = {{5000, 500}, {5000, 800}, {Json::Value(), 100}, {7000, "x"}};
    for (const auto& [order, discount] : entries) {
        Json::Value d;
        if (!order.isNull()) d["order_amount"] = order;
        d["discount_amount"] = discount;
        discounts.append(d);
    }
    const CServicer& s = onlyMerchantWith(data);
    EXPECT_EQ(s.priceGroup("price_rule", 70)->nCloudPriceId, 999);
    EXPECT_EQ(s.mapFreightReductions, (std::map<int64_t, int64_t>{{5000, 500}}));
}

TEST_F(ServicerManager, BrokenConfigurationsStillListTheMerchant)
{
    // Three broken configurations: no price groups, no merchant_info, and fields holding
    // unexpected JSON types.
    Json::Value noGroups = FakeMailOrderService::fullConfig();
    noGroups.removeMember("price_rule");
    noGroups.removeMember("school_vip_price");
    Json::Value noInfo = FakeMailOrderService::fullConfig();
    noInfo.removeMember("merchant_info");
    Json::Value oddTypes = FakeMailOrderService::fullConfig();
    oddTypes["merchant_info"]["print_config"] = "size";
    oddTypes["price_rule"] = Json::Value(Json::arrayValue);
    oddTypes["price_rule"].append(7);
    oddTypes["freight_price"] = 1000;
    for (const Json::Value& data : {noGroups, noInfo, oddTypes}) {
        const CServicer& s = onlyMerchantWith(data);
        EXPECT_FALSE(s.nFixedFreight.has_value());
        // Passes when there is no group or the group is empty.
        EXPECT_FALSE(s.priceGroup("price_rule", 70) && !s.priceGroup("price_rule", 70)->mapRules.empty());
    }
    // Even a refused or null-data configuration reply leaves the merchant listed.
    service.queueBadReplies(FakeMailOrderService::kGetConfig, {Reply::refused(5, "no"), Reply::nullData()});
    ASSERT_TRUE(manager.getMerchantList());
    EXPECT_EQ(manager.servicers().size(), 1u);
}

TEST_F(ServicerManager, AFailedListKeepsTheFormerMerchants)
{
    ASSERT_TRUE(manager.getMerchantList());
    // Four failing list replies in turn; each load returns false and keeps the three merchants
    // from the first load.
    service.queueBadReplies(FakeMailOrderService::kMerchantList,
                            {Reply::empty(), Reply::notJson(), Reply::noCode(), Reply::refused(1, "不在配送范围")});
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(manager.getMerchantList()) << i;
        EXPECT_EQ(manager.servicers().size(), 3u);
    }
    // code 0 without "data": no merchant delivers there.
    service.queueBadReplies(FakeMailOrderService::kMerchantList, {Reply::ok(Json::Value())});
    EXPECT_TRUE(manager.getMerchantList());
    EXPECT_TRUE(manager.servicers().empty());
}

TEST_F(ServicerManager, MerchantEntriesOfOddShapesAreReadAsFarAsTheyGo)
{
    // The non-object entry is skipped, the textual id "101" is read as 101, and with a numeric
    // name the display keeps only "（支持）".
    Json::Value list(Json::arrayValue);
    list.append("not an object");
    Json::Value odd;
    odd["id"] = "101";
    odd["name"] = 5;
    odd["tag"] = "彩印";
    list.append(odd);
    service.setMerchants(list);
    ASSERT_TRUE(manager.getMerchantList());
    ASSERT_EQ(manager.servicers().size(), 1u);
    EXPECT_EQ(manager.servicers()[0].nId, 101);
    EXPECT_EQ(manager.servicers()[0].strDisplay, u"（支持）");
}

TEST_F(ServicerManager, AListOfThousandsAsksForTheFirstFewConfigurationsOnly)
{
    LoggedLines logged;
    // Of 8000 listed merchants only kMaxMerchants (100, by the log line) are kept and each gets
    // one configuration request; the last kept is m99 and it was configured.
    service.setMerchantCopies(8000);
    ASSERT_TRUE(manager.getMerchantList());
    ASSERT_EQ(manager.servicers().size(), CServicerManager::kMaxMerchants);
    EXPECT_EQ(server.requestCount(FakeMailOrderService::kGetConfig), CServicerManager::kMaxMerchants);
    EXPECT_EQ(manager.servicers().back().strName, u"m99");
    EXPECT_TRUE(manager.servicers().back().nFixedFreight.has_value()) << "configured";
    EXPECT_TRUE(logged.any("8000 merchants listed; the first 100 taken, 7900 left out"));
}

TEST_F(ServicerManager, TheWholeLoadHasOneDeadline)
{
    LoggedLines logged;
    service.setMerchantCopies(8000);
    // Every request takes 4.9 s of the load's 30: the sixth configuration is asked with 0.6 s
    // left, and its answer comes later than that.
    manager.setLoadLimits({CServicerManager::kMaxMerchants, CServicerManager::kLoadDeadline,
                           CServicerManager::kTimeoutMs, fakes::requestClock(server, std::chrono::milliseconds(4900))});
    fakes::slowReplyAt(server, FakeMailOrderService::kGetConfig, 6, std::chrono::seconds(3));
    ASSERT_TRUE(manager.getMerchantList());
    EXPECT_EQ(server.requestCount(FakeMailOrderService::kGetConfig), 6u);
    const auto& list = manager.servicers();
    ASSERT_EQ(list.size(), CServicerManager::kMaxMerchants);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].nFixedFreight.has_value(), i < 5) << "only the first five were configured in time: " << i;
    EXPECT_TRUE(logged.any("94 merchants not asked for: the load's 30 s deadline passed"));
}

}  // namespace
