// Prices computed by hand: total = freight + (unit x pages + binding) x copies, the freight lowered
// by the first reduction (ascending order amount) that the printing cost reaches and that does
// not exceed it.
#include "cloud/MailOrderPrice.h"

#include <gtest/gtest.h>

#include "cloud/CServicerManager.h"

namespace {

using money::Fen;

// A merchant at weight 70 whose only priced rule is mono_a4_s at 50 fen. It has two bindings: one
// priced at 300 and one with no price.
CServicer merchant(Fen fixedFreight, std::map<int64_t, int64_t> reductions)
{
    CServicer s;
    s.nId = 7;
    s.nFixedFreight = fixedFreight;
    s.mapFreightReductions = std::move(reductions);
    CPriceGroup group;
    group.nWeight = 70;
    group.mapRules["mono_a4_s"] = 50;
    group.mapRules["color_a4_d"] = std::nullopt;  // sent, but not a price
    s.mapPriceSystems[CServicer::kPriceRule].mapGroups[70] = group;
    s.mapBindings["1"] = TextPair{"1", u"骑马钉", 300};
    s.mapBindings["2"] = TextPair{"2", u"胶装", std::nullopt};  // no price was listed
    return s;
}

// The input's default paper, colour, duplex and weight land on the mono_a4_s rule at 70 g. The
// binding is named 骑马钉, so it costs 300 a copy.
MailOrderPriceInput order(int pages, int copies, bool binding = true)
{
    MailOrderPriceInput in;
    in.pages = pages;
    in.copies = copies;
    in.binding = binding;
    in.bindingName = u"骑马钉";
    return in;
}

// An unset freight or total stands for a price that cannot be known.
struct Case {
    const char* what;
    CServicer servicer;
    MailOrderPriceInput in;
    Fen freight;
    Fen total;
};

TEST(MailOrderPrice, TotalsOfTheTable)
{
    const std::map<int64_t, int64_t> reductions = {{2000, 500}, {5000, 800}};
    auto colourDuplex = order(10, 2);
    colourDuplex.colour = true;
    colourDuplex.duplex = true;
    auto unknownBinding = order(10, 2);
    unknownBinding.bindingName = u"胶装";
    auto noSuchBinding = order(10, 2);
    noSuchBinding.bindingName = u"铁圈";
    auto a3 = order(10, 2);
    a3.paperSize = 2;
    auto otherWeight = order(10, 2);
    otherWeight.weight = 60;

    const Case cases[] = {
        // 50 x 10 x 2 = 1000 reaches no order amount: 1000 + (500 + 300) x 2.
        {"no reduction reached", merchant(1000, reductions), order(10, 2), 1000, 2600},
        // 3000 reaches 2000: freight 500, 500 + (1500 + 300) x 2.
        {"first reduction", merchant(1000, reductions), order(30, 2), 500, 4100},
        // 6000 reaches both: still the first in ascending order.
        {"smallest qualifying amount wins", merchant(1000, reductions), order(60, 2), 500, 500 + (3000 + 300) * 2},
        // 500 > 300 is passed over; 200 applies: freight 100.
        {"too large a reduction is passed over", merchant(300, {{2000, 500}, {5000, 200}}), order(60, 2), 100,
         100 + (3000 + 300) * 2},
        {"reduction equal to the freight", merchant(500, {{1000, 500}}), order(10, 2), 0, (500 + 300) * 2},
        {"order amount reached exactly", merchant(1000, {{1000, 400}}), order(10, 2), 600, 600 + 1600},
        {"without binding", merchant(1000, reductions), order(10, 2, false), 1000, 1000 + 500 * 2},
        {"binding name not offered costs nothing", merchant(1000, {}), noSuchBinding, 1000, 2000},
        {"no freight settings", merchant(std::nullopt, {}), order(10, 2), std::nullopt, std::nullopt},
        {"rule sent without a price", merchant(1000, {}), colourDuplex, std::nullopt, std::nullopt},
        {"rule missing", merchant(1000, {}), a3, std::nullopt, std::nullopt},
        {"weight without a group", merchant(1000, {}), otherWeight, std::nullopt, std::nullopt},
        {"binding without a price", merchant(1000, {}), unknownBinding, 1000, std::nullopt},
    };
    // Freight is checked apart from the total: an unpriced binding leaves the freight known at
    // 1000 but the total unknown.
    for (const Case& c : cases) {
        const MailOrderQuote q = MailOrderPrice::quote(c.servicer, c.in);
        EXPECT_EQ(q.freight, c.freight) << c.what;
        EXPECT_EQ(q.total, c.total) << c.what;
    }
}

TEST(MailOrderPrice, OrdersUpToTheCapStayExactAndBeyondItAreUnknown)
{
    // The largest order the dialog accepts: 99999 pages, 9999 copies. In 32 bits this wraps.
    CServicer s = merchant(0, {});
    s.mapPriceSystems[CServicer::kPriceRule].mapGroups[70].mapRules["mono_a4_s"] = 100;
    const MailOrderQuote q = MailOrderPrice::quote(s, order(99999, 9999, false));
    // 100 x 99999 x 9999 = 99989000100 fen, kept exact in 64 bits.
    EXPECT_EQ(q.total, Fen(int64_t{100} * 99999 * 9999));
    // One more fen a page takes the total past the cap, so it becomes unknown rather than a
    // wrapped or clipped number.
    s.mapPriceSystems[CServicer::kPriceRule].mapGroups[70].mapRules["mono_a4_s"] = 101;
    EXPECT_FALSE(MailOrderPrice::quote(s, order(99999, 9999, false)).total);
    // Freight alone at kMaxFen plus one page at 1 fen also passes the cap.
    s.nFixedFreight = money::kMaxFen;
    s.mapPriceSystems[CServicer::kPriceRule].mapGroups[70].mapRules["mono_a4_s"] = 1;
    EXPECT_FALSE(MailOrderPrice::quote(s, order(1, 1, false)).total);
}

TEST(MailOrderPrice, SchoolPricesOnlyForThePersonalAccountWithRulesForTheWeight)
{
    CServicer s = merchant(0, {});
    CPriceGroup vip;
    vip.nWeight = 70;
    vip.mapRules["mono_a4_s"] = 30;
    s.mapPriceSystems[CServicer::kSchoolVipPrice].mapGroups[70] = vip;
    // The school group is used only for company id 0 with a school group for that weight; company
    // 31 or weight 60 falls back to price_rule.
    EXPECT_EQ(MailOrderPrice::priceGroupKey(s, 0, 70), "school_vip_price");
    EXPECT_EQ(MailOrderPrice::priceGroupKey(s, 31, 70), "price_rule");
    EXPECT_EQ(MailOrderPrice::priceGroupKey(s, 0, 60), "price_rule");

    auto personal = order(10, 1, false);
    // 30 comes from the school group, against 50 from price_rule once a company pays.
    EXPECT_EQ(MailOrderPrice::quote(s, personal).unit, Fen(30));
    personal.companyId = 31;
    EXPECT_EQ(MailOrderPrice::quote(s, personal).unit, Fen(50));
}

TEST(MailOrderPrice, PriceKeys)
{
    // Paper numbers 1 to 4 give a4, a3, 8k and 16k, and 0 and 7 fall back to a4.
    const std::tuple<bool, int, bool, const char*> cases[] = {
        {true, 3, true, "color_8k_d"}, {false, 7, false, "mono_a4_s"}, {false, 2, true, "mono_a3_d"},
        {true, 4, false, "color_16k_s"}, {false, 1, false, "mono_a4_s"}, {true, 0, true, "color_a4_d"},
    };
    for (const auto& [colour, paper, duplex, key] : cases) EXPECT_EQ(makePriceKey(colour, paper, duplex), key);
}

}  // namespace
