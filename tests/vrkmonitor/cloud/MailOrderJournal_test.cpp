#include "cloud/MailOrderJournal.h"

#include <gtest/gtest.h>

#include "TestHome.h"

namespace {

MailOrderPlan plan(int payType)
{
    MailOrderPlan p;
    p.user.strUserId = "10086";
    p.payType = payType;
    p.amount = 1008;
    p.order["print_file"] = Json::Value(Json::arrayValue);
    p.order["print_file"].append(Json::Value(Json::objectValue));
    return p;
}

// An entry as an older version of the window wrote it: its state and trade, no matter of its own.
MoneyJournal::Entry written(MoneyJournal::State state, int payType, const std::string& trade)
{
    MoneyJournal::Entry e;
    e.id = MoneyJournal::newId();
    e.program = MoneyJournal::kCloudprint;
    e.user = "10086";
    e.state = state;
    e.trade = trade;
    e.amountFen = 1008;
    e.resume = MailOrderJournal::resumeOf(plan(payType), "124", MailOrderKeptView{});
    return e;
}

// An entry as the window now writes it: the matter's own, here a code shown.
MoneyJournal::Entry shownByTheMatter()
{
    MoneyMatter m(MoneyMatter::Kind::Order, MoneyJournal::newId(), MoneyJournal::kCloudprint, "10086");
    m.setPayload(MailOrderJournal::resumeOf(plan(2), "124", MailOrderKeptView{}));
    m.submit(2, 1008);
    m.codeShown("CT9", 1008, 2, 1000);
    return m.toEntry();
}

// What a former run left is resumed only when it holds an order to finish with a trade number
// the service could have given; the rest is told.
TEST(MailOrderJournal, AnEntryIsResumedOnlyWithAPlainTradeNumber)
{
    TestHome home;
    using State = MoneyJournal::State;
    const struct {
        const char* what;
        MoneyJournal::Entry entry;
        bool resumed;
    } cases[] = {
        {"code shown", written(State::QrShown, 2, "4242424242"), true},
        {"code shown, as the matter writes it", shownByTheMatter(), true},
        {"paid, no order", written(State::PaidNoOrder, 3, "CT7"), true},
        {"balance order sent", written(State::InFlight, 1, ""), true},
        {"a trade with line breaks and a bidi control", written(State::PaidNoOrder, 2, "T\u202e12\r\n3"), false},
        {"a QR order without its trade", written(State::PaidNoOrder, 2, ""), false},
    };
    UserInfo user;
    user.strUserId = "10086";
    for (const auto& c : cases) {
        const auto kept = MailOrderJournal::read(c.entry, user, "http://127.0.0.1:1");
        EXPECT_EQ(kept.has_value(), c.resumed) << c.what;
        if (kept) {
            EXPECT_EQ(kept->trade, c.entry.trade) << c.what;
            // Read back as every program reads it: its trade is asked before it counts as paid.
            ASSERT_TRUE(kept->matter) << c.what;
            if (!c.entry.trade.empty()) EXPECT_TRUE(kept->matter->trade(c.entry.trade)->readBack) << c.what;
        }
    }
}

}  // namespace
