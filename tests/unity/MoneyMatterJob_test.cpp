// What the job window, its look and its send step ask of a job's money matter: the order number
// the price gave follows the window until money may have moved, whether the user is needed in a
// window, and a job whose files are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "MoneyMatter.h"

namespace {

using Do = MoneyMatter::Action::Do;
using Outcome = PayingAnswer::Outcome;

const MoneyMatter::Action* find(const MoneyMatter::Actions& actions, Do what)
{
    const auto it = std::find_if(actions.begin(), actions.end(), [what](const auto& a) { return a.what == what; });
    return it == actions.end() ? nullptr : &*it;
}

MoneyMatter job(const std::string& order = "PO1")
{
    return MoneyMatter(MoneyMatter::Kind::Job, "e1", MoneyJournal::kVrkMonitor, "10086", order);
}

// Charged from the balance; the send took nothing: charged and not printed.
MoneyMatter chargedNotPrinted()
{
    MoneyMatter m = job();
    m.submit(1, 300);
    m.journalWritten();
    m.payingAnswer(Outcome::Done);
    m.journalWritten();
    m.sendEnded(MoneyMatter::SendEnd::NoneTaken);
    m.journalWritten();
    return m;
}

// Charged from the balance, the answer lost: a charge in doubt.
void chargeInDoubt(MoneyMatter& m)
{
    m.submit(1, 300);
    m.journalWritten();
    m.payingAnswer(Outcome::Unknown);
}

// A code of 3.00 shown for the job; its trade.
std::string showCode(MoneyMatter& m, const std::string& trade = "T1")
{
    m.submit(2, 300);
    m.journalWritten();  // the code request is written before it leaves
    m.codeShown(trade, 300, 2, 1'800'000'000);
    m.journalWritten();
    return trade;
}

TEST(MoneyMatterJob, TheOrderNumberFollowsTheWindowUntilMoneyMayHaveMoved)
{
    MoneyMatter m = job("PO1");
    m.orderChanged("PO2|501|11", 300, "PO2");
    EXPECT_EQ(m.order(), "PO2");
    // A number no service gives is not taken.
    m.orderChanged("x|501|11", 300, "PO\u202e3");
    EXPECT_EQ(m.order(), "PO2");
    // The paying request names the order the window now shows.
    MoneyMatter::Actions a = m.submit(1, 300);
    a = m.journalWritten();
    ASSERT_TRUE(find(a, Do::SendPaying));
    EXPECT_EQ(find(a, Do::SendPaying)->order, "PO2");
    // Once it is on its way the order stays.
    m.orderChanged("PO4|501|12", 500, "PO4");
    EXPECT_EQ(m.order(), "PO2");
    m.payingAnswer(Outcome::Unknown);
    m.orderChanged("PO4|501|12", 500, "PO4");
    EXPECT_EQ(m.order(), "PO2") << "a charge in doubt keeps its order for the retry";
}

TEST(MoneyMatterJob, TheUserIsNeededInAWindowOnlyForWhatTheyCanDo)
{
    struct Case {
        const char* name;
        std::function<void(MoneyMatter&)> make;
        bool needed;
    };
    const Case cases[] = {
        {"nothing asked", [](MoneyMatter&) {}, false},
        {"a code shown and not paid", [](MoneyMatter& m) { showCode(m); }, false},
        {"a code paid after its window closed",
         [](MoneyMatter& m) {
             const std::string trade = showCode(m);
             m.payWindowClosed();
             m.pollAnswer(trade, Outcome::Refused);
             m.pollAnswer(trade, Outcome::Done);
         },
         true},
        {"a charge in doubt", chargeInDoubt, true},
        {"charged and not printed", [](MoneyMatter& m) { m = chargedNotPrinted(); }, true},
        {"printed",
         [](MoneyMatter& m) {
             m = chargedNotPrinted();
             m.choose(MoneyMatter::Choice::Retry);
             m.journalWritten();
             m.sendEnded(MoneyMatter::SendEnd::Whole);
         },
         false},
        {"a charge in doubt set aside",
         [](MoneyMatter& m) {
             chargeInDoubt(m);
             m.choose(MoneyMatter::Choice::CheckLater);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoneyMatter m = job();
        c.make(m);
        EXPECT_EQ(m.needsWindow(), c.needed) << m.describe();
        // Read back at a start it needs the same.
        if (auto back = MoneyMatter::fromEntry(m.toEntry())) {
            back->resumed(1'800'000'100);
            if (c.needed && back->charge() == MoneyMatter::Charge::None) {
                EXPECT_FALSE(back->needsWindow()) << "a paid trade read back is asked first";
                back->pollAnswer(back->trades()[0].number, Outcome::Done);
            }
            EXPECT_EQ(back->needsWindow(), c.needed) << back->describe();
        }
    }
}

// Charged, and its files gone: told with its order as one to claim, then it leaves; read back in
// between, it is told again. A code open then is still watched and told once it is paid.
TEST(MoneyMatterJob, AJobWhoseFilesAreGoneIsToldAndItsOpenCodeStaysWatched)
{
    MoneyMatter m = chargedNotPrinted();
    MoneyMatter::Actions a = m.jobLost();
    ASSERT_TRUE(find(a, Do::Tell));
    const MoneyMatter::Action lost = *find(a, Do::Tell);
    for (const char* word : {"无法再打印", "PO1", "已扣费", "退款"})
        EXPECT_NE(lost.words.find(word), std::string::npos) << lost.words;
    EXPECT_FALSE(m.needsWindow());
    EXPECT_TRUE(m.jobIsLost());
    EXPECT_TRUE(find(a, Do::WriteEntry)) << "the entry says it before the box shows";
    std::optional<MoneyMatter> back = MoneyMatter::fromEntry(find(a, Do::WriteEntry)->entry);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->jobIsLost());
    a = back->resumed(1'800'000'100);
    ASSERT_TRUE(find(a, Do::Tell)) << "a kill before the box closed tells it again";
    EXPECT_EQ(find(a, Do::Tell)->words, lost.words);
    m.journalWritten();
    a = m.told(lost.tellId);
    EXPECT_TRUE(find(a, Do::RemoveEntry));
    EXPECT_TRUE(m.settled());

    // Nothing charged, a code open: no charge to tell; the code is watched and, paid, is told as
    // a payment to claim.
    MoneyMatter open = job();
    const std::string trade = showCode(open);
    open.payWindowClosed();
    open.pollAnswer(trade, Outcome::Refused);
    a = open.jobLost();
    EXPECT_FALSE(find(a, Do::Tell));
    EXPECT_EQ(open.watched(), std::vector<std::string>{trade});
    a = open.pollAnswer(trade, Outcome::Done);
    const MoneyMatter::Action* claim = find(a, Do::Tell);
    ASSERT_TRUE(claim);
    EXPECT_NE(claim->words.find(trade), std::string::npos) << claim->words;
    EXPECT_NE(claim->words.find("退款"), std::string::npos) << claim->words;
    EXPECT_FALSE(find(a, Do::SendPaying));
    EXPECT_FALSE(open.needsWindow());
}

}  // namespace
