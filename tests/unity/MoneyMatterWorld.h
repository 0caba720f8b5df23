#pragma once
// A money matter in a small world: a fake service that keeps its own ledger (trades issued and
// paid, charges, orders, prints), a journal that holds what was written, the user's phone, a clock,
// and the requests on their way (and the boxes on screen), answered oldest first. Events go in by
// name; after each one the rules are checked against the ledger, and the first one broken is kept
// as text.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MoneyMatter.h"

namespace mattertest {

using Do = MoneyMatter::Action::Do;
using Choice = MoneyMatter::Choice;
using Charge = MoneyMatter::Charge;
using Heard = MoneyMatter::Heard;
using Use = MoneyMatter::Use;
using Outcome = PayingAnswer::Outcome;

enum class Ev {
    SubmitBalance,  // the print / submit button, paying from the balance
    SubmitQr,       // the same, paying by a code
    UserPays,       // the user pays the newest code shown on their phone
    ReplyOk,        // the oldest request gets the service's true answer (a box: the user closes it)
    ReplyLost,      // the service did it, the answer was lost (a poll: no answer; a print: stopped midway)
    ReplyNo,        // the service says no (a write: the journal refused; a poll: names another trade)
    Tick,           // a minute passes
    LongWait,       // two hours pass
    PayWindowClosed,
    Close,    // the user closes the window
    Choose0,  // the user takes the first offered choice
    Choose1,  // the second
    Kill,     // kill -9, then a start that resumes from the journal
    Count
};

inline const char* evName(Ev e)
{
    static const char* const names[] = {"SubmitBalance", "SubmitQr", "UserPays", "ReplyOk",         "ReplyLost",
                                        "ReplyNo",       "Tick",     "LongWait", "PayWindowClosed", "Close",
                                        "Choose0",       "Choose1",  "Kill"};
    return names[static_cast<int>(e)];
}

struct Request {
    Do what;
    std::string trade;  // a Tell's: its id
    MoneyJournal::Entry entry;
};

struct Ledger {
    struct Trade {
        int64_t issuedAt = 0;
        bool shown = false;  // the code reached the user's screen
        bool paid = false;
        bool used = false;  // the service took it for the charge or the order
    };
    std::map<std::string, Trade> trades;
    int charges = 0;        // job: confirms that charged; order: orders made
    std::string usedTrade;  // the trade the charge or the order took
    std::string orderId;
    int printed = 0;  // sends that reached the printer, whole or in part
    int nextTrade = 1;
};

class World {
public:
    static constexpr int64_t kAmount = 100;
    static constexpr const char* kJobOrder = "PO1";

    explicit World(MoneyMatter::Kind kind) : m_kind(kind)
    {
        const bool job = kind == MoneyMatter::Kind::Job;
        m_matter.emplace(kind, "E1", job ? MoneyJournal::kVrkMonitor : MoneyJournal::kQvrdriver, "u1",
                         job ? kJobOrder : "");
    }

    // Whether the event can happen now (something to answer, a code to pay, a choice offered).
    bool possible(Ev e) const
    {
        if (!m_matter || !m_failure.empty()) return false;
        switch (e) {
            case Ev::UserPays:
                for (const auto& [number, t] : m_ledger.trades)
                    if (t.shown && !t.paid && m_now - t.issuedAt < MoneyMatter::kCodeValiditySeconds) return true;
                return false;
            case Ev::ReplyOk:
            case Ev::ReplyLost:
            case Ev::ReplyNo:
                return !m_requests.empty();
            case Ev::SubmitBalance:
            case Ev::SubmitQr:
                return !m_matter->windowClosed();  // no button without a window
            case Ev::Choose0:
            case Ev::Choose1: {
                const auto offered = m_matter->offers();
                const size_t k = e == Ev::Choose0 ? 0 : 1;
                return k < offered.size() && offered[k] != Choice::Pay;
            }
            default:
                return e != Ev::Count;
        }
    }

    // Runs one event; false when it could not happen (nothing to answer, no such choice) and so
    // changed nothing. failure() tells whether a rule broke.
    bool step(Ev e)
    {
        if (!m_matter || !m_failure.empty()) return false;
        ++m_steps;
        MoneyMatter& m = *m_matter;
        switch (e) {
            case Ev::SubmitBalance:
                take(m.submit(1, kAmount));
                break;
            case Ev::SubmitQr:
                take(m.submit(2, kAmount));
                break;
            case Ev::UserPays: {
                Ledger::Trade* newest = nullptr;
                for (auto& [number, t] : m_ledger.trades)
                    if (t.shown && !t.paid && m_now - t.issuedAt < MoneyMatter::kCodeValiditySeconds) newest = &t;
                if (!newest) return false;
                newest->paid = true;
                break;
            }
            case Ev::ReplyOk:
            case Ev::ReplyLost:
            case Ev::ReplyNo:
                if (m_requests.empty()) return false;
                deliver(static_cast<int>(e) - static_cast<int>(Ev::ReplyOk));
                break;
            case Ev::Tick:
                m_now += 60;
                take(m.tick(m_now));
                break;
            case Ev::LongWait:
                m_now += MoneyMatter::kCodeValiditySeconds;
                take(m.tick(m_now));
                break;
            case Ev::PayWindowClosed:
                take(m.payWindowClosed());
                break;
            case Ev::Close:
                take(m.closeRequested());
                break;
            case Ev::Choose0:
            case Ev::Choose1: {
                const auto offered = m.offers();
                const size_t k = e == Ev::Choose0 ? 0 : 1;
                if (k >= offered.size() || offered[k] == Choice::Pay) return false;
                if (offered[k] == Choice::PrintAgain) ++m_yes;
                if (offered[k] == Choice::OrderExists) m_userSaidExists = true;
                if (offered[k] == Choice::DontPrint || offered[k] == Choice::CloseAnyway ||
                    offered[k] == Choice::CheckLater)
                    m_userEnded = true;
                take(m.choose(offered[k]));
                break;
            }
            case Ev::Kill:
                kill();
                break;
            case Ev::Count:
                return false;
        }
        check();
        return true;
    }

    // Answers everything, lets the watch run past every code's validity, then checks what must
    // hold once all is told.
    bool drain()
    {
        for (Ev e : {Ev::Tick, Ev::LongWait, Ev::Tick}) {
            answerAll();
            step(e);
        }
        answerAll();
        if (!m_matter || !m_failure.empty()) return m_failure.empty();
        const MoneyMatter& m = *m_matter;
        for (const auto& [number, lt] : m_ledger.trades) {
            if (!lt.shown) continue;
            const MoneyMatter::Trade* t = m.trade(number);
            if (!t) return fail("trade " + number + " was shown and the matter lost it");
            if (lt.paid) {
                const bool known = t->heard == Heard::Paid && !t->readBack;
                const bool offered = t->use == Use::Open &&
                                     (number == m.chargeTrade() || m.asking() || has(m.offers(), Choice::UsePayment));
                if (!(t->use == Use::Used || toldAsPaid(*t) || toldUnanswered(*t) || (known && offered)))
                    return fail("paid trade " + number + " is neither used, claimed nor offered: " + m.describe());
            } else if (t->use != Use::Expired || !t->told) {
                return fail("unpaid trade " + number + " past its validity was not told: " + m.describe());
            }
        }
        if (m.settled() && m_journal) return fail("settled, and the journal still holds the entry");
        if (!m.settled() && !m_journal) return fail("not settled, and the journal holds nothing: " + m.describe());
        return true;
    }

    const std::string& failure() const { return m_failure; }
    const std::optional<MoneyMatter>& matter() const { return m_matter; }
    const Ledger& ledger() const { return m_ledger; }
    const std::optional<MoneyJournal::Entry>& journal() const { return m_journal; }
    // The boxes the user was shown (Tell), oldest first.
    const std::vector<std::string>& told() const { return m_told; }
    const std::vector<Request>& requests() const { return m_requests; }
    int64_t now() const { return m_now; }
    long steps() const { return m_steps; }

private:
    template <typename List, typename T>
    static bool has(const List& list, const T& v)
    {
        return std::find(list.begin(), list.end(), v) != list.end();
    }

    static bool toldAsPaid(const MoneyMatter::Trade& t)
    {
        return (t.use == Use::ToClaim || t.use == Use::MaybeUsed) && t.told;
    }
    // Past its validity with the last asks unanswered: told with its number, to check with the service.
    static bool toldUnanswered(const MoneyMatter::Trade& t)
    {
        return t.use == Use::Expired && t.told && t.heard == Heard::NoAnswer;
    }

    void answerAll()
    {
        for (int i = 0; i < 64 && !m_requests.empty() && m_failure.empty(); ++i) step(Ev::ReplyOk);
    }

    bool fail(const std::string& why)
    {
        if (m_failure.empty()) m_failure = why;
        return false;
    }

    const Json::Value& journalMatter() const
    {
        static const Json::Value none;
        return m_journal ? m_journal->resume["matter"] : none;
    }

    void take(MoneyMatter::Actions&& acts)
    {
        const MoneyMatter& m = *m_matter;
        for (MoneyMatter::Action& a : acts) {
            switch (a.what) {
                case Do::WriteEntry:
                case Do::RemoveEntry:
                case Do::AskTrade:
                    m_requests.push_back({a.what, std::move(a.trade), std::move(a.entry)});
                    break;
                case Do::SendPaying:
                    moneyMoves(a);
                    m_requests.push_back({a.what, a.trade, {}});
                    break;
                case Do::AskCode:
                    // A job's code request may charge it: it is a paying request.
                    if (m_kind == MoneyMatter::Kind::Job && journalMatter()["charge"].asString() != "in_flight")
                        fail("a job's code request left before the journal said in flight");
                    m_requests.push_back({a.what, a.trade, {}});
                    break;
                case Do::Print:
                    if (!m_journal || m_journal->state != MoneyJournal::State::Sending)
                        fail("a print started before the journal said sending");
                    if (m_ledger.charges == 0) fail("a print started for a job never charged");
                    m_requests.push_back({a.what, a.trade, {}});
                    break;
                case Do::ShowCode: {
                    bool inJournal = false;
                    for (const Json::Value& t : journalMatter()["trades"])
                        inJournal |= t["trade"].asString() == a.trade;
                    if (!inJournal) fail("code " + a.trade + " shown before the journal held it");
                    m_ledger.trades[a.trade].shown = true;
                    break;
                }
                case Do::Tell:
                    m_told.push_back(a.words);
                    checkWords(a.words);
                    if (a.tellId.empty()) fail("a box without an id to hand back: " + a.words);
                    m_requests.push_back({a.what, a.tellId, {}});
                    break;
                case Do::Say:
                    checkWords(a.words);
                    m_said = std::move(a.words);
                    break;
                case Do::Log:
                    if (!m.order().empty() && a.words.find(m.order()) == std::string::npos)
                        fail("a log line without the order number: " + a.words);
                    for (const MoneyMatter::Trade& t : m.trades())
                        if (a.words.find(t.number) == std::string::npos)
                            fail("a log line without trade " + t.number + ": " + a.words);
                    break;
                case Do::HideCode:
                case Do::Offer:
                case Do::Close:
                case Do::Reopen:
                    break;
            }
        }
    }

    // The paying request leaves: the journal says so, and a trade it pays with is the service's paid one.
    void moneyMoves(const MoneyMatter::Action& a)
    {
        const Json::Value& j = journalMatter();
        // A job's charge read back is confirmed again with its order: the service charges no second time.
        const bool confirm = m_kind == MoneyMatter::Kind::Job &&
                             (j["charge"].asString() == "made" || j["charge"].asString() == "sending");
        if (!confirm && (j["charge"].asString() != "in_flight" || j["charge_trade"].asString() != a.trade))
            fail("the paying request left before the journal said in flight with trade '" + a.trade + "'");
        if (a.trade.empty()) return;
        const MoneyMatter::Trade* t = m_matter->trade(a.trade);
        if (!t || t->heard != Heard::Paid || t->readBack)
            fail("paid with trade " + a.trade + " the service never called paid");
        if (!m_ledger.trades[a.trade].paid) fail("paid with trade " + a.trade + ", which nobody paid");
    }

    void deliver(int how)
    {
        Request r = std::move(m_requests.front());
        m_requests.erase(m_requests.begin());
        MoneyMatter& m = *m_matter;
        switch (r.what) {
            case Do::WriteEntry:
                if (how == 2) return take(m.journalRefused(MoneyJournal::Fault::Full));
                m_journal = std::move(r.entry);
                if (m_journal->when == 0) m_journal->when = m_now;
                return take(m.journalWritten());
            case Do::RemoveEntry:
                m_journal.reset();
                return;
            case Do::AskTrade: {
                const bool paid = m_ledger.trades[r.trade].paid;
                if (how == 1) return take(m.pollAnswer(r.trade, Outcome::Unknown));
                if (how == 2) return take(m.pollAnswer(r.trade, Outcome::Done, "T999999"));
                return take(m.pollAnswer(r.trade, paid ? Outcome::Done : Outcome::Refused, paid ? r.trade : ""));
            }
            case Do::AskCode: {
                if (how == 2) return take(m.codeRefused("no code"));
                const std::optional<std::string> number = serviceCodes();
                if (how == 1) return take(m.codeLost("cut"));
                if (!number) return take(m.chargedForCode());
                return take(m.codeShown(*number, kAmount, 2, m_now));
            }
            case Do::Tell:
                return take(m.told(r.trade));
            case Do::SendPaying: {
                if (how == 2) return take(m.payingAnswer(Outcome::Refused, "", "余额不足"));
                if (!serviceActs(r.trade)) return take(m.payingAnswer(Outcome::Refused, "", "未支付"));
                if (how == 1) return take(m.payingAnswer(Outcome::Unknown));
                return take(m.payingAnswer(Outcome::Done, m_ledger.orderId));
            }
            case Do::Print:
                if (how != 2) ++m_ledger.printed;
                return take(m.sendEnded(how == 0   ? MoneyMatter::SendEnd::Whole
                                        : how == 1 ? MoneyMatter::SendEnd::Partial
                                                   : MoneyMatter::SendEnd::NoneTaken));
            default:
                return;
        }
    }

    // The service's side of a paying request: a job's confirm charges its order once, by a paid
    // trade of the order when there is one (whatever the request named), else by the balance. An
    // order request names no payment: every one asked is made, paid by the trade while it is paid
    // and unused, else from the balance.
    bool serviceActs(const std::string& trade)
    {
        Ledger& l = m_ledger;
        if (m_kind == MoneyMatter::Kind::Job && (l.charges > 0 || (!trade.empty() && l.usedTrade == trade)))
            return true;
        std::string by = trade;
        if (m_kind == MoneyMatter::Kind::Job)
            for (const auto& [number, t] : l.trades)
                if (by.empty() && t.shown && t.paid && !t.used) by = number;
        if (!by.empty()) {
            Ledger::Trade& t = l.trades[by];
            if (t.paid && !t.used) {
                t.used = true;
                l.usedTrade = by;
            }
        }
        ++l.charges;
        if (m_kind == MoneyMatter::Kind::Order) l.orderId = "O" + std::to_string(l.charges);
        return true;
    }

    // A job's code request: a charged order or a paid trade of it charges (nullopt), else a new code.
    std::optional<std::string> serviceCodes()
    {
        Ledger& l = m_ledger;
        bool paidOne = false;
        for (const auto& [number, t] : l.trades) paidOne |= t.shown && t.paid && !t.used;
        if (m_kind == MoneyMatter::Kind::Job && (l.charges > 0 || paidOne)) {
            serviceActs({});
            return std::nullopt;
        }
        const std::string number = "T" + std::to_string(l.nextTrade++);
        l.trades[number].issuedAt = m_now;
        return number;
    }

    void kill()
    {
        bool boxShown = false;
        for (const Request& r : m_requests) {
            if (r.what == Do::SendPaying) serviceActs(r.trade);
            if (r.what == Do::AskCode) serviceCodes();
            if (r.what == Do::Print) ++m_ledger.printed;
            boxShown |= r.what == Do::Tell;
        }
        m_requests.clear();
        if (!m_journal && boxShown) fail("a box still showed, and the journal no longer has what it told");
        if (!m_journal) {
            // Nothing was left to resume: then nothing may be owed either way.
            for (const auto& [number, t] : m_ledger.trades) {
                if (!t.shown || t.used) continue;
                const MoneyMatter::Trade* mt = m_matter->trade(number);
                if (!t.paid && m_now - t.issuedAt < MoneyMatter::kCodeValiditySeconds &&
                    !(mt && mt->use == Use::Expired))
                    fail("trade " + number + " still payable, and the journal no longer has it");
                if (t.paid && !(mt && (mt->use == Use::Used || toldAsPaid(*mt) || toldUnanswered(*mt))))
                    fail("paid trade " + number + " neither used nor told, and the journal no longer has it");
            }
            if (m_kind == MoneyMatter::Kind::Job && m_ledger.charges > 0 && m_ledger.printed == 0 && !m_userEnded)
                fail("charged, not printed, and the journal no longer has it");
            m_matter.reset();
            return;
        }
        std::string why;
        m_matter = MoneyMatter::fromEntry(*m_journal, &why);
        if (!m_matter) {
            fail("the written entry does not read back: " + why);
            return;
        }
        take(m_matter->resumed(m_now));
    }

    void checkWords(const std::string& w)
    {
        const MoneyMatter& m = *m_matter;
        if (m_kind != MoneyMatter::Kind::Job) return;
        const bool mayHave = m.charge() == Charge::Sending || m.mayHavePrinted() || m_ledger.printed > 0;
        if (mayHave && (w.find("尚未打印") != std::string::npos || w.find("将不会打印") != std::string::npos ||
                        w.find("没有打印。") != std::string::npos))
            fail("a job that may have printed is told it did not: " + w);
        if (m_ledger.printed > 0 && w.find("凭订单号联系客服退款") != std::string::npos)
            fail("a printed job is offered a refund: " + w);
    }

    void check()
    {
        if (!m_matter || !m_failure.empty()) return;
        const MoneyMatter& m = *m_matter;
        const Ledger& l = m_ledger;
        const bool job = m_kind == MoneyMatter::Kind::Job;
        // 1. One charge or order; a print per charge, and one more per Yes.
        if (l.charges > 1) fail("charged or ordered " + std::to_string(l.charges) + " times");
        if (job && l.printed > 1 + m_yes)
            fail("printed " + std::to_string(l.printed) + " times after " + std::to_string(m_yes) + " Yes");
        // 2 and 3. Paid only by the service's word; used once or told as a claim.
        int used = 0;
        for (const MoneyMatter::Trade& t : m.trades()) {
            const bool paidWord = t.heard == Heard::Paid && !t.readBack;
            if (paidWord && !l.trades.at(t.number).paid)
                fail("trade " + t.number + " taken as paid, unpaid at the service");
            if (t.use == Use::Used) {
                ++used;
                if (t.number != l.usedTrade && !m_userSaidExists)
                    fail("trade " + t.number + " marked used, the service never took it");
            }
            if (t.use == Use::ToClaim && (!t.told || t.number == l.usedTrade))
                fail("trade " + t.number + " claimed wrongly (untold, or the service took it)");
            if (paidWord && t.use == Use::Open && t.number != m.chargeTrade() &&
                (m.charge() == Charge::Made || m.charge() == Charge::Sending || m.charge() == Charge::Printed))
                fail("trade " + t.number + " paid and left open beside a charge made");
        }
        if (used > 1) fail("two trades used for one matter");
        int usable = 0;
        for (const MoneyMatter::Trade& t : m.trades())
            usable += t.use == Use::Open && t.heard == Heard::Paid && !t.readBack && t.number != m.chargeTrade();
        if (usable > 1) fail("two paid trades left usable at once: one of them is never used nor told");
        const auto offered = m.offers();
        if (has(offered, Choice::UsePayment) &&
            (used > 0 || (m.charge() != Charge::None && m.charge() != Charge::Refused)))
            fail("a paid trade offered for a second order or print");
        // 4. A way out, with words.
        if (!m.waiting() && !m.windowClosed() && offered.empty()) fail("no way out: " + m.describe());
        if (m.atStake() && !m.waiting() && !m.windowClosed() && m_said.empty()) fail("no words: " + m.describe());
    }

    MoneyMatter::Kind m_kind;
    std::optional<MoneyMatter> m_matter;
    Ledger m_ledger;
    std::optional<MoneyJournal::Entry> m_journal;
    std::vector<Request> m_requests;
    std::vector<std::string> m_told;
    int64_t m_now = 1'800'000'000;
    int m_yes = 0;  // Yes answers to "it may already have printed", over every start
    bool m_userSaidExists = false;
    bool m_userEnded = false;
    long m_steps = 0;
    std::string m_said;  // the window's words after the last event (checked as they came)  // the user chose not to
                         // print, or to close with the job charged
    std::string m_failure;
};

}  // namespace mattertest
