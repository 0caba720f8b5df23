// A kept order is read back like outside input: only an entry whose pay type, account, trade and
// documents hold up is resumed; the rest is told with what is known of it.
#include "OrderJournal.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds an entry that holds up in every respect: a shown QR code with its trade, a pay type,
// account 0 and one document. Each case below spoils exactly one part of it.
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
    // The body is stored as JSON text inside resume, so reading it back has to parse it again. The
    // cases test both malformed text and a number in its place.
    e.resume["body"] = R"({"company_id":0,"print_file":[{"document_id":"d-1","document_name":"a.pdf"}]})";
    e.resume["pay_type"] = 2;
    e.resume["company_id"] = 0;
    return e;
}

TEST(KeptOrder, OnlyAnEntryThatHoldsUpIsResumed)
{
    // The untouched entry has to resume first. Otherwise every spoiled case below would pass
    // without testing anything.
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
    // Each case spoils a fresh copy, so a spoil never carries over into the next case. The case
    // name is printed on failure.
    for (const Case& c : cases) {
        MoneyJournal::Entry e = keptOrder();
        c.spoil(e);
        EXPECT_FALSE(OrderJournal::order_of(e).has_value()) << c.name;
    }
}

// A start reads every entry as its matter (one whose order cannot be shown is still watched); what
// holds none is only told. A trade in two entries is named, so neither uses it.
TEST(KeptOrder, AStartResumesEachEntryByItsMatterAndTellsTheRest)
{
    // Three copies of the same order under new ids: one in Notice state, one with an unknown
    // charge, and one that keeps e-1's trade T-100.
    MoneyJournal::Entry notice = keptOrder();
    notice.id = "e-2";
    notice.state = MoneyJournal::State::Notice;
    MoneyJournal::Entry spoilt = keptOrder();
    spoilt.id = "e-3";
    // "charged twice" is a charge value that no writer produces, so this entry has no matter and
    // is only told.
    spoilt.resume["matter"]["charge"] = "charged twice";
    MoneyJournal::Entry twice = keptOrder();
    twice.id = "e-4";
    // Matters and told entries are expected in input order: e-1 and e-4 become matters, and e-2
    // and e-3 are told.
    const OrderJournal::Kept kept = OrderJournal::sort_kept({keptOrder(), notice, spoilt, twice});
    ASSERT_EQ(kept.matters.size(), 2u);
    EXPECT_EQ(kept.matters[0].id(), "e-1");
    EXPECT_EQ(kept.matters[1].id(), "e-4");
    ASSERT_EQ(kept.told.size(), 2u);
    EXPECT_EQ(kept.told[0].id, "e-2");
    EXPECT_EQ(kept.told[1].id, "e-3");
    // T-100 appears in two entries but is listed once in shared. Both of those entries stay
    // matters.
    EXPECT_EQ(kept.shared, std::vector<std::string>{"T-100"});
}

// A box of an order's matter says which order it is about.
TEST(KeptOrder, ABoxNamesProviderDocumentsAndWhenOfItsOrder)
{
    MoneyJournal::Entry e = keptOrder();
    // The provider name contains a line break. The expected text "城东 快印" shows it as a space,
    // which keeps the order on a single line.
    e.resume["provider"] = "城东\n快印";
    // Four documents: the box names the first three and counts all four ("等4个"), so d.pdf is never
    // shown.
    e.resume["body"] = R"({"print_file":[{"document_id":"d-1","document_name":"a.pdf"},{"document_id":"d-2","document_name":"b.pdf"},)"
                       R"({"document_id":"d-3","document_name":"c.pdf"},{"document_id":"d-4","document_name":"d.pdf"}]})";
    const std::optional<MoneyMatter> m = MoneyMatter::fromEntry(e);
    ASSERT_TRUE(m);
    // The words are the given lead, then a line break, then one line about the order.
    const QString words = OrderJournal::told_words(*m, QStringLiteral("上次稍后再查的订单。"));
    EXPECT_TRUE(words.startsWith(QStringLiteral("上次稍后再查的订单。\n此订单：服务商 "))) << words.toStdString();
    for (const char* part : {"城东 快印", "a.pdf", "b.pdf", "c.pdf", "等4个", "记录于 "})
        EXPECT_NE(words.indexOf(QString::fromUtf8(part)), -1) << part << "\n" << words.toStdString();
    EXPECT_EQ(words.indexOf(QStringLiteral("d.pdf")), -1);
    // The only line break allowed is the one after the lead. A break in the provider or a document
    // name would make this count 2.
    EXPECT_EQ(words.count(QLatin1Char('\n')), 1) << "one line for the order";
}

}  // namespace
