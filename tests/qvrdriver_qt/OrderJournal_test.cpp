// A kept order is read back like outside input: only an entry whose pay type, account, trade and
// documents hold up is resumed; the rest is told with what is known of it.
#include "OrderJournal.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

MoneyJournal::Entry keptOrder()
{
    MoneyJournal::Entry e;
    e.id = "e-1";
    e.program = MoneyJournal::kQvrdriver;
    e.user = "7";
    e.state = MoneyJournal::State::QrShown;
    e.trade = "T-100";
    e.amountFen = 1800;
    e.when = 1'700'000'000;
    e.resume["body"] = R"({"company_id":0,"print_file":[{"document_id":"d-1","document_name":"a.pdf"}]})";
    e.resume["pay_type"] = 2;
    e.resume["company_id"] = 0;
    return e;
}

TEST(KeptOrder, OnlyAnEntryThatHoldsUpIsResumed)
{
    ASSERT_TRUE(OrderJournal::order_of(keptOrder()).has_value());
    struct Case {
        const char* name;
        std::function<void(MoneyJournal::Entry&)> spoil;
    };
    const Case cases[] = {
        {"resume not an object", [](MoneyJournal::Entry& e) { e.resume = Json::Value("x"); }},
        {"body not JSON", [](MoneyJournal::Entry& e) { e.resume["body"] = "{not json"; }},
        {"body a number", [](MoneyJournal::Entry& e) { e.resume["body"] = 5; }},
        {"no documents", [](MoneyJournal::Entry& e) { e.resume["body"] = R"({"print_file":[]})"; }},
        {"a document that is no object", [](MoneyJournal::Entry& e) { e.resume["body"] = R"({"print_file":["d-1"]})"; }},
        {"a document id with a line break",
         [](MoneyJournal::Entry& e) { e.resume["body"] = R"({"print_file":[{"document_id":"d\n1"}]})"; }},
        {"a document id as a number", [](MoneyJournal::Entry& e) { e.resume["body"] = R"({"print_file":[{"document_id":1}]})"; }},
        {"pay type 99", [](MoneyJournal::Entry& e) { e.resume["pay_type"] = 99; }},
        {"pay type missing", [](MoneyJournal::Entry& e) { e.resume.removeMember("pay_type"); }},
        {"pay type as text", [](MoneyJournal::Entry& e) { e.resume["pay_type"] = "2"; }},
        {"a negative account", [](MoneyJournal::Entry& e) { e.resume["company_id"] = -3; }},
        {"a trade with a direction override", [](MoneyJournal::Entry& e) { e.trade = "T\xE2\x80\xAE" "001"; }},
        {"a shown code without its trade", [](MoneyJournal::Entry& e) { e.trade.clear(); }},
        {"an order number with a line break", [](MoneyJournal::Entry& e) { e.order = "O\n9"; }},
        {"its money in a state no writer writes",
         [](MoneyJournal::Entry& e) { e.resume["matter"]["charge"] = "charged twice"; }},
    };
    for (const Case& c : cases) {
        MoneyJournal::Entry e = keptOrder();
        c.spoil(e);
        EXPECT_FALSE(OrderJournal::order_of(e).has_value()) << c.name;
    }
}

TEST(KeptOrder, WhatCannotBeResumedIsToldWithWhatIsKnown)
{
    MoneyJournal::Entry qr = keptOrder();
    qr.order = "O-9";
    MoneyJournal::Entry balance = keptOrder();
    balance.trade.clear();
    balance.amountFen = 250;
    const QString text = OrderJournal::untold_text({qr, balance});
    for (const char* known : {"qvrdriver_qt", "订单号：O-9", "交易号：T-100", "金额：18.00元", "金额：2.50zu", "时间："})
        EXPECT_NE(text.indexOf(QString::fromUtf8(known)), -1) << known << "\n" << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\n')), 3) << "one line per entry";
}

// Forty entries would make a box taller than the screen, its button out of reach.
TEST(KeptOrder, ANoticeListsFiveAndCountsTheRest)
{
    std::vector<MoneyJournal::Entry> many(40, keptOrder());
    const QString text = OrderJournal::untold_text(many);
    EXPECT_EQ(text.count(QStringLiteral("交易号：T-100")), 5);
    EXPECT_NE(text.indexOf(QStringLiteral("另有 35 笔未列出")), -1) << text.toStdString();
    EXPECT_LE(text.count(QLatin1Char('\n')), 8);
    EXPECT_EQ(OrderJournal::untold_text(std::vector<MoneyJournal::Entry>(5, keptOrder())).indexOf(QStringLiteral("另有")), -1);
}

}  // namespace
