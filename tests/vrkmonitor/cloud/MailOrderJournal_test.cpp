#include "cloud/MailOrderJournal.h"

#include <gtest/gtest.h>

#include "TestHome.h"

namespace {

// An entry as the mail-order window writes it, for a QR payment or the balance.
MoneyJournal::Entry written(MoneyJournal::State state, int payType, const std::string& trade)
{
    MailOrderPlan plan;
    plan.user.strUserId = "10086";
    plan.payType = payType;
    plan.amount = 1008;
    plan.order["print_file"] = Json::Value(Json::arrayValue);
    plan.order["print_file"].append(Json::Value(Json::objectValue));
    MailOrderJournal journal;
    return journal.entryFor(state, plan, "124", trade, MailOrderKeptView{});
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
        }
    }
}

}  // namespace
