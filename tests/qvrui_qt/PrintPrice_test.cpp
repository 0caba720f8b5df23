/*
 * Checks print pricing: PrintPrice::calc turns a provider's unit prices and a row's print options
 * into a print fee, a binding fee and their total in fen, or no price when the options cannot be
 * priced, while option_line and OptionCodes turn option codes into texts and back. A fixture
 * provider and an options helper feed every case, and the expected totals are traced by hand from
 * the fixture's prices.
 */
#include "PrintPrice.h"

#include <gtest/gtest.h>

#include <functional>

#include "OptionCodes.h"
#include "ServicerFields.h"

namespace {

// Unit prices in fen per page; binding 1 costs 1.50 per copy.
ServicerFields provider()
{
    // Prices sit under material rule 1, keyed colour_size_sides; the binding index selects a name
    // and, at the same index, a price per copy.
    ServicerFields s;
    PriceRule paper;
    paper.materiel_type_id = 1;
    paper.prices = {{"mono_a4_s", 20}, {"mono_a4_d", 30}, {"color_a4_s", 80}, {"mono_c6_s", 50}};
    s.price_rules.insert(1, paper);
    s.bindings = {QStringLiteral("不装订"), QStringLiteral("胶装")};
    s.binding_prices = {0, 150};
    return s;
}

PrintOptions options(int start, int end, int copies, int binding = 0)
{
    PrintOptions o;
    o.start_page = start;
    o.end_page = end;
    o.copies = copies;
    o.binding = binding;
    // 20 pages in the document bound the last page; other fields keep their defaults, which the
    // cases price as mono A4 single-sided under rule 1.
    o.page_count = 20;
    return o;
}

TEST(PrintPrice, WorkedExampleGivesBothLinesAndTheTotal)
{
    const ServicerFields s = provider();
    // 20 fen × 10 pages × 2 copies = 400, binding 150 × 2 = 300, total 700 fen, shown as 7.00.
    const auto p = PrintPrice::calc(&s, options(1, 10, 2, 1));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->print_fee, 400);
    EXPECT_EQ(p->binding_fee, 300);
    EXPECT_EQ(p->total_price, 700);
    EXPECT_EQ(p->print_detail, QStringLiteral("打印费用：\t0.20zu/页 * 10页 * 2份 = 4.00zu"));
    EXPECT_EQ(p->binding_detail, QStringLiteral("装订费用：\t1.50zu/份 * 2份 = 3.00zu"));
    EXPECT_EQ(p->tool_tip(), p->print_detail + "\n" + p->binding_detail);
    EXPECT_EQ(PrintPrice::money_text(p->total_price), QStringLiteral("7.00"));
}

// A zero binding fee keeps its detail line, but the tool tip then holds only the print line.
TEST(PrintPrice, FreeBindingStillHasItsLineButNotInTheToolTip)
{
    const ServicerFields s = provider();
    const auto p = PrintPrice::calc(&s, options(1, 10, 2, 0));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->total_price, 400);
    EXPECT_EQ(p->binding_detail, QStringLiteral("装订费用：\t0.00zu/份 * 2份 = 0.00zu"));
    EXPECT_EQ(p->tool_tip(), p->print_detail);
}

// Totals computed by hand from the unit prices above.
TEST(PrintPrice, KeysFromColourSizeAndSides)
{
    // Pages 3 to 5 are 3 pages at the duplex price 30, so 90; duplex 1 and 2 both use _d, size 5
    // uses c6, size 9 falls back to a4, and colour 7 counts as colour.
    struct Case {
        const char* what;
        int color, size, duplex, start, end, copies;
        int64_t total;
    } cases[] = {
        {"short-edge duplex prices as _d", 0, 1, 2, 3, 5, 1, 3 * 30},
        {"long-edge duplex prices as _d", 0, 1, 1, 1, 1, 4, 4 * 30},
        {"six-inch photo prices under c6", 0, 5, 0, 1, 1, 3, 3 * 50},
        {"a size outside the table prices as A4", 0, 9, 0, 1, 1, 1, 20},
        {"any colour code but 0 is colour", 7, 1, 0, 1, 2, 1, 2 * 80},
        {"the copy cap itself is allowed", 0, 1, 0, 1, 1, PrintPrice::kMaxCopies, PrintPrice::kMaxCopies * 20},
    };
    const ServicerFields s = provider();
    for (const Case& c : cases) {
        PrintOptions o = options(c.start, c.end, c.copies);
        o.color = c.color;
        o.size = c.size;
        o.duplex = c.duplex;
        const auto p = PrintPrice::calc(&s, o);
        ASSERT_TRUE(p) << c.what;
        EXPECT_EQ(p->total_price, c.total) << c.what;
    }
}

// Each case breaks one condition: a material without a rule, a key with no price, a binding index
// outside both lists, pages outside 1 to page_count or reversed, copies outside 1 to kMaxCopies,
// or an amount over the cap.
TEST(PrintPrice, RowsThatCannotBePricedHaveNoPrice)
{
    struct Case {
        const char* what;
        std::function<void(PrintOptions&, ServicerFields&)> change;
    } cases[] = {
        {"no rule for the material", [](PrintOptions& o, ServicerFields&) { o.material = 2; }},
        {"no price for colour duplex", [](PrintOptions& o, ServicerFields&) { o.color = 1, o.duplex = 1; }},
        {"binding index at the end", [](PrintOptions& o, ServicerFields&) { o.binding = 2; }},
        {"binding index below 0", [](PrintOptions& o, ServicerFields&) { o.binding = -1; }},
        {"binding prices shorter than bindings",
         [](PrintOptions& o, ServicerFields& s) { o.binding = 1, s.binding_prices = {0}; }},
        {"first page 0", [](PrintOptions& o, ServicerFields&) { o.start_page = 0; }},
        {"last page before the first", [](PrintOptions& o, ServicerFields&) { o.start_page = 5, o.end_page = 4; }},
        {"last page beyond the document", [](PrintOptions& o, ServicerFields&) { o.end_page = 21; }},
        {"no copies", [](PrintOptions& o, ServicerFields&) { o.copies = 0; }},
        {"copies above the cap", [](PrintOptions& o, ServicerFields&) { o.copies = PrintPrice::kMaxCopies + 1; }},
        {"an amount beyond the money cap",
         [](PrintOptions& o, ServicerFields& s) {
             // 2,000,000,000 fen × 2,000,000,000 pages × 999 copies is far beyond int64's range,
             // and calc refuses it.
             o.page_count = 0, o.end_page = 2'000'000'000, o.copies = 999;
             s.price_rules[1].prices["mono_a4_s"] = 2'000'000'000;
         }},
    };
    for (const Case& c : cases) {
        ServicerFields s = provider();
        PrintOptions o = options(1, 10, 1);
        c.change(o, s);
        EXPECT_FALSE(PrintPrice::calc(&s, o)) << c.what;
    }
    EXPECT_FALSE(PrintPrice::calc(nullptr, options(1, 1, 1))) << "no provider: not priced, never 0";
}

// Without bindings any index, in range or not, charges 0: the total is 20 × 2 pages × 2 copies =
// 80.
TEST(PrintPrice, AProviderWithoutBindingsChargesNoBinding)
{
    ServicerFields s = provider();
    s.bindings.clear();
    s.binding_prices.clear();
    for (int index : {0, 3}) {
        const auto p = PrintPrice::calc(&s, options(1, 2, 2, index));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->binding_fee, 0);
        EXPECT_EQ(p->total_price, 80);
    }
}

// The line joins colour, size, pages, copies, sides and binding name with slashes; binding 5 has
// no name and leaves the last part empty.
TEST(PrintPrice, OptionLine)
{
    const ServicerFields s = provider();
    PrintOptions o = options(1, 12, 1, 1);
    EXPECT_EQ(PrintPrice::option_line(&s, o), QStringLiteral("黑白/A4/12页/1份/单面/胶装"));
    o.binding = 5;
    o.duplex = 1;
    EXPECT_EQ(PrintPrice::option_line(&s, o), QStringLiteral("黑白/A4/12页/1份/双面（长边翻转）/"));
    EXPECT_TRUE(PrintPrice::option_line(nullptr, o).isEmpty());
}

// An empty colour text maps to 1, size texts match regardless of case and a trailing space, and
// price_key builds the same keys the fixture uses.
TEST(OptionCodes, TextsAndCodesCompareExactly)
{
    EXPECT_EQ(OptionCodes::toText_color(7), QStringLiteral("彩色"));
    EXPECT_EQ(OptionCodes::toText_size(5), QStringLiteral("6寸照片"));
    EXPECT_EQ(OptionCodes::toText_size(0), QStringLiteral("A4"));
    EXPECT_EQ(OptionCodes::toText_material(9), QStringLiteral("70g复印纸"));
    EXPECT_EQ(OptionCodes::toText_duplex(2), QStringLiteral("双面（短边翻转）"));
    EXPECT_EQ(OptionCodes::toNumber_color(QString()), 1);
    EXPECT_EQ(OptionCodes::toNumber_color(QStringLiteral("黑白")), 0);
    EXPECT_EQ(OptionCodes::toNumber_size(QStringLiteral("a3")), 1);
    EXPECT_EQ(OptionCodes::toNumber_size(QStringLiteral("A3 ")), 1);
    EXPECT_EQ(OptionCodes::toNumber_size(QStringLiteral("16K")), 4);
    EXPECT_EQ(OptionCodes::toNumber_material(QStringLiteral("相片纸")), 4);
    EXPECT_EQ(OptionCodes::toNumber_duplex(QStringLiteral("双面（长边翻转）")), 1);
    EXPECT_EQ(OptionCodes::price_key(1, 4, 0), QStringLiteral("color_16k_s"));
    EXPECT_EQ(OptionCodes::price_key(0, 5, 2), QStringLiteral("mono_c6_d"));
}

}  // namespace
