// The money matter's known bad paths one by one, and its journal entry read back, also as the
// older writers left it. Its world (every state to a depth, long random runs) is in
// MoneyMatterWorld_test.cpp.
#include <gtest/gtest.h>

#include <functional>

#include "MoneyMatterWorld.h"
#include "ServiceNumber.h"
#include "TestHome.h"

using namespace mattertest;
using Kind = MoneyMatter::Kind;

namespace {

// ---- the known bad paths, one by one ----

// A window that carries out what the matter asks: journal writes succeed at once (or are refused
// when told), the user closes every box at once (or leaves them open when told), and every action
// of a run is kept to look at.
struct Window {
    // The matter under test; every call on it returns Actions, which go through run() so the
    // window can answer them the way a real window would.
    MoneyMatter m;
    // The entry as last written: set whole by each WriteEntry the window lets through, cleared by
    // RemoveEntry. Empty means the matter has no entry left, which tests read as "the entry
    // leaves".
    std::optional<MoneyJournal::Entry> journal;
    // Actions are kept in the order they happened, each followed by the actions its answer set
    // off. This lets a test compare positions, as the job code request test does to prove the
    // write came before the request.
    MoneyMatter::Actions last;  // what the last run did, the journal's answers included
    // When set, each WriteEntry is answered with journalRefused(WriteFailed) and journal keeps its
    // old value. It may be switched on part way through a test, as
    // RefusedWriteKeepsATradeAlreadyOnScreen does.
    bool refuseWrites = false;
    // When set, Tell actions get no told() answer, so their ids stay in tellsOut() until the test
    // closes them itself.
    bool boxesStayOpen = false;

    explicit Window(MoneyMatter matter) : m(std::move(matter)) {}

    // last is cleared first, so did() and told() see only this call and what it set off. The
    // returned reference is to last and changes with the next run.
    const MoneyMatter::Actions& run(MoneyMatter::Actions acts)
    {
        last.clear();
        carryOut(std::move(acts));
        return last;
    }

    // Recursive: the answers the window gives (journalWritten, journalRefused, told) return more
    // actions, and those are carried out in place before the rest of acts. For acts [WriteEntry,
    // AskCode], last becomes WriteEntry, then whatever journalWritten returned, then AskCode.
    void carryOut(MoneyMatter::Actions acts)
    {
        for (MoneyMatter::Action& a : acts) {
            // Pushed before it is answered, so an action always comes before the actions its
            // answer causes.
            last.push_back(a);
            if (a.what == Do::WriteEntry) {
                // A refused write leaves journal untouched, so the previous entry, if any, still
                // shows.
                if (refuseWrites) {
                    carryOut(m.journalRefused(MoneyJournal::Fault::WriteFailed));
                } else {
                    journal = a.entry;
                    carryOut(m.journalWritten());
                }
            }
            // Removal empties journal; a later WriteEntry in the same run sets it again.
            if (a.what == Do::RemoveEntry) journal.reset();
            // Answered with the Tell's own id, so the box counts as closed at once unless
            // boxesStayOpen.
            if (a.what == Do::Tell && !boxesStayOpen) carryOut(m.told(a.tellId));
        }
    }

    // Finds the first action of that kind in last. An empty trade matches any trade, so
    // did(Do::Print) asks whether anything printed. The pointer points into last and holds only
    // until the next run.
    const MoneyMatter::Action* did(Do what, const std::string& trade = {}) const
    {
        for (const MoneyMatter::Action& a : last)
            if (a.what == what && (trade.empty() || a.trade == trade)) return &a;
        return nullptr;
    }

    // Joins the words of every Tell of the last run, one per line. It returns "" when nothing was
    // told, which tests compare against to prove that a later step said nothing more.
    std::string told() const
    {
        std::string all;
        for (const MoneyMatter::Action& a : last)
            if (a.what == Do::Tell) all += a.words + "\n";
        return all;
    }

    // Reads the matter's current offers, not last, so it shows the choices left after the run.
    bool offered(Choice c) const
    {
        const auto o = m.offers();
        return std::find(o.begin(), o.end(), c) != o.end();
    }
};

// The clock every test starts from, in seconds as the matter's calls take them; later moments are
// offsets such as kT0 + 60 for a minute on.
constexpr int64_t kT0 = 1'800'000'000;

Window jobWindow()
{
    // The job matter most tests use. PO9 is the order its AskCode and SendPaying actions carry, as
    // the checks on ->order show.
    return Window(MoneyMatter(Kind::Job, "J1", MoneyJournal::kVrkMonitor, "u1", "PO9"));
}

Window orderWindow()
{
    // An order matter with no order of its own yet; order() gets one only from a paying answer,
    // such as CO-1 below.
    return Window(MoneyMatter(Kind::Order, "Q1", MoneyJournal::kQvrdriver, "u1"));
}

// A code shown for the window: the submit, the code, the journal, the pay window.
void showCode(Window& w, const std::string& trade, int64_t now = kT0)
{
    // Pay way 2 asks for a code (the AskCode that follows carries payType 2), while way 1 charges
    // the balance. 100 is the amount in fen, told as 1.00.
    w.run(w.m.submit(2, 100));
    // Each trade still watched is asked first and answered Refused, so nothing left unknown blocks
    // the new code.
    for (const std::string& open : w.m.watched()) w.run(w.m.pollAnswer(open, Outcome::Refused));
    // An ASSERT in a void helper returns only from the helper; the calling test goes on after a
    // failure here.
    ASSERT_TRUE(w.did(Do::AskCode));
    // The trade's shownAt becomes now, which ReadsBackWhatItWrote reads back as kT0 + 30.
    w.run(w.m.codeShown(trade, 100, 2, now));
    ASSERT_TRUE(w.did(Do::ShowCode, trade)) << w.m.describe();
}

// A trade answered Unknown after the window closed stays watched and is asked each minute; once
// the service calls it paid, the window reopens and only offers its use.
TEST(MoneyMatterFaults, TradeOfAClosedWindowIsWatchedAndNeedsTheUserOncePaid)
{
    Window w = jobWindow();
    showCode(w, "T1");
    w.run(w.m.payWindowClosed());
    EXPECT_TRUE(w.did(Do::AskTrade, "T1")) << "closing the pay window asks once more";
    w.run(w.m.pollAnswer("T1", Outcome::Refused));
    // T1 was just refused, so closing does not ask the user; the Unknown answer that arrives after
    // Close is what keeps it watched.
    w.run(w.m.closeRequested());
    ASSERT_TRUE(w.did(Do::Close));
    w.run(w.m.pollAnswer("T1", Outcome::Unknown));
    ASSERT_TRUE(w.journal) << "an open trade keeps its entry";
    EXPECT_EQ(w.m.watched(), std::vector<std::string>{"T1"});
    // Every minute while the program runs.
    for (int minute = 1; minute <= 3; ++minute) {
        w.run(w.m.tick(kT0 + 60 * minute));
        ASSERT_TRUE(w.did(Do::AskTrade, "T1")) << "minute " << minute;
        w.run(w.m.pollAnswer("T1", Outcome::Refused));
    }
    // The fourth minute's answer is Done and names T1 itself, so it counts as paid.
    w.run(w.m.tick(kT0 + 240));
    w.run(w.m.pollAnswer("T1", Outcome::Done, "T1"));
    EXPECT_TRUE(w.did(Do::Reopen, "T1"));
    EXPECT_NE(w.told().find("T1"), std::string::npos);
    EXPECT_TRUE(w.offered(Choice::UsePayment));
    EXPECT_FALSE(w.did(Do::SendPaying)) << "the user chooses; nothing is charged on its own";
}

// The service's answer to the balance charge names no payment, and a paid trade of the order pays
// a confirm: a trade found paid after it may be what paid, and is told so with both numbers.
TEST(MoneyMatterFaults, TradePaidBesideABalanceChargeIsToldAndNeverPrintsAgain)
{
    Window w = jobWindow();
    showCode(w, "T4");
    w.run(w.m.payWindowClosed());
    w.run(w.m.pollAnswer("T4", Outcome::Refused));  // the service has not seen it yet
    // A balance charge (way 1) of 1.00 while T4 may still be paid: T4 is asked first, and only
    // after it is refused does the charge go out.
    w.run(w.m.submit(1, 100));
    ASSERT_TRUE(w.did(Do::AskTrade, "T4")) << "an open trade is asked before the money moves another way";
    w.run(w.m.pollAnswer("T4", Outcome::Refused));
    ASSERT_TRUE(w.did(Do::SendPaying));
    EXPECT_EQ(w.did(Do::SendPaying)->order, "PO9");
    w.run(w.m.payingAnswer(Outcome::Done));
    ASSERT_TRUE(w.did(Do::Print));
    // The whole job was sent, so the charge is Printed; T4 alone keeps the entry alive.
    w.run(w.m.sendEnded(MoneyMatter::SendEnd::Whole));
    ASSERT_EQ(w.m.charge(), Charge::Printed);
    ASSERT_TRUE(w.journal) << "T4 is still watched";
    // The next minute's poll finds T4 paid after the job already printed: nothing prints or is
    // charged again, and the user is told.
    w.run(w.m.tick(kT0 + 60));
    w.run(w.m.pollAnswer("T4", Outcome::Done, "T4"));
    EXPECT_FALSE(w.did(Do::Print));
    EXPECT_FALSE(w.did(Do::SendPaying));
    EXPECT_FALSE(w.did(Do::Reopen));
    EXPECT_NE(w.told().find("T4"), std::string::npos);
    // The told words must carry the amount (100 fen as 1.00) and the job's order PO9, the two
    // numbers the comment above speaks of.
    EXPECT_NE(w.told().find("1.00"), std::string::npos) << w.told();
    EXPECT_NE(w.told().find("PO9"), std::string::npos) << w.told();
    EXPECT_EQ(w.told().find("但没有用于"), std::string::npos) << w.told();
    EXPECT_EQ(w.m.trade("T4")->use, Use::MaybeUsed);
    // Boxes close at once in this window, so once T4 is told nothing is left to keep the entry.
    EXPECT_FALSE(w.journal) << "all told: the entry leaves";
}

// An entry in Sending with a charge made is a job that may be part printed: closing must not claim
// it did not print, and only PrintAgain prints it, after the charge is confirmed.
TEST(MoneyMatterFaults, ReopenedSendingJobNeverSaysItDidNotPrint)
{
    MoneyJournal::Entry e;
    e.id = "J2";
    e.program = MoneyJournal::kVrkMonitor;
    e.user = "u1";
    e.state = MoneyJournal::State::Sending;
    e.order = "PO12";
    e.amountFen = 300;
    // Read back as charged, so the matter does not ask for another charge but confirms the
    // existing one.
    e.resume["charged"] = true;
    auto m = MoneyMatter::fromEntry(e);
    ASSERT_TRUE(m);
    Window w(*m);
    w.run(w.m.resumed(kT0));
    EXPECT_TRUE(w.m.mayHavePrinted());
    EXPECT_FALSE(w.offered(Choice::Retry)) << "printing again needs a Yes";
    w.run(w.m.closeRequested());
    // Closing a job that may have printed asks the user rather than closing at once.
    ASSERT_TRUE(w.m.asking());
    // Both the question and the label of its way out are checked, since the user reads both.
    for (const std::string& words : {w.m.words(), w.m.label(Choice::CloseAnyway)}) {
        EXPECT_EQ(words.find("尚未打印"), std::string::npos) << words;
        EXPECT_EQ(words.find("不会打印"), std::string::npos) << words;
        EXPECT_EQ(words.find("退款"), std::string::npos) << words;
    }
    EXPECT_NE(w.m.words().find("PO12"), std::string::npos);
    // Closing anyway prints nothing, promises no refund and drops the entry.
    w.run(w.m.choose(Choice::CloseAnyway));
    EXPECT_FALSE(w.did(Do::Print));
    EXPECT_EQ(w.told().find("退款"), std::string::npos) << w.told();
    EXPECT_FALSE(w.journal);

    // The Yes prints once more, and only then.
    Window again(*MoneyMatter::fromEntry(e));
    again.run(again.m.resumed(kT0));
    again.run(again.m.choose(Choice::PrintAgain));
    EXPECT_FALSE(again.did(Do::Print)) << "the charge read back is confirmed first";
    ASSERT_TRUE(again.did(Do::SendPaying));
    again.run(again.m.payingAnswer(Outcome::Done));
    EXPECT_TRUE(again.did(Do::Print));
    // Exactly one print is allowed after the confirm.
    EXPECT_EQ(again.m.printsAllowed(), 1);
}

// A Done answer counts as paid only when it names the trade that was asked about; any other number
// leaves the trade unheard and moves no money, for both kinds.
TEST(MoneyMatterFaults, PaidAnswerNamingAnotherTradeIsNoAnswer)
{
    for (Kind kind : {Kind::Job, Kind::Order}) {
        Window w = kind == Kind::Job ? jobWindow() : orderWindow();
        showCode(w, "T1");
        w.run(w.m.pollAnswer("T1", Outcome::Done, "T999999"));
        EXPECT_EQ(w.m.trade("T1")->heard, Heard::NoAnswer);
        EXPECT_FALSE(w.did(Do::SendPaying));
        EXPECT_FALSE(w.offered(Choice::UsePayment));
        // An answer about a trade this matter never opened changes nothing either.
        w.run(w.m.pollAnswer("T999999", Outcome::Done, "T999999"));
        EXPECT_FALSE(w.did(Do::SendPaying));
        EXPECT_EQ(w.m.trades().size(), 1u);
    }
}

// After the order exists, a paid trade found later is to be claimed by the user, told once, and
// never turned into a second order.
TEST(MoneyMatterFaults, SecondPaidCodeAfterTheOrderIsAClaimNeverAnOrder)
{
    Window w = orderWindow();
    showCode(w, "T1");
    w.run(w.m.payWindowClosed());  // Esc before its first poll
    showCode(w, "T2");             // asks T1 first ("waiting"), then a new code
    // T2 is paid, so the order goes out with T2 as its trade.
    w.run(w.m.pollAnswer("T2", Outcome::Done, "T2"));
    const MoneyMatter::Action* send = w.did(Do::SendPaying);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->trade, "T2");
    // The paying answer gives the order its number, CO-1; T1 is still watched from the closed pay
    // window.
    w.run(w.m.payingAnswer(Outcome::Done, "CO-1"));
    EXPECT_EQ(w.m.order(), "CO-1");
    EXPECT_EQ(w.m.watched(), std::vector<std::string>{"T1"});
    w.run(w.m.tick(kT0 + 120));
    w.run(w.m.pollAnswer("T1", Outcome::Done, "T1"));
    EXPECT_FALSE(w.did(Do::SendPaying));
    EXPECT_FALSE(w.did(Do::Reopen));
    EXPECT_FALSE(w.offered(Choice::UsePayment));
    EXPECT_NE(w.told().find("T1"), std::string::npos);
    // Told once: later looks say nothing more.
    w.run(w.m.tick(kT0 + 180));
    EXPECT_EQ(w.told(), "");
    EXPECT_FALSE(w.journal);
}

// A balance order whose answer was lost may exist, so it cannot be resent; the user either sets it
// aside for the next start or says it exists.
TEST(MoneyMatterFaults, OrderInDoubtCanBeSetAsideOrSettledByTheUser)
{
    for (Choice way : {Choice::CheckLater, Choice::OrderExists}) {
        Window w = orderWindow();
        // 2500 fen is the amount every told and logged line must show as 25.00.
        w.run(w.m.submit(1, 2500));
        ASSERT_TRUE(w.did(Do::SendPaying));
        w.run(w.m.payingAnswer(Outcome::Unknown));
        ASSERT_EQ(w.m.charge(), Charge::NoAnswer);
        EXPECT_FALSE(w.offered(Choice::Retry)) << "a balance order resent could make a second one";
        ASSERT_TRUE(w.offered(way));
        EXPECT_NE(w.m.words().find("25.00"), std::string::npos) << w.m.words();
        w.run(w.m.choose(way));
        EXPECT_FALSE(w.did(Do::SendPaying));
        EXPECT_NE(w.told().find("25.00"), std::string::npos) << w.told();
        const MoneyMatter::Action* line = w.did(Do::Log);
        ASSERT_TRUE(line);
        EXPECT_NE(line->words.find("25.00"), std::string::npos) << line->words;
        // CheckLater closes the window but keeps the entry as a Notice, which the next start tells
        // once and then removes; OrderExists removes it at once.
        if (way == Choice::CheckLater) {
            EXPECT_TRUE(w.did(Do::Close));
            ASSERT_TRUE(w.journal) << "parked: told again at the next start";
            EXPECT_EQ(w.journal->state, MoneyJournal::State::Notice);
            Window next(*MoneyMatter::fromEntry(*w.journal));
            next.run(next.m.resumed(kT0 + 3600));
            EXPECT_NE(next.told().find("25.00"), std::string::npos);
            EXPECT_TRUE(next.did(Do::RemoveEntry)) << "told once, then it leaves";
            EXPECT_FALSE(next.journal);
        } else {
            EXPECT_FALSE(w.journal);
        }
    }
}

// Entries as each program writes them today, with a trade marked paid by the journal alone.
std::vector<MoneyJournal::Entry> paidReadBack()
{
    MoneyJournal::Entry job;
    job.id = "A";
    job.program = MoneyJournal::kVrkMonitor;
    job.state = MoneyJournal::State::PaidNotConfirmed;
    job.order = "PO3";
    job.trade = "T7";
    job.amountFen = 400;
    job.resume["charged"] = false;
    job.resume["pay"]["trade"] = "T7";
    // A copy of job, so it keeps id A, trade T7 and 400 fen; only the program, state, order and
    // resume change.
    MoneyJournal::Entry mail = job;
    mail.program = MoneyJournal::kCloudprint;
    mail.state = MoneyJournal::State::PaidNoOrder;
    mail.order.clear();
    mail.resume = Json::Value(Json::objectValue);
    mail.resume["pay_type"] = 2;
    // A copy of mail with paid set in resume; its state and empty order stay as mail had them.
    MoneyJournal::Entry qvr = mail;
    qvr.program = MoneyJournal::kQvrdriver;
    qvr.resume["paid"] = true;
    return {job, mail, qvr};
}

TEST(MoneyMatterFaults, PaidReadBackIsAskedBeforeItIsUsed)
{
    for (const MoneyJournal::Entry& e : paidReadBack()) {
        // Names the program in any failure inside the loop.
        SCOPED_TRACE(e.program);
        auto m = MoneyMatter::fromEntry(e);
        ASSERT_TRUE(m);
        Window w(*m);
        w.run(w.m.resumed(kT0));
        EXPECT_TRUE(w.did(Do::AskTrade, "T7"));
        EXPECT_FALSE(w.offered(Choice::UsePayment));
        // A refusal from the service outweighs the journal's word: still nothing to use.
        w.run(w.m.pollAnswer("T7", Outcome::Refused));  // the service never saw it paid
        EXPECT_FALSE(w.offered(Choice::UsePayment));
        EXPECT_FALSE(w.did(Do::SendPaying));
        // Only the service's own Done, naming T7, makes the payment usable, and then the user
        // still has to choose.
        w.run(w.m.pollAnswer("T7", Outcome::Done, "T7"));
        EXPECT_TRUE(w.offered(Choice::UsePayment)) << "now the service said so";
        EXPECT_FALSE(w.did(Do::SendPaying)) << "and the user chooses";
    }
}

// A trade number the service sends back is checked before any code shows or any entry is written;
// a bad one leaves Pay offered again.
TEST(MoneyMatterFaults, TradeNumbersAreCheckedBeforeAnythingShows)
{
    // A right-to-left override, a line break, markup, 70 digits and an empty number, each of which
    // the test expects to be refused.
    const std::string odd[] = {"T\u202e12", "T12\r\n3", "<b>x</b> T", std::string(70, '7'), ""};
    for (const std::string& number : odd) {
        Window w = orderWindow();
        w.run(w.m.submit(2, 100));
        w.run(w.m.codeShown(number, 100, 2, kT0));
        EXPECT_FALSE(w.did(Do::ShowCode)) << number;
        EXPECT_FALSE(w.did(Do::WriteEntry)) << number;
        EXPECT_NE(w.m.words().find("交易号无效"), std::string::npos) << "the words name the service's answer";
        EXPECT_TRUE(w.offered(Choice::Pay));
    }
}

// When the journal refuses a write, neither the code nor the charge goes ahead, and the matter
// says why using the journal's own fault words.
TEST(MoneyMatterFaults, RefusedJournalMovesNoMoney)
{
    Window code = orderWindow();
    code.refuseWrites = true;
    code.run(code.m.submit(2, 100));
    code.run(code.m.codeShown("T1", 100, 2, kT0));
    EXPECT_FALSE(code.did(Do::ShowCode));
    // No trade is kept for a code that never reached the screen.
    EXPECT_TRUE(code.m.trades().empty()) << "a code never shown cannot be paid";
    EXPECT_NE(code.m.words().find(MoneyJournal::faultWords(MoneyJournal::Fault::WriteFailed)), std::string::npos);

    Window charge = jobWindow();
    charge.refuseWrites = true;
    charge.run(charge.m.submit(1, 100));
    EXPECT_FALSE(charge.did(Do::SendPaying));
    // The charge never left, so it is still None and Pay is offered again.
    EXPECT_EQ(charge.m.charge(), Charge::None);
    EXPECT_TRUE(charge.offered(Choice::Pay));
}

// A code read back after its time is still asked once, since it may have been paid in time; only a
// refusal then tells it expired, and only once.
TEST(MoneyMatterFaults, CodePastItsValidityAtTheStartIsAskedThenToldOnce)
{
    Window w = jobWindow();
    showCode(w, "T1");
    ASSERT_TRUE(w.journal);
    auto m = MoneyMatter::fromEntry(*w.journal);
    ASSERT_TRUE(m);
    Window next(*m);
    // Validity plus the poll answer time is the earliest moment the code is past; the start comes
    // five seconds after that.
    const int64_t past = kT0 + MoneyMatter::kCodeValiditySeconds + MoneyMatter::kPollAnswerSeconds;
    next.run(next.m.resumed(past + 5));
    ASSERT_TRUE(next.did(Do::AskTrade, "T1")) << "it may have been paid in time";
    next.run(next.m.pollAnswer("T1", Outcome::Refused));
    EXPECT_NE(next.told().find("T1"), std::string::npos);
    EXPECT_EQ(next.m.trade("T1")->use, Use::Expired);
    // A minute later the trade is settled: no more asking and no more telling.
    next.run(next.m.tick(past + 65));
    EXPECT_EQ(next.told(), "");
    EXPECT_FALSE(next.did(Do::AskTrade));
}

// A start with a trade still open names the trade and warns against paying it twice, in the
// matter's words rather than in a Tell.
TEST(MoneyMatterFaults, StartWithATradeStillWaitingSaysItIsWatched)
{
    Window w = orderWindow();
    showCode(w, "T1");
    Window next(*MoneyMatter::fromEntry(*w.journal));
    next.run(next.m.resumed(kT0 + 60));
    next.run(next.m.pollAnswer("T1", Outcome::Refused));
    EXPECT_NE(next.m.words().find("T1"), std::string::npos);
    EXPECT_NE(next.m.words().find("请勿重复支付"), std::string::npos) << next.m.words();
}

// ---- the journal entry ----

TEST(MoneyMatterEntry, ReadsBackWhatItWrote)
{
    Window w = jobWindow();
    Json::Value payload;
    payload["job"]["copies"] = 3;
    // The window's payload has its own pay.trade; the matter writes the real trade into e.trade
    // and leaves the payload members as given.
    payload["pay"]["trade"] = "T2";
    w.m.setPayload(payload);
    showCode(w, "T1");
    w.run(w.m.payWindowClosed());
    w.run(w.m.pollAnswer("T1", Outcome::Refused));
    showCode(w, "T2", kT0 + 30);
    w.run(w.m.pollAnswer("T2", Outcome::Done, "T2"));
    ASSERT_TRUE(w.journal);
    const MoneyJournal::Entry e = *w.journal;
    EXPECT_EQ(e.state, MoneyJournal::State::PaidNotConfirmed) << "as the job window's readers know it";
    EXPECT_EQ(e.trade, "T2");
    EXPECT_EQ(e.order, "PO9");
    EXPECT_EQ(e.resume["job"]["copies"].asInt(), 3) << "the window's own members stay as they were";
    // Paid by code but not charged yet: resume records charged as false.
    EXPECT_FALSE(e.resume["charged"].asBool());
    auto back = MoneyMatter::fromEntry(e);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind(), Kind::Job);
    EXPECT_EQ(back->order(), "PO9");
    EXPECT_EQ(back->chargeTrade(), "T2");
    EXPECT_EQ(back->charge(), Charge::InFlight);
    ASSERT_EQ(back->trades().size(), 2u);
    EXPECT_EQ(back->trades()[1].amountFen, 100);
    EXPECT_EQ(back->trades()[1].shownAt, kT0 + 30);
    // Every trade that came from an entry is marked readBack, which other tests show makes the
    // matter ask the service before it uses it.
    for (const MoneyMatter::Trade& t : back->trades()) EXPECT_TRUE(t.readBack) << t.number;
    EXPECT_EQ(back->payload()["job"]["copies"].asInt(), 3);
    // The matter's own state lives in resume under "matter" and is taken out of the payload it
    // hands back.
    EXPECT_FALSE(back->payload().isMember("matter"));
}

// The largest matter that can exist (the most trades, each with the longest number, plus a
// 4000-byte payload) goes through a real journal file and back whole.
TEST(MoneyMatterEntry, TheFullestMatterFitsTheJournal)
{
    TestHome home;
    MoneyJournal journal((home / "money-journal.json").string());
    Window w = orderWindow();
    Json::Value payload;
    payload["body"] = std::string(4000, 'b');
    w.m.setPayload(payload);
    // Each number is "i-" padded with nines to kMaxLength, so that for i = 3 it is "3-" followed
    // by kMaxLength - 2 nines; each code is shown a second apart, closed and refused.
    for (size_t i = 0; i < MoneyMatter::kMaxTrades; ++i) {
        std::string number = std::to_string(i) + "-";
        number += std::string(servicenumber::kMaxLength - number.size(), '9');
        showCode(w, number, kT0 + static_cast<int64_t>(i));
        w.run(w.m.payWindowClosed());
        w.run(w.m.pollAnswer(number, Outcome::Refused));
    }
    // With every trade slot taken, a new submit asks for no further code.
    w.run(w.m.submit(2, 100));
    EXPECT_FALSE(w.did(Do::AskCode)) << "no more codes than the matter keeps";
    ASSERT_TRUE(w.journal);
    ASSERT_TRUE(journal.put(*w.journal)) << MoneyJournal::faultName(journal.put(*w.journal).fault);
    // Read back from the file by id, then resumed: every trade and the whole payload survive.
    const auto stored = journal.get(w.journal->id);
    ASSERT_TRUE(stored);
    const auto back = MoneyMatter::fromEntry(*stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->trades().size(), MoneyMatter::kMaxTrades);
    EXPECT_EQ(back->payload()["body"].asString().size(), 4000u);
}

// One entry as a program writes it, with the charge and the trade numbers, in order, that
// fromEntry must make of it.
struct Older {
    const char* name;
    MoneyJournal::Entry entry;
    Charge charge;
    std::vector<std::string> trades;
};

// Builds an entry with id O1, user u1, 600 fen and time kT0; only the job program gets an order,
// PO5.
MoneyJournal::Entry olderEntry(const char* program, MoneyJournal::State state, const char* trade, Json::Value resume)
{
    MoneyJournal::Entry e;
    e.id = "O1";
    e.program = program;
    e.user = "u1";
    e.state = state;
    e.trade = trade;
    // The comparison goes through std::string, so it compares the text and not the pointer.
    e.order = program == std::string(MoneyJournal::kVrkMonitor) ? "PO5" : "";
    e.amountFen = 600;
    e.when = kT0;
    e.resume = std::move(resume);
    return e;
}

// Builds a JSON object from name and value pairs; a name given twice keeps its last value.
Json::Value obj(std::initializer_list<std::pair<const char*, Json::Value>> members)
{
    Json::Value o(Json::objectValue);
    for (const auto& [k, v] : members) o[k] = v;
    return o;
}

// Entries in each shape the programs write today are read back with the right charge and trades,
// and a start asks every trade and moves no money.
TEST(MoneyMatterEntry, ReadsEntriesAsTodaysWindowsWriteThem)
{
    using S = MoneyJournal::State;
    const char* job = MoneyJournal::kVrkMonitor;
    // A "newer" member adds a second trade after the one in pay.trade, so the first case expects
    // T1 then T2.
    const Older cases[] = {
        {"job code shown, with a newer one",
         olderEntry(job, S::QrShown, "T1", obj({{"pay", obj({{"trade", "T1"}})}, {"newer", "T2"}})),
         Charge::None,
         {"T1", "T2"}},
        {"job charged, not printed",
         olderEntry(job, S::PaidNotConfirmed, "", obj({{"charged", true}})),
         Charge::Made,
         {}},
        {"job sending", olderEntry(job, S::Sending, "", obj({{"charged", true}})), Charge::Sending, {}},
        {"job balance in flight", olderEntry(job, S::InFlight, "", obj({})), Charge::InFlight, {}},
        {"cloudprint code shown",
         olderEntry(MoneyJournal::kCloudprint, S::QrShown, "T3", obj({{"pay_type", 2}})),
         Charge::None,
         {"T3"}},
        {"qvrdriver paid order in flight",
         olderEntry(MoneyJournal::kQvrdriver, S::InFlight, "T4", obj({{"paid", true}})),
         Charge::InFlight,
         {"T4"}},
        {"qvrdriver balance unknown",
         olderEntry(MoneyJournal::kQvrdriver, S::Unknown, "", obj({{"paid", false}})),
         Charge::NoAnswer,
         {}},
        {"qvrdriver pay code being opened",
         olderEntry(MoneyJournal::kQvrdriver, S::InFlight, "", obj({{"paid", false}, {"pay_type", 2}})),
         Charge::None,
         {}},
    };
    for (const Older& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        auto m = MoneyMatter::fromEntry(c.entry, &why);
        ASSERT_TRUE(m) << why;
        // A request that was in flight when the program ended may or may not have reached the
        // service, so InFlight reads back as NoAnswer.
        EXPECT_EQ(m->charge(), c.charge == Charge::InFlight ? Charge::NoAnswer : c.charge)
            << "a request on its way at the end is in doubt";
        std::vector<std::string> numbers;
        for (const MoneyMatter::Trade& t : m->trades()) numbers.push_back(t.number);
        EXPECT_EQ(numbers, c.trades);
        Window w(*m);
        w.run(w.m.resumed(kT0 + 60));
        // Each trade read back is asked at the start, in any order.
        for (const std::string& t : c.trades) EXPECT_TRUE(w.did(Do::AskTrade, t)) << t;
        EXPECT_FALSE(w.did(Do::SendPaying));
        EXPECT_FALSE(w.did(Do::Print)) << "nothing moves at a start without the user";
    }
}

// fromEntry refuses each of these and gives a reason; the good entry shows that the shape itself
// is accepted.
TEST(MoneyMatterEntry, RefusesWhatItCannotResume)
{
    using S = MoneyJournal::State;
    MoneyJournal::Entry good = olderEntry(MoneyJournal::kQvrdriver, S::QrShown, "T1", obj({}));
    // Two copies of the same trade record, so the list names T1 twice.
    Json::Value twice(Json::arrayValue);
    twice.append(obj({{"trade", "T1"}, {"heard", "shown"}, {"use", "open"}}));
    twice.append(twice[0]);
    Json::Value many(Json::arrayValue);
    // Seventeen trades, which the test expects to be more than the matter keeps.
    for (int i = 0; i < 17; ++i)
        many.append(obj({{"trade", "T" + std::to_string(i)}, {"heard", "shown"}, {"use", "open"}}));
    const std::pair<const char*, MoneyJournal::Entry> cases[] = {
        {"a notice", olderEntry(MoneyJournal::kQvrdriver, S::Notice, "T1", obj({}))},
        {"another program", olderEntry("other", S::QrShown, "T1", obj({}))},
        {"a trade with a line break", olderEntry(MoneyJournal::kQvrdriver, S::QrShown, "T1\n2", obj({}))},
        {"nothing to resume", olderEntry(MoneyJournal::kQvrdriver, S::QrShown, "", obj({}))},
        {"an odd charge",
         olderEntry(MoneyJournal::kQvrdriver, S::QrShown, "T1", obj({{"matter", obj({{"charge", "free"}})}}))},
        {"a trade twice", olderEntry(MoneyJournal::kQvrdriver, S::QrShown, "T1",
                                     obj({{"matter", obj({{"charge", "none"}, {"trades", twice}})}}))},
        {"too many trades", olderEntry(MoneyJournal::kQvrdriver, S::QrShown, "T1",
                                       obj({{"matter", obj({{"charge", "none"}, {"trades", many}})}}))},
        {"a negative amount", olderEntry(MoneyJournal::kQvrdriver, S::QrShown, "T1",
                                         obj({{"matter", obj({{"charge", "none"}, {"amount", -7}})}}))},
        {"a job's matter under an order's program",
         olderEntry(MoneyJournal::kQvrdriver, S::QrShown, "T1",
                    obj({{"matter", obj({{"charge", "none"}, {"kind", "job"}})}}))},
    };
    ASSERT_TRUE(MoneyMatter::fromEntry(good));
    for (const auto& [name, e] : cases) {
        std::string why;
        // Each refusal also fills why, which ReadsEntriesAsTodaysWindowsWriteThem prints when an
        // entry fails.
        EXPECT_FALSE(MoneyMatter::fromEntry(e, &why)) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
}

// "重试" on a job charged and not printed (reopened so, or its send took nothing) prints it, once.
TEST(MoneyMatterFaults, RetryPrintsAChargedJobThatDidNotPrint)
{
    // A vrk job charged but not printed, with order PO5 from olderEntry.
    auto m = MoneyMatter::fromEntry(
        olderEntry(MoneyJournal::kVrkMonitor, MoneyJournal::State::PaidNotConfirmed, "", obj({{"charged", true}})));
    ASSERT_TRUE(m);
    Window w(*m);
    w.run(w.m.resumed(kT0));
    ASSERT_TRUE(w.offered(Choice::Retry)) << w.m.describe();
    w.run(w.m.choose(Choice::Retry));
    ASSERT_TRUE(w.did(Do::SendPaying)) << "the journal's word is confirmed with the service first";
    EXPECT_FALSE(w.did(Do::Print));
    EXPECT_EQ(w.did(Do::SendPaying)->order, "PO5");
    w.run(w.m.payingAnswer(Outcome::Done));
    // First NoneTaken: the print set off by the confirm sent nothing, so Retry must be offered and
    // must print again. Then Whole: that second print went through, and the charge is Printed.
    for (const MoneyMatter::SendEnd end : {MoneyMatter::SendEnd::NoneTaken, MoneyMatter::SendEnd::Whole}) {
        if (end == MoneyMatter::SendEnd::Whole) {
            ASSERT_TRUE(w.offered(Choice::Retry)) << w.m.describe();
            w.run(w.m.choose(Choice::Retry));
        }
        ASSERT_TRUE(w.did(Do::Print)) << w.m.describe();
        // The journal says Sending from the Print action on, so a kill during the send reads back
        // as possibly printed.
        EXPECT_EQ(w.journal->state, MoneyJournal::State::Sending) << "said before the first byte";
        w.run(w.m.sendEnded(end));
    }
    EXPECT_EQ(w.m.charge(), Charge::Printed);
    EXPECT_FALSE(w.offered(Choice::Retry));
    EXPECT_FALSE(w.journal) << "printed: the entry leaves";
}

}  // namespace

namespace {

// The user closes the pay window; its last poll answers.
void leaveCode(Window& w, const std::string& trade, Outcome answer)
{
    // Closing the pay window asks about the trade once more; the given answer is what that last
    // poll returns.
    w.run(w.m.payWindowClosed());
    w.run(w.m.pollAnswer(trade, answer));
}

// ---- a code request of a job is a paying request ----

TEST(MoneyMatterFaults, JobCodeRequestIsWrittenBeforeItLeavesAndALostAnswerIsInDoubt)
{
    Window w = jobWindow();
    w.run(w.m.submit(2, 100));
    // The entry says in flight before the request that may charge the job leaves.
    size_t write = w.last.size(), code = w.last.size();
    for (size_t i = 0; i < w.last.size(); ++i) {
        if (w.last[i].what == Do::WriteEntry && write == w.last.size()) write = i;
        if (w.last[i].what == Do::AskCode) code = i;
    }
    ASSERT_LT(code, w.last.size());
    // The write must come before the request in the same run.
    ASSERT_LT(write, code);
    EXPECT_EQ(w.last[write].entry.state, MoneyJournal::State::InFlight);
    EXPECT_EQ(w.did(Do::AskCode)->order, "PO9");

    // Its answer was cut: the job may be charged, and "重试" asks again with the same order.
    w.run(w.m.codeLost("cut"));
    EXPECT_EQ(w.m.charge(), Charge::NoAnswer);
    ASSERT_TRUE(w.journal);
    EXPECT_EQ(w.journal->state, MoneyJournal::State::Unknown);
    EXPECT_NE(w.m.words().find("PO9"), std::string::npos);
    ASSERT_TRUE(w.offered(Choice::Retry));
    // Cancel after the question keeps the matter as it was, entry included.
    w.run(w.m.closeRequested());
    EXPECT_TRUE(w.m.asking()) << "closing asks: it may be charged";
    w.run(w.m.choose(Choice::Cancel));

    // A kill meanwhile: the start finds it in doubt too.
    auto back = MoneyMatter::fromEntry(*w.journal);
    ASSERT_TRUE(back);
    Window next(*back);
    next.run(next.m.resumed(kT0 + 60));
    // A matter read back offers nothing until its window opens, as
    // ChargeReadBackIsConfirmedBeforeItPrints shows.
    next.run(next.m.windowOpened());
    EXPECT_EQ(next.m.charge(), Charge::NoAnswer);
    ASSERT_TRUE(next.offered(Choice::Retry));
    next.run(next.m.choose(Choice::Retry));
    const MoneyMatter::Action* again = next.did(Do::AskCode);
    ASSERT_TRUE(again) << "the same request again: a code, or the charge it made";
    EXPECT_EQ(again->payType, 2);
    EXPECT_EQ(again->order, "PO9");
    EXPECT_FALSE(next.did(Do::SendPaying)) << "never the balance in place of the code the user chose";
    // The service's answer to the resent request is that the job is charged, so it prints.
    next.run(next.m.chargedForCode());
    EXPECT_TRUE(next.did(Do::Print));
}

// A job code request out when the program dies reads back in doubt, and a code coming back on
// retry settles it as not charged.
TEST(MoneyMatterFaults, KillWhileAJobCodeRequestIsOutLeavesItInDoubt)
{
    Window w = jobWindow();
    // Pay way 3 also asks for a code, and the retry keeps that way.
    w.run(w.m.submit(3, 100));
    ASSERT_TRUE(w.did(Do::AskCode));
    ASSERT_TRUE(w.journal) << "nothing may leave with an empty journal";
    // Read back before any answer, as a kill would leave it.
    Window next(*MoneyMatter::fromEntry(*w.journal));
    next.run(next.m.resumed(kT0));
    EXPECT_EQ(next.m.charge(), Charge::NoAnswer);
    EXPECT_FALSE(next.m.settled());
    next.run(next.m.windowOpened());
    next.run(next.m.choose(Choice::Retry));
    ASSERT_TRUE(next.did(Do::AskCode));
    EXPECT_EQ(next.did(Do::AskCode)->payType, 3);
    // A code now: the service says the job was not charged.
    next.run(next.m.codeShown("T5", 100, 3, kT0 + 5));
    EXPECT_EQ(next.m.charge(), Charge::None);
    EXPECT_TRUE(next.did(Do::ShowCode, "T5"));
}

// After a code request answered "charged", the service used a paid trade of the order or the
// balance; the answer names neither. A trade found paid is not told "not used".
TEST(MoneyMatterFaults, TradeFoundPaidAfterAChargeForACodeMayHavePaidIt)
{
    Window w = jobWindow();
    showCode(w, "T1");
    leaveCode(w, "T1", Outcome::Refused);
    w.run(w.m.submit(2, 100));
    w.run(w.m.pollAnswer("T1", Outcome::Refused));
    ASSERT_TRUE(w.did(Do::AskCode));
    // The answer says charged without naming the trade or the balance, so T1 may be what paid.
    w.run(w.m.chargedForCode());  // the user paid T1 meanwhile, and the service charged the job by it
    ASSERT_TRUE(w.did(Do::Print));
    w.run(w.m.sendEnded(MoneyMatter::SendEnd::Whole));
    w.run(w.m.tick(kT0 + 120));
    w.run(w.m.pollAnswer("T1", Outcome::Done, "T1"));
    EXPECT_EQ(w.m.trade("T1")->use, Use::MaybeUsed);
    const std::string told = w.told();
    EXPECT_NE(told.find("T1"), std::string::npos) << told;
    EXPECT_NE(told.find("PO9"), std::string::npos) << told;
    EXPECT_EQ(told.find("但没有用于"), std::string::npos) << told;
    EXPECT_FALSE(w.did(Do::Print));
    EXPECT_FALSE(w.journal);
}

// ---- trades ----

TEST(MoneyMatterFaults, RefusedWriteKeepsATradeAlreadyOnScreen)
{
    Window w = orderWindow();
    showCode(w, "T1");
    w.run(w.m.payWindowClosed());
    w.refuseWrites = true;  // the disk is full from here on
    w.run(w.m.pollAnswer("T1", Outcome::Refused));
    w.run(w.m.submit(2, 100));
    w.run(w.m.pollAnswer("T1", Outcome::Refused));
    ASSERT_TRUE(w.did(Do::AskCode));
    // The same number shown again is merged with the existing trade rather than added twice.
    w.run(w.m.codeShown("T1", 100, 2, kT0 + 30));  // the service gives the same trade again
    ASSERT_TRUE(w.m.trade("T1")) << "it was on screen: it may be paid";
    EXPECT_EQ(w.m.watched(), std::vector<std::string>{"T1"});
    ASSERT_TRUE(w.journal);
    // Writes are refused, so the entry still shows what was last written, which names T1.
    EXPECT_EQ(w.journal->trade, "T1");
}

// When two trades turn out paid, one is offered for use and the other is told to be claimed;
// closing without using the first tells it as well.
TEST(MoneyMatterFaults, TwoPaidTradesAreBothUsedOrTold)
{
    Window w = orderWindow();
    showCode(w, "T1");
    // The Unknown answer blocks a new code until the next submit hears T1 refused.
    leaveCode(w, "T1", Outcome::Unknown);
    w.run(w.m.submit(2, 100));
    w.run(w.m.pollAnswer("T1", Outcome::Refused));
    w.run(w.m.codeShown("T2", 100, 2, kT0 + 10));
    leaveCode(w, "T2", Outcome::Unknown);
    w.run(w.m.tick(kT0 + 60));
    w.run(w.m.pollAnswer("T2", Outcome::Done, "T2"));  // found paid: the user chooses
    ASSERT_TRUE(w.offered(Choice::UsePayment));
    w.run(w.m.pollAnswer("T1", Outcome::Done, "T1"));  // the older code was paid too
    // The second paid trade cannot pay the same order, so it is told at once instead of waiting.
    EXPECT_NE(w.told().find("T1"), std::string::npos) << "the second paid trade is told at once";
    EXPECT_EQ(w.m.trade("T1")->use, Use::ToClaim);
    w.run(w.m.closeRequested());
    ASSERT_TRUE(w.m.asking());
    EXPECT_NE(w.m.words().find("T2"), std::string::npos);
    // Closing anyway leaves T2 unused, so it too becomes a trade to claim, and the entry goes.
    w.run(w.m.choose(Choice::CloseAnyway));
    EXPECT_NE(w.told().find("T2"), std::string::npos);
    EXPECT_EQ(w.m.trade("T2")->use, Use::ToClaim);
    EXPECT_FALSE(w.journal);
}

// A start long after its code: the trade a charge went with was called paid by the service, and
// is asked about, never told as expired, however long the service stays silent.
TEST(MoneyMatterFaults, TradeTheServiceCalledPaidNeverExpires)
{
    // Three hours after the code was shown.
    const int64_t later = kT0 + 3 * 3600;
    Window w = orderWindow();
    showCode(w, "T1");
    // T1 paid sends the order with it; the lost answer leaves the entry naming T1 as called paid.
    w.run(w.m.pollAnswer("T1", Outcome::Done, "T1"));
    ASSERT_TRUE(w.did(Do::SendPaying));
    w.run(w.m.payingAnswer(Outcome::Unknown));
    Window paid(*MoneyMatter::fromEntry(*w.journal));
    paid.run(paid.m.resumed(later));
    EXPECT_FALSE(paid.m.mayExpire("T1"));
    // Six ticks ten minutes apart, each answered Unknown and then Refused: neither answer may end
    // a trade the service once called paid.
    for (int64_t t = later; t < later + 3600; t += 600) {
        paid.run(paid.m.tick(t));
        paid.run(paid.m.pollAnswer("T1", Outcome::Unknown));
        paid.run(paid.m.pollAnswer("T1", Outcome::Refused));
    }
    EXPECT_EQ(paid.m.trade("T1")->use, Use::Open) << paid.m.describe();
    EXPECT_EQ(paid.told().find("过期"), std::string::npos);
}

// A Refused or Unknown answer arriving after Done, as when two polls cross, never takes back paid
// or lets the code expire.
TEST(MoneyMatterFaults, LateAnswerNeverUndoesPaid)
{
    for (Outcome late : {Outcome::Refused, Outcome::Unknown}) {
        SCOPED_TRACE(PayingAnswer::name(late));
        Window w = orderWindow();
        showCode(w, "T1");
        w.run(w.m.payWindowClosed());
        w.run(w.m.tick(kT0 + 60));  // the matter's poll and the pay window's cross
        w.run(w.m.pollAnswer("T1", Outcome::Done, "T1"));
        w.run(w.m.pollAnswer("T1", late));
        EXPECT_EQ(w.m.trade("T1")->heard, Heard::Paid);
        EXPECT_TRUE(w.offered(Choice::UsePayment));
        EXPECT_FALSE(w.m.mayExpire("T1"));
        // Well past the last moment at which an unpaid code would be asked about, still nothing is
        // told as expired.
        w.run(w.m.tick(kT0 + MoneyMatter::kCodeValiditySeconds + MoneyMatter::kLastAskSeconds + 60));
        EXPECT_EQ(w.told().find("过期"), std::string::npos);
    }
}

// While a trade's payment is unknown, a new code would let the user pay twice, so none is asked
// for and no in-flight entry is written, for both kinds.
TEST(MoneyMatterFaults, NoNewCodeBesideATradeWhosePaymentIsUnknown)
{
    for (Kind kind : {Kind::Job, Kind::Order}) {
        Window w = kind == Kind::Job ? jobWindow() : orderWindow();
        showCode(w, "T1");
        w.run(w.m.payWindowClosed());
        w.run(w.m.pollAnswer("T1", Outcome::Unknown));
        // Submit first asks T1 again; the answer to that decides whether a code may open.
        w.run(w.m.submit(2, 100));
        ASSERT_TRUE(w.did(Do::AskTrade, "T1")) << "asked again first";
        w.run(w.m.pollAnswer("T1", Outcome::Unknown));
        EXPECT_FALSE(w.did(Do::AskCode));
        EXPECT_FALSE(w.did(Do::WriteEntry) && w.m.charge() == Charge::InFlight);
        EXPECT_NE(w.m.words().find("T1"), std::string::npos) << w.m.words();
        EXPECT_NE(w.m.words().find("请勿重复支付"), std::string::npos) << w.m.words();
        EXPECT_TRUE(w.offered(Choice::Pay));
        // Once the service says it is not paid, a new code may open.
        w.run(w.m.submit(2, 100));
        w.run(w.m.pollAnswer("T1", Outcome::Refused));
        EXPECT_TRUE(w.did(Do::AskCode));
    }
}

// After a lost answer, a refusal to the resend (the order in the wrong state) does not prove the
// job was not charged, in the same run or after a restart.
TEST(MoneyMatterFaults, RefusedResendAfterALostAnswerStaysInDoubt)
{
    Window w = jobWindow();
    w.run(w.m.submit(1, 100));
    w.run(w.m.payingAnswer(Outcome::Unknown));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "in the same run" : "after a kill");
        ASSERT_TRUE(w.offered(Choice::Retry));
        w.run(w.m.choose(Choice::Retry));
        ASSERT_TRUE(w.did(Do::SendPaying));
        // The third argument is the service's message.
        w.run(w.m.payingAnswer(Outcome::Refused, {}, "订单状态错误"));
        EXPECT_EQ(w.m.charge(), Charge::NoAnswer);
        ASSERT_TRUE(w.journal);
        EXPECT_EQ(w.m.words().find("未扣费"), std::string::npos) << w.m.words();
        EXPECT_NE(w.m.words().find("可能已经扣费"), std::string::npos) << w.m.words();
        // The second round starts from the entry the first left, resumed and with its window open.
        w = Window(*MoneyMatter::fromEntry(*w.journal));
        w.run(w.m.resumed(kT0 + 60));
        w.run(w.m.windowOpened());
    }
}

// ---- the order a trade was made for ----

TEST(MoneyMatterFaults, CodeOfAChangedOrderNeverPaysIt)
{
    Window w = orderWindow();
    // Boxes stay open so that the change's Tell is still in last for did() to find.
    w.boxesStayOpen = true;
    // The description and the amount in fen; the amount 1020 is what T1 was made for.
    w.run(w.m.orderChanged("docs A, personal", 1020));
    showCode(w, "T1");
    leaveCode(w, "T1", Outcome::Refused);
    w.run(w.m.orderChanged("docs A+B, personal", 1040));  // "上一步", a document added
    ASSERT_TRUE(w.did(Do::Tell)) << "a change with a code open says so";
    EXPECT_NE(w.did(Do::Tell)->words.find("T1"), std::string::npos);
    EXPECT_EQ(w.m.watched(), std::vector<std::string>{"T1"}) << "and its trade stays watched";
    // The test closes the box itself before going on.
    w.run(w.m.told(w.did(Do::Tell)->tellId));
    w.run(w.m.submit(2, 1040));
    // The submit's check of T1 finds it paid, but for the 10.20 order, while the order is now
    // 10.40.
    w.run(w.m.pollAnswer("T1", Outcome::Done, "T1"));  // paid meanwhile, for the old order
    EXPECT_FALSE(w.did(Do::SendPaying)) << "the order of 10.40 never goes out with the trade of 10.20";
    EXPECT_EQ(w.m.trade("T1")->use, Use::ToClaim);
    EXPECT_NE(w.told().find("T1"), std::string::npos);
    EXPECT_TRUE(w.did(Do::AskCode)) << "the new order gets a code of its own";

    // Paid before the change (the account chosen after): told, and a new payment for the new order.
    Window p = orderWindow();
    p.run(p.m.orderChanged("docs A, personal", 1020));
    showCode(p, "T1");
    p.run(p.m.payWindowClosed());
    p.run(p.m.pollAnswer("T1", Outcome::Done, "T1"));
    ASSERT_TRUE(p.offered(Choice::UsePayment));
    // Only the account changes and the amount stays 1020, yet the paid trade still no longer fits
    // the order.
    p.run(p.m.orderChanged("docs A, company 7", 1020));
    EXPECT_FALSE(p.offered(Choice::UsePayment));
    EXPECT_EQ(p.m.trade("T1")->use, Use::ToClaim);
    EXPECT_NE(p.told().find("更改前的订单"), std::string::npos) << p.told();

    // While money may have moved, the order stays as it is.
    Window fixed = orderWindow();
    fixed.run(fixed.m.submit(1, 500));
    // The balance order's answer was lost, so the order is fixed: a change is ignored and the
    // amount stays 500.
    fixed.run(fixed.m.payingAnswer(Outcome::Unknown));
    EXPECT_TRUE(fixed.m.orderFixed());
    fixed.run(fixed.m.orderChanged("other", 900));
    EXPECT_EQ(fixed.m.amountFen(), 500);
}

// ---- a charge read back ----

TEST(MoneyMatterFaults, ChargeReadBackIsConfirmedBeforeItPrints)
{
    MoneyJournal::Entry e =
        olderEntry(MoneyJournal::kVrkMonitor, MoneyJournal::State::PaidNotConfirmed, "", obj({{"charged", true}}));
    // The matter's own member, with the window recorded as closed, is read instead of the
    // program's older fields.
    e.resume["matter"] = obj({{"kind", "job"}, {"charge", "made"}, {"window_closed", true}});
    auto m = MoneyMatter::fromEntry(e);
    ASSERT_TRUE(m);
    Window w(*m);
    w.run(w.m.resumed(kT0));
    EXPECT_TRUE(w.m.offers().empty()) << "no window yet";
    w.run(w.m.windowOpened());
    ASSERT_TRUE(w.offered(Choice::Retry)) << "a reopened window offers its way on";
    w.run(w.m.choose(Choice::Retry));
    EXPECT_FALSE(w.did(Do::Print));
    ASSERT_TRUE(w.did(Do::SendPaying));
    EXPECT_TRUE(w.m.waiting());
    // The service does not know the order, and the words carry its message as given.
    w.run(w.m.payingAnswer(Outcome::Refused, {}, "订单不存在"));
    EXPECT_FALSE(w.did(Do::Print)) << "the service does not know it: nothing prints";
    EXPECT_NE(w.m.words().find("订单不存在"), std::string::npos) << w.m.words();
    EXPECT_TRUE(w.offered(Choice::Retry));
    // Asking again is safe: the same order cannot be charged twice.
    w.run(w.m.choose(Choice::Retry));
    ASSERT_TRUE(w.did(Do::SendPaying));
    w.run(w.m.payingAnswer(Outcome::Done));
    EXPECT_TRUE(w.did(Do::Print));
}

// ---- one trade in two entries ----

TEST(MoneyMatterFaults, TradeInTwoEntriesIsToldNeverUsed)
{
    MoneyJournal::Entry a = olderEntry(MoneyJournal::kVrkMonitor, MoneyJournal::State::PaidNotConfirmed, "T7",
                                       obj({{"pay", obj({{"trade", "T7"}})}}));
    // Same trade T7 under a second id and order PO6; c names T8 alone, so only T7 is in several.
    MoneyJournal::Entry b = a;
    b.id = "O2";
    b.order = "PO6";
    MoneyJournal::Entry c = olderEntry(MoneyJournal::kVrkMonitor, MoneyJournal::State::QrShown, "T8", obj({}));
    c.id = "O3";
    EXPECT_EQ(MoneyMatter::tradesInSeveral({a, b, c}), std::vector<std::string>{"T7"});

    for (const MoneyJournal::Entry& e : {a, b}) {
        Window w(*MoneyMatter::fromEntry(e));
        // Marked shared before the start, so the Done answer below only tells.
        w.run(w.m.sharedTrade("T7"));
        w.run(w.m.resumed(kT0));
        w.run(w.m.windowOpened());
        w.run(w.m.pollAnswer("T7", Outcome::Done, "T7"));
        EXPECT_FALSE(w.offered(Choice::UsePayment)) << e.order;
        EXPECT_NE(w.told().find("另一笔支付记录"), std::string::npos) << w.told();
        // A balance charge of 600, the amount olderEntry gives, goes out with no trade.
        w.run(w.m.submit(1, 600));
        ASSERT_NE(w.did(Do::SendPaying), nullptr);
        EXPECT_EQ(w.did(Do::SendPaying)->trade, "") << "never paid with the trade of another entry";
    }
}

// ---- boxes: an entry leaves only once the user closed what it told ----

TEST(MoneyMatterFaults, EntryLeavesOnlyOnceItsBoxWasClosed)
{
    struct Case {
        const char* name;
        std::function<void(Window&)> tell;
    };
    const Case cases[] = {
        {"a payment to claim",
         [](Window& w) {
             showCode(w, "T1");
             w.run(w.m.payWindowClosed());
             w.run(w.m.pollAnswer("T1", Outcome::Refused));
             showCode(w, "T2");
             w.run(w.m.pollAnswer("T2", Outcome::Done, "T2"));
             w.run(w.m.payingAnswer(Outcome::Done, "CO-1"));
             w.run(w.m.tick(kT0 + 60));
             w.run(w.m.pollAnswer("T1", Outcome::Done, "T1"));
         }},
        {"an expiry",
         [](Window& w) {
             showCode(w, "T1");
             w.run(w.m.payWindowClosed());
             w.run(w.m.pollAnswer("T1", Outcome::Refused));
             w.run(w.m.tick(kT0 + MoneyMatter::kCodeValiditySeconds + MoneyMatter::kPollAnswerSeconds));
             w.run(w.m.pollAnswer("T1", Outcome::Refused));
         }},
        {"an order settled by the user's word",
         [](Window& w) {
             w.run(w.m.submit(1, 100));
             w.run(w.m.payingAnswer(Outcome::Unknown));
             w.run(w.m.choose(Choice::OrderExists));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w = orderWindow();
        w.boxesStayOpen = true;
        c.tell(w);
        // The boxes still open after the case's steps; each must come back at the next start.
        const std::vector<std::string> ids = w.m.tellsOut();
        ASSERT_FALSE(ids.empty()) << w.m.describe();
        ASSERT_TRUE(w.journal) << "a box shows: its entry stays";
        // Killed while the box shows: the start tells it again, word for word.
        Window next(*MoneyMatter::fromEntry(*w.journal));
        next.boxesStayOpen = true;
        // Three hours on, with boxes left open again, so the retold ones can be found in last.
        next.run(next.m.resumed(kT0 + 3 * 3600));
        for (const std::string& id : ids) {
            const MoneyMatter::Action* again = nullptr;
            for (const MoneyMatter::Action& a : next.last)
                if (a.what == Do::Tell && a.tellId == id) again = &a;
            ASSERT_TRUE(again) << id;
            EXPECT_FALSE(again->words.empty());
        }
        for (const std::string& id : ids) next.run(next.m.told(id));
        // Closing one box may raise another, so any new ones are closed too.
        for (const std::string& id : next.m.tellsOut()) next.run(next.m.told(id));
        // Repeats until the matter stops watching every trade, refusing each one and closing every
        // box those answers raise.
        while (!next.m.watched().empty()) {
            next.run(next.m.tick(kT0 + 6 * 3600));
            for (const std::string& t : next.m.watched()) next.run(next.m.pollAnswer(t, Outcome::Refused));
            for (const std::string& id : next.m.tellsOut()) next.run(next.m.told(id));
        }
        EXPECT_FALSE(next.journal) << "every box closed: the entry leaves " << next.m.describe();
    }
}

// With only a code shown, each of these choices is not on offer, and choosing it yields exactly
// one Log action and nothing else.
TEST(MoneyMatterFaults, ChoiceNotOfferedDoesNothingButALogLine)
{
    Window w = jobWindow();
    showCode(w, "T1");
    for (Choice c : {Choice::UsePayment, Choice::Retry, Choice::PrintAgain, Choice::OrderExists, Choice::CheckLater}) {
        w.run(w.m.choose(c));
        ASSERT_EQ(w.last.size(), 1u) << MoneyMatter::name(c);
        EXPECT_EQ(w.last[0].what, Do::Log);
    }
}

// ---- words ----

TEST(MoneyMatterWords, SetAsideIsToldAsTheUserLeftIt)
{
    struct Case {
        Choice way;
        const char* atStart;
    };
    for (const Case& c : {Case{Choice::CheckLater, "上次稍后再查"}, Case{Choice::CloseAnyway, "上次关闭窗口时"}}) {
        SCOPED_TRACE(MoneyMatter::name(c.way));
        Window w = orderWindow();
        w.run(w.m.submit(1, 2500));
        w.run(w.m.payingAnswer(Outcome::Unknown));
        // CloseAnyway is only offered to a close request, so one is made first.
        if (c.way == Choice::CloseAnyway) w.run(w.m.closeRequested());
        w.run(w.m.choose(c.way));
        EXPECT_EQ(w.told().find("上次"), std::string::npos) << "not at a start: " << w.told();
        Window next(*MoneyMatter::fromEntry(*w.journal));
        next.run(next.m.resumed(kT0 + 3600));
        EXPECT_NE(next.told().find(c.atStart), std::string::npos) << next.told();
        EXPECT_NE(next.told().find("25.00"), std::string::npos) << next.told();
    }
}

// A paying answer that settled nothing is not described as a time-out or as having had no answer,
// but as something that may have happened; this holds both while open and when reopened.
TEST(MoneyMatterWords, AnAnswerThatSettledNothingIsNeitherATimeOutNorANo)
{
    for (Kind kind : {Kind::Job, Kind::Order}) {
        Window w = kind == Kind::Job ? jobWindow() : orderWindow();
        w.run(w.m.submit(1, 100));
        w.run(w.m.payingAnswer(Outcome::Unknown));
        for (const std::string& words : {w.m.words(), w.m.reopenedWords()}) {
            EXPECT_EQ(words.find("超时"), std::string::npos) << words;
            EXPECT_EQ(words.find("没有得到应答"), std::string::npos) << words;
            EXPECT_NE(words.find("可能"), std::string::npos) << words;
        }
    }
}

// A job paid by code whose charge answer was lost reopens with its trade and the amount in yuan.
TEST(MoneyMatterWords, ReopenedQrPaidJobSaysYuanAndItsTrade)
{
    Window w = jobWindow();
    showCode(w, "T3");
    w.run(w.m.pollAnswer("T3", Outcome::Done, "T3"));
    ASSERT_TRUE(w.did(Do::SendPaying));
    w.run(w.m.payingAnswer(Outcome::Unknown));
    Window next(*MoneyMatter::fromEntry(*w.journal));
    next.run(next.m.resumed(kT0 + 60));
    const std::string note = next.m.reopenedWords();
    EXPECT_NE(note.find("T3"), std::string::npos) << note;
    EXPECT_NE(note.find("1.00元"), std::string::npos) << note;
    EXPECT_EQ(note.find("zu"), std::string::npos) << note;
}

// Order numbers and service messages from outside are put on one line before they show: breaks
// become spaces and direction and control characters are dropped.
TEST(MoneyMatterWords, TextFromOutsideShowsOnOneLine)
{
    Window w(MoneyMatter(Kind::Job, "J1", MoneyJournal::kVrkMonitor, "u1", "PO\u202e21\n9"));
    w.run(w.m.submit(1, 100));
    w.run(w.m.payingAnswer(Outcome::Unknown));
    w.run(w.m.choose(Choice::Retry));
    w.run(w.m.payingAnswer(Outcome::Refused, {}, "余额\r\n不足\u2066x\u0007"));
    for (const std::string& words : {w.m.words(), w.m.reopenedWords()}) {
        for (const char* bad : {"\n", "\r", "\u202e", "\u2066", "\a"})
            EXPECT_EQ(words.find(bad), std::string::npos) << words;
        // The override character is dropped and the line break becomes a space, so PO, 21, a space
        // and 9 remain.
        EXPECT_NE(words.find("PO21 9"), std::string::npos) << words;
    }
    EXPECT_NE(w.m.words().find("余额  不足x"), std::string::npos) << w.m.words();
}

}  // namespace
