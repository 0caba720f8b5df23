// What a mail-order window asks of a matter read back at a start: whether it shows it now.
#include <gtest/gtest.h>

#include "MoneyMatter.h"

namespace {

using Do = MoneyMatter::Action::Do;
using Outcome = PayingAnswer::Outcome;
constexpr int64_t kNow = 1700000000;

// Carries out the journal writes the matter asks for; the other actions are left to the caller.
MoneyMatter::Actions drive(MoneyMatter& m, MoneyMatter::Actions actions)
{
    MoneyMatter::Actions rest;
    while (!actions.empty()) {
        MoneyMatter::Action a = actions.front();
        actions.erase(actions.begin());
        if (a.what == Do::WriteEntry) {
            MoneyMatter::Actions next = m.journalWritten();
            actions.insert(actions.end(), next.begin(), next.end());
        } else {
            rest.push_back(a);
        }
    }
    return rest;
}

bool asks(const MoneyMatter::Actions& actions, Do what)
{
    for (const MoneyMatter::Action& a : actions)
        if (a.what == what) return true;
    return false;
}

// An order with its code on screen (trade T1).
MoneyMatter orderWithCode()
{
    MoneyMatter m(MoneyMatter::Kind::Order, "e1", MoneyJournal::kCloudprint, "7");
    EXPECT_TRUE(asks(drive(m, m.submit(2, 1096)), Do::AskCode));
    EXPECT_TRUE(asks(drive(m, m.codeShown("T1", 1096, 2, kNow)), Do::ShowCode));
    return m;
}

// The matter as the next start reads it, resumed; its trade answered as given.
MoneyMatter restarted(const MoneyMatter& m, Outcome answer)
{
    std::optional<MoneyMatter> back = MoneyMatter::fromEntry(m.toEntry());
    EXPECT_TRUE(back.has_value());
    drive(*back, back->resumed(kNow + 60));
    for (const MoneyMatter::Trade& t : back->trades())
        if (t.asking) drive(*back, back->pollAnswer(t.number, answer));
    return *back;
}

TEST(MoneyMatterMailOrder, AStartShowsInAWindowWhatWasInOneOrIsOfUnknownOutcome)
{
    // The window was open (a kill): shown again, whatever the poll said.
    MoneyMatter open = orderWithCode();
    EXPECT_TRUE(restarted(open, Outcome::Refused).showsAtStart());

    // Closed over a code not paid yet: only watched; of unknown outcome: shown.
    MoneyMatter closed = orderWithCode();
    drive(closed, closed.payWindowClosed());
    drive(closed, closed.pollAnswer("T1", Outcome::Refused));
    drive(closed, closed.closeRequested());
    ASSERT_TRUE(closed.windowClosed());
    EXPECT_FALSE(restarted(closed, Outcome::Refused).showsAtStart());
    EXPECT_TRUE(restarted(closed, Outcome::Unknown).showsAtStart());

    // The order request in doubt and set aside: told, never shown in a window.
    MoneyMatter balance(MoneyMatter::Kind::Order, "e2", MoneyJournal::kCloudprint, "7");
    EXPECT_TRUE(asks(drive(balance, balance.submit(1, 500)), Do::SendPaying));
    drive(balance, balance.payingAnswer(Outcome::Unknown));
    EXPECT_TRUE(restarted(balance, Outcome::Unknown).showsAtStart());
    drive(balance, balance.choose(MoneyMatter::Choice::CheckLater));
    MoneyMatter aside = restarted(balance, Outcome::Unknown);
    EXPECT_FALSE(aside.showsAtStart());
    EXPECT_FALSE(aside.tellsOut().empty());  // it is told instead
}

// A second code of the order on screen while the first one's payment is still unknown: the
// window's note names the code the user sees, not the first trade.
TEST(MoneyMatterMailOrder, TheNoteOfAnOpenPayWindowNamesTheCodeOnScreen)
{
    MoneyMatter m = orderWithCode();
    drive(m, m.payWindowClosed());
    drive(m, m.pollAnswer("T1", Outcome::Unknown));
    EXPECT_NE(m.words().find("T1"), std::string::npos) << m.words();
    MoneyMatter::Actions asked = drive(m, m.submit(2, 1096));  // asks T1 again first
    ASSERT_TRUE(asks(asked, Do::AskTrade));
    ASSERT_TRUE(asks(drive(m, m.pollAnswer("T1", Outcome::Refused)), Do::AskCode));
    ASSERT_TRUE(asks(drive(m, m.codeShown("T2", 1096, 2, kNow + 30)), Do::ShowCode));
    EXPECT_NE(m.words().find("请扫码支付（交易号：T2"), std::string::npos) << m.words();
    EXPECT_EQ(m.words().find("T1"), std::string::npos) << m.words();
}

}  // namespace
