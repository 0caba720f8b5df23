// What the order page of qvrdriver_qt needs the money matter to decide: an older entry whose code
// another payment replaced, and why a submit opened no new code.
#include <gtest/gtest.h>

#include <algorithm>

#include "MoneyMatter.h"

namespace {

using Do = MoneyMatter::Action::Do;
using Outcome = PayingAnswer::Outcome;
constexpr int64_t kT0 = 1'700'000'000;

// Carries out what the matter asks of the journal at once, and keeps every action.
struct Order {
    MoneyMatter m;
    MoneyMatter::Actions seen;

    void run(const MoneyMatter::Actions& actions)
    {
        for (const MoneyMatter::Action& a : actions) {
            seen.push_back(a);
            if (a.what == Do::WriteEntry) run(m.journalWritten());
        }
    }
    const MoneyMatter::Action* did(Do what) const
    {
        const auto it = std::find_if(seen.begin(), seen.end(), [what](const MoneyMatter::Action& a) { return a.what == what; });
        return it == seen.end() ? nullptr : &*it;
    }
    bool offered(MoneyMatter::Choice c) const
    {
        const auto offers = m.offers();
        return std::find(offers.begin(), offers.end(), c) != offers.end();
    }
};

// An entry an earlier qvrdriver_qt wrote for one code, marked as replaced by another payment.
MoneyJournal::Entry replacedEntry(MoneyJournal::State state)
{
    MoneyJournal::Entry e;
    e.id = "older-1";
    e.program = MoneyJournal::kQvrdriver;
    e.user = "7";
    e.state = state;
    e.trade = "T1";
    e.amountFen = 1020;
    e.when = kT0;
    e.resume["pay_type"] = 2;
    e.resume["replaced_by"] = "T2";
    return e;
}

TEST(MoneyMatterOrder, OlderCodeReplacedByAnotherPaymentIsToldOnceNeverOrders)
{
    for (MoneyJournal::State state : {MoneyJournal::State::QrShown, MoneyJournal::State::PaidNoOrder}) {
        SCOPED_TRACE(MoneyJournal::stateName(state));
        std::string why;
        std::optional<MoneyMatter> read = MoneyMatter::fromEntry(replacedEntry(state), &why);
        ASSERT_TRUE(read) << why;
        Order o{*read, {}};
        o.run(o.m.resumed(kT0 + 60));
        ASSERT_TRUE(o.did(Do::AskTrade));
        o.run(o.m.pollAnswer("T1", Outcome::Done, "T1"));
        EXPECT_FALSE(o.offered(MoneyMatter::Choice::UsePayment)) << "its order was paid by T2";
        EXPECT_FALSE(o.did(Do::SendPaying));
        const MoneyMatter::Action* tell = o.did(Do::Tell);
        ASSERT_NE(tell, nullptr);
        EXPECT_NE(tell->words.find("T1"), std::string::npos) << tell->words;
        EXPECT_NE(tell->words.find("10.20元"), std::string::npos) << tell->words;
        EXPECT_FALSE(o.did(Do::RemoveEntry)) << "not before the user closed the box";
        o.run(o.m.told(tell->tellId));
        EXPECT_TRUE(o.did(Do::RemoveEntry));
    }
}

TEST(MoneyMatterOrder, OlderCodeReplacedAndNeverPaidStaysWatchedUntilItsTimeIsOver)
{
    std::optional<MoneyMatter> read = MoneyMatter::fromEntry(replacedEntry(MoneyJournal::State::QrShown));
    ASSERT_TRUE(read);
    Order o{*read, {}};
    o.run(o.m.resumed(kT0 + 60));
    o.run(o.m.pollAnswer("T1", Outcome::Refused));
    EXPECT_EQ(o.m.watched(), std::vector<std::string>{"T1"});
    o.run(o.m.closeRequested());
    EXPECT_TRUE(o.did(Do::Close)) << "nothing of it is the user's to decide";
}

// A click on "提 交" beside a code whose payment is not known opens nothing; the words say why.
TEST(MoneyMatterOrder, SubmitThatOpenedNoCodeSaysWhyBesideTheWatchedCode)
{
    Order o{MoneyMatter(MoneyMatter::Kind::Order, "e1", MoneyJournal::kQvrdriver, "7"), {}};
    o.run(o.m.submit(2, 1020));
    ASSERT_TRUE(o.did(Do::AskCode));
    o.run(o.m.codeShown("T1", 1020, 2, kT0));
    o.run(o.m.payWindowClosed());
    o.run(o.m.pollAnswer("T1", Outcome::Unknown));
    o.seen.clear();
    o.run(o.m.submit(2, 1020));
    o.run(o.m.pollAnswer("T1", Outcome::Unknown));
    EXPECT_FALSE(o.did(Do::AskCode));
    const std::string words = o.m.words();
    EXPECT_NE(words.find("没有取得支付码"), std::string::npos) << words;
    EXPECT_NE(words.find("付款结果还没有确认"), std::string::npos) << words;
    EXPECT_NE(words.find("正在确认这笔扫码支付（交易号：T1，金额：10.20元）"), std::string::npos) << words;
}

// Two codes closed unpaid: the note names both, as the user may have paid either.
TEST(MoneyMatterOrder, EveryCodeClosedUnpaidIsNamed)
{
    Order o{MoneyMatter(MoneyMatter::Kind::Order, "e1", MoneyJournal::kQvrdriver, "7"), {}};
    o.run(o.m.submit(2, 1020));
    o.run(o.m.codeShown("T1", 1020, 2, kT0));
    o.run(o.m.payWindowClosed());
    o.run(o.m.pollAnswer("T1", Outcome::Refused));
    EXPECT_NE(o.m.words().find("正在确认这笔扫码支付（交易号：T1，金额：10.20元）"), std::string::npos) << o.m.words();
    o.run(o.m.submit(2, 1020));
    o.run(o.m.pollAnswer("T1", Outcome::Refused));
    ASSERT_TRUE(o.did(Do::AskCode));
    o.run(o.m.codeShown("T2", 1020, 2, kT0 + 30));
    o.run(o.m.payWindowClosed());
    o.run(o.m.pollAnswer("T2", Outcome::Refused));
    EXPECT_NE(o.m.words().find("正在确认这些扫码支付（交易号：T1，金额：10.20元；交易号：T2，金额：10.20元），如已付款请勿重复支付。"),
              std::string::npos)
        << o.m.words();
}

// An order paid by a code whose request got no answer, set aside by the user: the next start
// tells it and asks its other code; once that is settled and every box closed, the entry leaves.
TEST(MoneyMatterOrder, SetAsideOrderPaidByCodeLeavesOnceToldAtTheNextStartAndItsOtherCodeSettled)
{
    Order o{MoneyMatter(MoneyMatter::Kind::Order, "e1", MoneyJournal::kQvrdriver, "7"), {}};
    o.run(o.m.orderChanged("d-1 10.20 personal", 1020));
    o.run(o.m.submit(2, 1020));
    o.run(o.m.codeShown("T1", 1020, 2, kT0));
    o.run(o.m.payWindowClosed());
    o.run(o.m.pollAnswer("T1", Outcome::Refused));
    o.run(o.m.submit(2, 1020));
    o.run(o.m.pollAnswer("T1", Outcome::Refused));
    o.run(o.m.codeShown("T2", 1020, 2, kT0 + 60));
    o.run(o.m.pollAnswer("T2", Outcome::Done, "T2"));
    ASSERT_TRUE(o.did(Do::SendPaying));
    o.run(o.m.payingAnswer(Outcome::Unknown));
    ASSERT_TRUE(o.offered(MoneyMatter::Choice::CheckLater));
    o.run(o.m.choose(MoneyMatter::Choice::CheckLater));
    ASSERT_FALSE(o.m.settled()) << "set aside, it is told at the next start";

    std::optional<MoneyMatter> read = MoneyMatter::fromEntry(o.m.toEntry());
    ASSERT_TRUE(read);
    Order next{*read, {}};
    next.run(next.m.resumed(kT0 + 600));
    EXPECT_NE(std::find(next.m.watched().begin(), next.m.watched().end(), "T1"), next.m.watched().end())
        << "its other code is asked, never dropped";
    next.run(next.m.pollAnswer("T2", Outcome::Done, "T2"));
    next.run(next.m.pollAnswer("T1", Outcome::Done, "T1"));
    for (const std::string& id : std::vector<std::string>(next.m.tellsOut())) next.run(next.m.told(id));
    EXPECT_TRUE(next.did(Do::RemoveEntry)) << next.m.describe();
    EXPECT_EQ(std::count_if(next.seen.begin(), next.seen.end(), [](const MoneyMatter::Action& a) { return a.what == Do::SendPaying; }), 0);
}

}  // namespace
