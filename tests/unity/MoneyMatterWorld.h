#pragma once
// A money matter in a small world, for its tests and its fuzz target: a fake service that keeps
// its own ledger (codes given, shown and paid, charges, orders, prints), a journal that holds what
// landed, the user's screen (every box with its words and whether it was closed, the window's note
// and buttons, the pay window), a clock, and the requests on their way, answered in the order the
// events pick. After every event the rules are checked against the ledger and the screen, never
// against the matter's own flags; the first one broken is kept as text.
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <functional>
#include <map>
#include <memory>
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
    SubmitBalance,    // the print / submit button, paying from the balance
    SubmitQr,         // the same, paying by a code (the first code WeChat, pay type 2; the next Alipay, 3)
    UserPays,         // the user pays the newest code still payable
    UserPaysOlder,    // the user pays the oldest one while a newer one stays unpaid
    ReplyOk,          // the oldest request gets the service's true answer (a box: the user closes it)
    ReplyLost,        // the oldest: done at the service, the answer lost (a print: stopped midway)
    ReplyNo,          // the oldest: the journal refused, the service said no, a poll names another trade
    ReplyNewest,      // the newest request gets its true answer first
    ReplyCharged,     // a job's code request is answered by a charge from the balance
    ReplyCodeAgain,   // a code request is answered with a code the service gave before
    PayPoll,          // the pay window's own poll, beside the matter's asks
    Look,             // the look's round on its own clock: every open trade is asked (time is LongWait's)
    LongWait,         // two hours and a minute pass: every poll sent before a code's end is answered
    PayWindowClosed,  // the user closes the pay window
    OrderChange,      // documents, amount or account change while a code was shown
    Close,            // the user closes the window
    Choose0,          // the user clicks the first button offered (the print button is a submit)
    Choose1,          // the second
    Kill,             // kill -9, then a start that resumes from the journal
    KillAfterWrite,   // the same, after the writes on their way landed and before their answers came
    KillNextDay,      // the same, a day later
    LastMinute,       // the clock goes to half a minute before the oldest payable code's end, or from
                      // there to half a minute past it (the polls out stay: their answers come after
                      // the end); then a look
    Count
};

inline const char* evName(Ev e)
{
    static const char* const names[] = {
        "SubmitBalance", "SubmitQr", "UserPays",        "UserPaysOlder", "ReplyOk", "ReplyLost",      "ReplyNo",
        "ReplyNewest",   "ReplyCharged", "ReplyCodeAgain", "PayPoll",   "Look",    "LongWait",       "PayWindowClosed",
        "OrderChange",   "Close",    "Choose0",         "Choose1",       "Kill",    "KillAfterWrite", "KillNextDay",
        "LastMinute"};
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(Ev::Count));
    return names[static_cast<int>(e)];
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A request on its way, or a box on screen.
struct Request {
    Do what;
    std::string trade;  // the trade asked about or paid with; a box: its tell id
    std::shared_ptr<const MoneyJournal::Entry> entry;  // a write's (shared: a world is copied often)
    std::string basis;           // a paying request: the order as it stood when it left
    int payType = 0;             // a code request's
    bool payWindow = false;      // a poll of the pay window's own, not the matter's
    bool paidWhenAsked = false;  // a poll: the service's answer, fixed when it arrived there
    bool pastValidity = false;   // a poll asked once its code's validity had passed
    size_t box = 0;              // a box: its place on the screen
    long write = 0;              // a write: how many were asked for up to it
    size_t entryKey = 0;         // a write: its entry's text, hashed (what a state key holds of it)

    explicit Request(Do w, std::string t = {}) : what(w), trade(std::move(t)) {}
};

// What the service did, by its own records.
struct Ledger {
    struct Trade {
        int64_t issuedAt = 0;
        std::string basis;  // the order it was made for
        int payType = 2;
        bool shown = false;  // the code reached the user's screen
        bool paid = false;
        bool used = false;  // the service took it for the charge or the order
    };
    std::map<std::string, Trade> trades;
    int charges = 0;        // job: confirms that charged; order: orders made
    std::string usedTrade;  // the trade the charge or the order took
    std::string orderId;
    int printed = 0;       // sends that reached the printer, whole or in part
    int printedWhole = 0;  // sends the printer took whole
    int nextTrade = 1;
};

// What the user saw.
struct Screen {
    struct Box {
        std::string words;
        bool closed = false;  // the user closed it (a box gone with a kill was never closed)
        long write = 0;       // the writes asked for before it showed: once they landed, a kill finds it told again
    };
    std::vector<Box> boxes;
    bool window = true;
    std::string note;              // the window's words
    std::vector<Choice> buttons;   // the window's buttons
    std::string payCode;           // the trade whose code the pay window shows
};

// What reached the matter about a trade, by the world's own count.
struct Word {
    bool asked = false;      // an answer reached it since the last start
    Outcome last = Outcome::Unknown;  // the last one (as the matter must read it)
    bool paid = false;       // a "paid" about it reached it since the last start
    bool paidEver = false;   // ... before a start too, when the journal kept it
    bool answeredPastValidity = false;  // an answer to a poll asked past its code's validity reached it
    bool toldPaid = false;   // the window told the user it is paid since the last start
};

class World {
public:
    static constexpr int64_t kAmount = 100;
    static constexpr const char* kJobOrder = "PO1";
    static constexpr int64_t kDay = 24 * 60 * 60;
    // How a request is answered beside 0 (true), 1 (lost) and 2 (no): a code request's other answers.
    static constexpr int kCharged = 3, kCodeAgain = 4;
    // Well within a poll's transfer time limit.
    static constexpr int64_t kHalfMinute = 30;

    explicit World(MoneyMatter::Kind kind) : m_kind(kind)
    {
        m_matter.emplace(kind, "E1", job() ? MoneyJournal::kVrkMonitor : MoneyJournal::kQvrdriver, "u1",
                         job() ? kJobOrder : "");
        take(m_matter->orderChanged(m_basis, m_amount));
        check();
    }

    // Whether the event can happen now (something to answer, a code to pay, a button to click).
    bool possible(Ev e) const
    {
        if (!m_matter || !m_failure.empty()) return false;
        switch (e) {
            case Ev::SubmitBalance:
            case Ev::SubmitQr:
                return m_screen.window && has(m_screen.buttons, Choice::Pay);
            case Ev::UserPays:
            case Ev::LastMinute:
                return !payable().empty();
            case Ev::UserPaysOlder:
                return payable().size() > 1;
            case Ev::ReplyOk:
                return !m_requests.empty();
            case Ev::ReplyLost:
                return !m_requests.empty() && answersLost(m_requests.front());
            case Ev::ReplyNo:
                return !m_requests.empty() && answersNo(m_requests.front());
            case Ev::ReplyNewest:
                return m_requests.size() > 1 && !writeBehind(m_requests.size() - 1);
            case Ev::ReplyCharged:
                return job() && codeRequest() != nullptr;
            case Ev::ReplyCodeAgain:
                return codeRequest() != nullptr && !codeGivenBefore().empty();
            case Ev::PayPoll:
                // The pay window polls while its code can be paid, one poll at a time.
                return has(payable(), m_screen.payCode) &&
                       std::none_of(m_requests.begin(), m_requests.end(), [](const Request& r) { return r.payWindow; });
            case Ev::PayWindowClosed:
                return !m_screen.payCode.empty();
            case Ev::OrderChange:
                return m_screen.window && m_changes < 2 && !m_matter->orderFixed() && anyShown();
            case Ev::Close:
                return m_screen.window;
            case Ev::Choose0:
            case Ev::Choose1: {
                const size_t k = e == Ev::Choose0 ? 0 : 1;
                return m_screen.window && k < m_screen.buttons.size() && m_screen.buttons[k] != Choice::Pay;
            }
            case Ev::KillAfterWrite:
                return std::any_of(m_requests.begin(), m_requests.end(), journalCall);
            case Ev::Look:
            case Ev::LongWait:
            case Ev::Kill:
            case Ev::KillNextDay:
                return true;
            case Ev::Count:
                break;
        }
        return false;
    }

    // Runs one event; false when it could not happen, and then it changed nothing. failure()
    // tells whether a rule broke.
    bool step(Ev e)
    {
        if (!possible(e)) return false;
        ++m_steps;
        MoneyMatter& m = *m_matter;
        switch (e) {
            case Ev::SubmitBalance:
                take(m.submit(1, m_amount));
                break;
            case Ev::SubmitQr:
                take(m.submit(m_ledger.trades.size() % 2 == 0 ? 2 : 3, m_amount));
                break;
            case Ev::UserPays:
                m_ledger.trades[payable().back()].paid = true;
                break;
            case Ev::UserPaysOlder:
                m_ledger.trades[payable().front()].paid = true;
                break;
            case Ev::ReplyOk:
            case Ev::ReplyLost:
            case Ev::ReplyNo:
                deliver(0, static_cast<int>(e) - static_cast<int>(Ev::ReplyOk));
                break;
            case Ev::ReplyNewest:
                deliver(m_requests.size() - 1, 0);
                break;
            case Ev::ReplyCharged:
                deliver(static_cast<size_t>(codeRequest() - m_requests.data()), kCharged);
                break;
            case Ev::ReplyCodeAgain:
                deliver(static_cast<size_t>(codeRequest() - m_requests.data()), kCodeAgain);
                break;
            case Ev::PayPoll:
                m_requests.push_back(poll(m_screen.payCode, true));
                break;
            case Ev::Look:
                take(m.tick(m_now));
                break;
            case Ev::LongWait:
                pass(MoneyMatter::kCodeValiditySeconds + MoneyMatter::kPollAnswerSeconds);
                take(m.tick(m_now));
                break;
            case Ev::LastMinute: {
                const int64_t end = m_ledger.trades[payable().front()].issuedAt + MoneyMatter::kCodeValiditySeconds;
                if (m_now < end - kHalfMinute)
                    pass(end - kHalfMinute - m_now);
                else
                    m_now = end + kHalfMinute;
                take(m.tick(m_now));
                break;
            }
            case Ev::PayWindowClosed:
                payWindowGone();
                take(m.payWindowClosed());
                break;
            case Ev::OrderChange:
                ++m_changes;
                m_basis = "order " + std::to_string(m_changes);
                m_amount = kAmount + 10 * m_changes;
                take(m.orderChanged(m_basis, m_amount));
                break;
            case Ev::Close:
                take(m.closeRequested());
                break;
            case Ev::Choose0:
            case Ev::Choose1:
                choose(m_screen.buttons[e == Ev::Choose0 ? 0 : 1]);
                break;
            case Ev::Kill:
            case Ev::KillAfterWrite:
            case Ev::KillNextDay:
                kill(e == Ev::KillAfterWrite, e == Ev::KillNextDay ? kDay : 0);
                break;
            case Ev::Count:
                return false;
        }
        check();
        return true;
    }

    // Asked before each step of a drain with the step's place in it: true when the drain went
    // on from this very state and place before, and so need not again.
    using Memo = std::function<bool(int place, const World& w)>;

    // Answers everything, lets the clock run past every code's validity, then checks what must
    // hold once all is told. When the window is gone and the journal still holds the entry, the
    // next start must settle it or show it.
    bool drain(const Memo& memo = {})
    {
        if (!settle(memo, 0)) return m_failure.empty();
        endCheck();
        if (m_failure.empty() && m_matter && m_journal && !m_screen.window) {
            kill(false, kDay);
            if (!settle(memo, kSettlePlaces)) return m_failure.empty();
            endCheck();
            if (m_failure.empty() && m_matter && m_journal && !m_screen.window)
                fail("the journal keeps an entry that no window shows and no start settles: " +
                     m_matter->describe());
        }
        return m_failure.empty();
    }

    // Everything that decides what happens next, in one text: the matter, the ledger, the
    // journal, the requests out, the screen and the clock (as ages).
    std::string key() const
    {
        std::string k = m_matter ? m_matter->stateKey(m_now) : std::string("-");
        const int64_t old = MoneyMatter::kCodeValiditySeconds + MoneyMatter::kLastAskSeconds;
        for (const auto& [number, t] : m_ledger.trades) {
            k.append("|").append(number).append(std::to_string(std::min(m_now - t.issuedAt, old)));
            k.append(t.basis).append(std::to_string(t.payType));
            for (bool f : {t.shown, t.paid, t.used}) k += f ? '1' : '0';
            const Word& w = word(number);
            for (bool f : {w.asked, w.paid, w.paidEver, w.answeredPastValidity, w.toldPaid}) k += f ? '1' : '0';
            k += static_cast<char>('0' + static_cast<int>(w.last));
        }
        for (int n : {m_ledger.charges, m_ledger.printed, m_ledger.printedWhole, m_yes, m_changes})
            k.append("|").append(std::to_string(n));
        k.append("|").append(m_ledger.usedTrade).append("|").append(m_ledger.orderId).append("|").append(m_basis);
        k.append(std::to_string(m_amount));
        for (bool f : {m_userEnded, m_userSaidExists, m_orderShown, m_screen.window, m_codeWritten})
            k += f ? '1' : '0';
        k.append("|J").append(m_journal ? std::to_string(m_journalKey) : "-");
        for (const Request& r : m_requests) {
            k.append("|R").append(std::to_string(static_cast<int>(r.what))).append(r.trade).append(r.basis);
            k.append(std::to_string(r.payType));
            if (r.what == Do::Tell) k.append(m_screen.boxes[r.box].words);
            for (bool f : {r.payWindow, r.paidWhenAsked, r.pastValidity}) k += f ? '1' : '0';
            if (r.what == Do::WriteEntry) k.append(std::to_string(r.entryKey));
        }
        // The note and the buttons are the matter's (in its key); the boxes in any order they came.
        k.append("|S").append(m_screen.payCode);
        std::vector<std::string> boxes;
        for (const Screen::Box& b : m_screen.boxes)
            boxes.push_back((b.closed ? "+" : b.write <= m_landed ? "-" : "~") + b.words);
        std::sort(boxes.begin(), boxes.end());
        boxes.erase(std::unique(boxes.begin(), boxes.end()), boxes.end());
        for (const std::string& b : boxes) k.append("|").append(b);
        return k;
    }

    const std::string& failure() const { return m_failure; }
    const std::optional<MoneyMatter>& matter() const { return m_matter; }
    const Ledger& ledger() const { return m_ledger; }
    const MoneyJournal::Entry* journal() const { return m_journal.get(); }
    const Screen& screen() const { return m_screen; }
    const std::vector<Request>& requests() const { return m_requests; }
    int64_t now() const { return m_now; }
    long steps() const { return m_steps; }

private:
    template <typename List, typename T>
    static bool has(const List& list, const T& v)
    {
        return std::find(list.begin(), list.end(), v) != list.end();
    }

    bool job() const { return m_kind == MoneyMatter::Kind::Job; }

    bool fail(const std::string& why)
    {
        if (m_failure.empty()) m_failure = why;
        return false;
    }

    const Word& word(const std::string& number) const
    {
        static const Word none;
        const auto it = m_words.find(number);
        return it == m_words.end() ? none : it->second;
    }

    // What a state key holds of an entry: a hash of everything in it but its time.
    static size_t entryHash(const MoneyJournal::Entry& e)
    {
        const std::hash<std::string> text;
        size_t h = static_cast<size_t>(e.state) * 1'000'003 + static_cast<size_t>(e.amountFen);
        for (const std::string* part : {&e.order, &e.trade, &e.what}) h = h * 31 + text(*part);
        return h * 31 + jsonHash(e.resume);
    }

    static size_t jsonHash(const Json::Value& v)
    {
        const std::hash<std::string> text;
        size_t h = static_cast<size_t>(v.type());
        switch (v.type()) {
            case Json::objectValue:
                for (auto it = v.begin(); it != v.end(); ++it) h = (h * 31 + text(it.name())) * 31 + jsonHash(*it);
                return h;
            case Json::arrayValue:
                for (const Json::Value& e : v) h = h * 31 + jsonHash(e);
                return h;
            case Json::stringValue:
                return h * 31 + text(v.asString());
            case Json::booleanValue:
                return h * 31 + v.asBool();
            case Json::intValue:
            case Json::uintValue:
            case Json::realValue:
                return h * 31 + static_cast<size_t>(v.asLargestInt());
            case Json::nullValue:
                break;
        }
        return h;
    }

    const Json::Value& journalMatter() const
    {
        static const Json::Value none;
        return m_journal ? m_journal->resume["matter"] : none;
    }

    // The codes the user can still pay, oldest first.
    std::vector<std::string> payable() const
    {
        std::vector<std::string> out;
        for (const auto& [number, t] : m_ledger.trades)
            if (t.shown && !t.paid && m_now - t.issuedAt < MoneyMatter::kCodeValiditySeconds) out.push_back(number);
        return out;
    }

    bool anyShown() const
    {
        return std::any_of(m_ledger.trades.begin(), m_ledger.trades.end(), [](const auto& t) { return t.second.shown; });
    }

    static bool journalCall(const Request& r) { return r.what == Do::WriteEntry || r.what == Do::RemoveEntry; }

    // The journal's calls of one matter are carried out one after the other: one never lands
    // before an older one.
    bool writeBehind(size_t index) const
    {
        return journalCall(m_requests[index]) &&
               std::any_of(m_requests.begin(), m_requests.begin() + static_cast<std::ptrdiff_t>(index), journalCall);
    }

    static bool answersLost(const Request& r)
    {
        return r.what == Do::AskTrade || r.what == Do::AskCode || r.what == Do::SendPaying || r.what == Do::Print;
    }
    static bool answersNo(const Request& r)
    {
        return (r.what == Do::AskTrade && !r.payWindow) || r.what == Do::WriteEntry || r.what == Do::RemoveEntry ||
               r.what == Do::AskCode || r.what == Do::SendPaying || r.what == Do::Print;
    }

    // The oldest code request on its way.
    const Request* codeRequest() const
    {
        for (const Request& r : m_requests)
            if (r.what == Do::AskCode) return &r;
        return nullptr;
    }

    // A code the service gave before and would give again for this order: the newest unpaid one.
    std::string codeGivenBefore() const
    {
        std::string out;
        for (const auto& [number, t] : m_ledger.trades)
            if (!t.paid && t.basis == m_basis && m_now - t.issuedAt < MoneyMatter::kCodeValiditySeconds) out = number;
        return out;
    }

    // ---- what the user saw ----

    // A box the user closed names the trade and says to ask the service with it (a payment to
    // claim, one that may have paid, one past its validity, a matter set aside), not that a
    // later box will.
    bool toldToUser(const std::string& number) const
    {
        return std::any_of(m_screen.boxes.begin(), m_screen.boxes.end(), [&](const Screen::Box& b) {
            return b.closed && contains(b.words, number) &&
                   ((contains(b.words, "联系客服") && !contains(b.words, "会提醒")) || m_userSaidExists);
        });
    }

    bool boxSays(const std::string& number, const std::string& what) const
    {
        return std::any_of(m_screen.boxes.begin(), m_screen.boxes.end(),
                           [&](const Screen::Box& b) { return contains(b.words, number) && contains(b.words, what); });
    }

    // The open window names the trade: paid, with the way to use it, or with a way out (set
    // aside, close anyway) that tells it.
    bool shownPaid(const std::string& number) const
    {
        if (!m_screen.window || !contains(m_screen.note, number)) return false;
        if (has(m_screen.buttons, Choice::CheckLater) || has(m_screen.buttons, Choice::CloseAnyway)) return true;
        return contains(m_screen.note, "已到账") && has(m_screen.buttons, Choice::UsePayment);
    }

    bool journalSays(const std::string& number, const char* heard) const
    {
        for (const Json::Value& t : journalMatter()["trades"])
            if (t["trade"].asString() == number) return t["heard"].asString() == heard;
        return false;
    }

    // The journal keeps the trade watched, or keeps a box about it that a start tells again.
    bool journalHolds(const std::string& number) const
    {
        const Json::Value& j = journalMatter();
        for (const Json::Value& t : j["trades"]) {
            if (t["trade"].asString() != number) continue;
            if (t["use"].asString() == "open") return true;
            for (const Json::Value& id : j["tells"])
                if (contains(id.asString(), number)) return true;
        }
        return false;
    }

    // The user knows what became of the charge or the order.
    bool chargeSeen() const
    {
        if (m_userEnded || m_userSaidExists) return true;
        if (job())
            return m_ledger.printed > 0 ||
                   (m_screen.window && (contains(m_screen.note, "已扣费") || contains(m_screen.note, "可能已经扣费")));
        return m_orderShown || (m_screen.window && contains(m_screen.note, "订单可能已经生成"));
    }

    // ---- the matter's actions ----

    Request poll(const std::string& number, bool payWindow) const
    {
        Request r(Do::AskTrade, number);
        r.payWindow = payWindow;
        const auto it = m_ledger.trades.find(number);
        if (it != m_ledger.trades.end()) {
            r.paidWhenAsked = it->second.paid;
            r.pastValidity = m_now - it->second.issuedAt >= MoneyMatter::kCodeValiditySeconds;
        }
        return r;
    }

    void take(MoneyMatter::Actions&& acts)
    {
        bool closed = false, reopen = false, told = false, decided = false;
        for (MoneyMatter::Action& a : acts) {
            switch (a.what) {
                case Do::WriteEntry:
                case Do::RemoveEntry:
                    if (job()) decided |= codeWrite(a.entry);
                    if (a.entry.when == 0) a.entry.when = m_now;
                    m_requests.emplace_back(a.what).entryKey = entryHash(a.entry);
                    m_requests.back().entry = std::make_shared<const MoneyJournal::Entry>(std::move(a.entry));
                    m_requests.back().write = ++m_writes;
                    break;
                case Do::AskTrade:
                    m_requests.push_back(poll(a.trade, false));
                    break;
                case Do::AskCode:
                    decided |= !job();
                    askCode(a);
                    break;
                case Do::SendPaying:
                    moneyMoves(a);
                    break;
                case Do::Print:
                    if (!m_journal || m_journal->state != MoneyJournal::State::Sending)
                        fail("a print started before the journal said sending");
                    if (m_ledger.charges == 0) fail("a print started for a job never charged");
                    m_requests.emplace_back(a.what);
                    break;
                case Do::ShowCode:
                    codeOnScreen(a.trade);
                    break;
                case Do::HideCode:
                    payWindowGone();
                    break;
                case Do::Tell:
                    told |= contains(a.words, "订单号") || contains(a.words, "交易号") || contains(a.words, "金额");
                    box(a);
                    break;
                case Do::Say:
                    m_screen.note = a.words;
                    sees(a.words, Seen::Note);
                    break;
                case Do::Offer:
                    m_screen.buttons = a.choices;
                    break;
                case Do::Log:
                    logLine(a.words);
                    break;
                case Do::Close:
                    closed = true;
                    m_screen.window = false;
                    payWindowGone();
                    break;
                case Do::Reopen:
                    reopen = true;
                    break;
            }
        }
        // What this event told counts before the decision it made.
        if (decided) newCodeDecided();
        // The window goes: what the service did that the user has not seen settled is told with its numbers.
        if (closed && !told && !m_userEnded && m_ledger.charges > 0 && !chargeSettledOnScreen())
            fail("the window closed with money moved and no box with its numbers");
        if (reopen && !m_screen.window) {
            m_screen.window = true;
            take(m_matter->windowOpened());
        }
    }

    // The user saw the charge or the order through: printed whole, or the order made.
    bool chargeSettledOnScreen() const
    {
        return job() ? m_ledger.printedWhole > 0 && contains(m_screen.note, "打印任务已发送") : m_orderShown;
    }

    void askCode(const MoneyMatter::Action& a)
    {
        // A job's code request may charge it: it is a paying request.
        if (job() && journalMatter()["charge"].asString() != "in_flight")
            fail("a job's code request left before the journal said in flight");
        if (a.payType != 2 && a.payType != 3) fail("a code request of pay type " + std::to_string(a.payType));
        Request r(a.what);
        r.payType = a.payType;
        r.basis = m_basis;
        m_requests.push_back(std::move(r));
    }

    // A job's code request is decided when the entry that says so is written: true then.
    bool codeWrite(const MoneyJournal::Entry& e)
    {
        const Json::Value& j = e.resume["matter"];
        const bool asking = j["charge"].asString() == "in_flight" && j["code_pay_type"].asInt() != 0;
        const bool before = std::exchange(m_codeWritten, asking);
        return asking && !before;
    }

    // The paying request leaves: the journal says so, and a trade it pays with is one the service called paid.
    void moneyMoves(const MoneyMatter::Action& a)
    {
        const Json::Value& j = journalMatter();
        // A job's charge read back is confirmed again with its order: the service charges no second time.
        const bool confirm = job() && (j["charge"].asString() == "made" || j["charge"].asString() == "sending");
        if (!confirm && (j["charge"].asString() != "in_flight" || j["charge_trade"].asString() != a.trade))
            fail("the paying request left before the journal said in flight with trade '" + a.trade + "'");
        if (!confirm && !a.trade.empty() && !word(a.trade).paid)
            fail("paid with trade " + a.trade + ", which the service did not call paid since the start");
        Request r(a.what, a.trade);
        r.basis = m_basis;
        m_requests.push_back(std::move(r));
    }

    // The pay window goes, and the answer of its poll with it (a reply for a closed window is dropped).
    void payWindowGone()
    {
        m_screen.payCode.clear();
        std::erase_if(m_requests, [](const Request& r) { return r.payWindow; });
    }

    void codeOnScreen(const std::string& number)
    {
        bool inJournal = false;
        for (const Json::Value& t : journalMatter()["trades"]) inJournal |= t["trade"].asString() == number;
        if (!inJournal) fail("code " + number + " shown before the journal held it");
        if (!m_ledger.trades.count(number)) return (void)fail("code " + number + " shown, never given by the service");
        m_ledger.trades[number].shown = true;
        m_screen.payCode = number;
    }

    // The matter decides to ask for a new code (an order's request leaves; a job's is written
    // down first): never beside one of this order that may be paid. Each was asked once more
    // since the start and is not paid, or was told.
    void newCodeDecided()
    {
        for (const auto& [number, t] : m_ledger.trades) {
            if (!t.shown || t.used || t.basis != m_basis || boxSays(number, "已到账") || boxSays(number, "已过期"))
                continue;
            const Word& w = word(number);
            if (w.paid)
                fail("a new code asked for beside trade " + number + ", which the service called paid");
            else if (!w.asked || w.last != Outcome::Refused)
                fail("a new code asked for beside trade " + number + ", whose payment is not known");
        }
    }

    void box(const MoneyMatter::Action& a)
    {
        if (a.tellId.empty()) fail("a box without an id to hand back: " + a.words);
        if (!m_screen.window && a.words.empty()) fail("an empty box");
        sees(a.words, Seen::Box);
        m_screen.boxes.push_back({a.words, false, m_writes});
        Request r(Do::Tell, a.tellId);
        r.box = m_screen.boxes.size() - 1;
        m_requests.push_back(std::move(r));
    }

    void logLine(const std::string& line)
    {
        const MoneyMatter& m = *m_matter;
        if (!m.order().empty() && !contains(line, m.order())) fail("a log line without the order number: " + line);
        for (const MoneyMatter::Trade& t : m.trades())
            if (!contains(line, t.number)) fail("a log line without trade " + t.number + ": " + line);
    }

    // Words the user reads (a note or a box) never say against the ledger what happened.
    enum class Seen { Note, Box, ReopenNote };
    void sees(const std::string& w, Seen seen)
    {
        const Ledger& l = m_ledger;
        const bool printerMayHave = l.printed > 0 || std::any_of(m_requests.begin(), m_requests.end(), [](const Request& r) {
                                        return r.what == Do::Print;
                                    });
        if (l.charges > 0 && contains(w, "未扣费")) fail("charged, and told it was not: " + w);
        if (l.charges == 0 && contains(w, "此任务已扣费")) fail("never charged, and told it was: " + w);
        if (job() && printerMayHave &&
            (contains(w, "尚未打印") || contains(w, "将不会打印") || contains(w, "没有打印。")))
            fail("a job that may have printed is told it did not: " + w);
        if (l.printed > 0 && contains(w, "凭订单号联系客服退款")) fail("a printed job is offered a refund: " + w);
        if (l.printedWhole == 0 && contains(w, "打印任务已发送")) fail("told printed, the printer took nothing whole: " + w);
        if (!job() && l.charges == 0 && !m_userSaidExists && contains(w, "订单已生成（"))
            fail("told the order was made, the service made none: " + w);
        if (!job() && l.charges > 0 && seen == Seen::Note && contains(w, "订单已生成（")) m_orderShown = true;
        for (const auto& [number, t] : l.trades) {
            if (!contains(w, number)) continue;
            Word& word = m_words[number];
            if (contains(w, "已到账") && !t.paid) fail("trade " + number + " told paid, unpaid at the service: " + w);
            if ((contains(w, "但没有用于") || contains(w, "不会用于现在的订单")) && t.used)
                fail("trade " + number + " told unused, the service took it: " + w);
            if (contains(w, "已过期") && word.paidEver)
                fail("trade " + number + " told expired, the service had called it paid: " + w);
            if (contains(w, "已过期") && !word.answeredPastValidity)
                fail("trade " + number + " told expired with no answer to an ask after its code's end: " + w);
            if (seen == Seen::Note && word.toldPaid && (contains(w, "请扫码支付") || contains(w, "正在确认这")))
                fail("trade " + number + " told paid, then told unconfirmed: " + w);
            if (seen == Seen::Note && contains(w, "已到账")) word.toldPaid = true;
        }
    }

    // ---- the service ----

    void deliver(size_t index, int how)
    {
        Request r = std::move(m_requests[index]);
        m_requests.erase(m_requests.begin() + static_cast<std::ptrdiff_t>(index));
        MoneyMatter& m = *m_matter;
        switch (r.what) {
            case Do::WriteEntry:
                if (how == 2) return take(m.journalRefused(MoneyJournal::Fault::Full));
                land(std::move(r));
                return take(m.journalWritten());
            case Do::RemoveEntry:
                if (how != 2) land(std::move(r));  // a refused removal leaves the entry
                return;
            case Do::AskTrade:
                return answerPoll(r, how);
            case Do::AskCode:
                return answerCode(r, how);
            case Do::Tell:
                m_screen.boxes[r.box].closed = true;
                return take(m.told(r.trade));
            case Do::SendPaying:
                if (how == 2) return take(m.payingAnswer(Outcome::Refused, "", "余额不足"));
                serviceActs(r.trade, r.basis);
                if (how == 1) return take(m.payingAnswer(Outcome::Unknown));
                return take(m.payingAnswer(Outcome::Done, m_ledger.orderId));
            case Do::Print:
                if (how != 2) ++m_ledger.printed;
                if (how == 0) ++m_ledger.printedWhole;
                return take(m.sendEnded(how == 0   ? MoneyMatter::SendEnd::Whole
                                        : how == 1 ? MoneyMatter::SendEnd::Partial
                                                   : MoneyMatter::SendEnd::NoneTaken));
            default:
                return;
        }
    }

    // Time passes. A poll's answer comes within its transfer's time limit: one asked before its
    // code's end and still out when the clock passes that end times out first, answering nothing.
    void pass(int64_t seconds)
    {
        for (size_t i = 0; i < m_requests.size() && m_failure.empty();) {
            const Request& r = m_requests[i];
            const auto t = m_ledger.trades.find(r.trade);
            if (r.what == Do::AskTrade && !r.pastValidity && t != m_ledger.trades.end() &&
                m_now + seconds - t->second.issuedAt >= MoneyMatter::kCodeValiditySeconds)
                deliver(i, 1);
            else
                ++i;
        }
        m_now += seconds;
    }

    void land(Request&& r)
    {
        if (r.what == Do::RemoveEntry) {
            m_journal.reset();
        } else {
            m_journal = std::move(r.entry);
            m_journalKey = r.entryKey;
        }
        m_landed = r.write;
    }

    // A code request's answer: a new code (or the charge a paid trade of the job's order makes),
    // lost after the service did it, refused, a charge from the balance, or a code given before.
    void answerCode(const Request& r, int how)
    {
        MoneyMatter& m = *m_matter;
        if (how == 2) return take(m.codeRefused("no code"));
        if (how == kCharged) {
            serviceActs({}, r.basis);
            return take(m.chargedForCode());
        }
        const std::optional<std::string> number = how == kCodeAgain ? codeGivenBefore() : serviceCodes(r);
        if (how == 1) return take(m.codeLost("cut"));
        if (!number) return take(m.chargedForCode());
        const Ledger::Trade& t = m_ledger.trades[*number];
        take(m.codeShown(*number, m_amount, t.payType, m_now));
    }

    void answerPoll(const Request& r, int how)
    {
        Word& w = m_words[r.trade];
        if (r.pastValidity) w.answeredPastValidity = true;
        Outcome outcome = how == 0 ? (r.paidWhenAsked ? Outcome::Done : Outcome::Refused) : Outcome::Unknown;
        std::string named = how == 2 ? "T999999" : outcome == Outcome::Done && !r.payWindow ? r.trade : "";
        if (how == 2) outcome = Outcome::Done;
        // What the matter must make of it: an answer naming another trade is no answer.
        w.asked = true;
        w.last = how == 2 ? Outcome::Unknown : outcome;
        if (w.last == Outcome::Done) w.paid = w.paidEver = true;
        take(m_matter->pollAnswer(r.trade, outcome, named));
    }

    // A paying request at the service: a job's confirm charges its order once, by a paid trade of
    // the order when there is one (whatever the request named), else by the balance; an order
    // request names no payment: every one asked is made, paid by the trade while it is paid and
    // unused, else from the balance. A trade pays only the order it was made for.
    void serviceActs(const std::string& trade, const std::string& basis)
    {
        Ledger& l = m_ledger;
        if (job() && l.charges > 0) return;
        std::string by = trade;
        if (job())
            for (const auto& [number, t] : l.trades)
                if (by.empty() && t.shown && t.paid && !t.used) by = number;
        if (!by.empty() && l.trades.count(by)) {
            Ledger::Trade& t = l.trades[by];
            if (t.paid && !t.used) {
                // The service may take a paid trade of a job's order on its own; asked to, the
                // matter never names one made for another order.
                if (t.basis != basis && !(job() && trade.empty()))
                    fail("trade " + by + " made for '" + t.basis + "' paid the order '" + basis + "'");
                t.used = true;
                l.usedTrade = by;
            }
        }
        ++l.charges;
        if (!job()) l.orderId = "O" + std::to_string(l.charges);
    }

    // A code request at the service: a job already charged, or with a paid trade of its order,
    // is charged (nullopt); else a new code.
    std::optional<std::string> serviceCodes(const Request& r)
    {
        Ledger& l = m_ledger;
        bool paidOne = false;
        for (const auto& [number, t] : l.trades) paidOne |= t.shown && t.paid && !t.used;
        if (job() && (l.charges > 0 || paidOne)) {
            serviceActs({}, m_basis);
            return std::nullopt;
        }
        char number[16];
        std::snprintf(number, sizeof number, "T%04d", l.nextTrade++);
        Ledger::Trade& t = l.trades[number];
        t.issuedAt = m_now;
        t.basis = r.basis;
        t.payType = r.payType;
        return std::string(number);
    }

    // ---- the user ----

    void choose(Choice c)
    {
        if (c == Choice::PrintAgain) ++m_yes;
        if (c == Choice::OrderExists) m_userSaidExists = true;
        MoneyMatter::Actions acts = m_matter->choose(c);
        const bool something =
            std::any_of(acts.begin(), acts.end(), [](const MoneyMatter::Action& a) { return a.what != Do::Log; });
        if (!something) fail(std::string("the button ") + MoneyMatter::name(c) + " was offered and did nothing");
        take(std::move(acts));
        // Set after the close they make: that close must tell the numbers itself.
        if (c == Choice::DontPrint || c == Choice::CloseAnyway || c == Choice::CheckLater) m_userEnded = true;
    }

    // kill -9: what was on its way happened at the service (or, for a write, landed when
    // landed), the screen goes; the next start resumes from the journal, `later` seconds on.
    void kill(bool landed, int64_t later)
    {
        std::vector<size_t> open;  // the boxes on screen at the kill
        for (Request& r : m_requests) {
            if (landed && journalCall(r)) land(std::move(r));
            if (r.what == Do::SendPaying) serviceActs(r.trade, r.basis);
            if (r.what == Do::AskCode) serviceCodes(r);
            if (r.what == Do::Print) ++m_ledger.printed;
            if (r.what == Do::Tell) open.push_back(r.box);
        }
        // A box whose entry had landed is kept by the journal (a write still on its way when the
        // box showed is lost with the kill, and what it wrote is told again from what the
        // journal kept).
        std::vector<std::string> shownBoxes;
        for (size_t i : open)
            if (m_screen.boxes[i].write <= m_landed) shownBoxes.push_back(m_screen.boxes[i].words);
        m_requests.clear();
        m_codeWritten = false;
        Screen after;
        after.boxes = std::move(m_screen.boxes);
        after.window = false;
        m_screen = std::move(after);
        // What was heard before is not the service's word after a start; a "paid" the journal
        // kept stays said.
        for (auto& [number, w] : m_words) {
            Word kept;
            kept.paidEver = w.paidEver && journalSays(number, "paid");
            kept.answeredPastValidity = w.answeredPastValidity;
            w = kept;
        }
        if (!shownBoxes.empty() && !m_journal) fail("a box still showed, and the journal no longer has what it told");
        if (!m_journal) return ended();
        m_now += later;
        // The window reopens on the order as its entry kept it.
        m_basis = journalMatter()["basis"].asString();
        m_amount = journalMatter()["amount"].asInt64();
        std::string why;
        m_matter = MoneyMatter::fromEntry(*m_journal, &why);
        if (!m_matter) return (void)fail("the written entry does not read back: " + why);
        const size_t before = m_screen.boxes.size();
        take(m_matter->resumed(m_now));
        // What a box told and the user did not close is told again, with the same numbers.
        for (const std::string& words : shownBoxes) {
            if (m_screen.boxes.size() == before) fail("a box was open at the kill and the start tells nothing: " + words);
            for (const std::string& number : numbers())
                if (contains(words, number) && !toldAgain(number, before))
                    fail("a box about " + number + " was open at the kill and the start does not tell it again");
        }
        if (!journalMatter()["window_closed"].asBool()) {
            m_screen.window = true;
            sees(m_matter->reopenedWords(), Seen::ReopenNote);
            take(m_matter->windowOpened());
        }
    }

    // The numbers a box may name: the trades, the job's order, the order the service made.
    std::vector<std::string> numbers() const
    {
        std::vector<std::string> out;
        for (const auto& [number, t] : m_ledger.trades) out.push_back(number);
        out.push_back(job() ? kJobOrder : m_ledger.orderId);
        if (out.back().empty()) out.pop_back();
        return out;
    }

    bool toldAgain(const std::string& number, size_t from) const
    {
        for (size_t i = from; i < m_screen.boxes.size(); ++i)
            if (contains(m_screen.boxes[i].words, number)) return true;
        return false;
    }

    // The journal holds nothing: no start will ever resume this matter, so nothing may be owed.
    void ended()
    {
        for (const auto& [number, t] : m_ledger.trades) {
            if (!t.shown || t.used) continue;
            if (!t.paid && m_now - t.issuedAt < MoneyMatter::kCodeValiditySeconds && !boxSays(number, "已过期"))
                fail("trade " + number + " still payable, and the journal no longer has it");
            if (t.paid && !toldToUser(number)) fail("paid trade " + number + " never told, and the journal no longer has it");
        }
        if (m_ledger.charges > 0 && !chargeSeen() && !(job() && m_ledger.printed > 0))
            fail("charged, never shown to the user, and the journal no longer has it");
        m_matter.reset();
    }

    // ---- the rules ----

    void check()
    {
        if (!m_matter || !m_failure.empty()) return;
        const MoneyMatter& m = *m_matter;
        const Ledger& l = m_ledger;
        // One charge or order; a print per charge, and one more per Yes.
        if (l.charges > 1) fail("charged or ordered " + std::to_string(l.charges) + " times");
        if (job() && l.printed > 1 + m_yes)
            fail("printed " + std::to_string(l.printed) + " times after " + std::to_string(m_yes) + " Yes");
        // A trade paid and not used is told, or kept to be told.
        for (const auto& [number, t] : l.trades)
            if (t.paid && !t.used && t.shown && !toldToUser(number) && !journalHolds(number) &&
                !(m_journal && boxSays(number, "")))
                fail("paid trade " + number + " neither told in a closed box nor kept in the journal");
        // Money that moved is kept until the user saw it.
        if (l.charges > 0 && !chargeSeen() && !m_journal) fail("charged, not shown, and the journal holds nothing");
        // The window shows the matter as it is, with a way out or a request it waits for.
        if (m_screen.buttons != m.offers()) fail("the buttons shown are not the ones offered: " + m.describe());
        if (m_screen.note != m.words()) fail("the note shown is not the matter's words: " + m_screen.note);
        if (has(m_screen.buttons, Choice::UsePayment) && l.charges > 0)
            fail("a paid trade offered beside a charge or order the service made");
        if (!m_screen.window) return;
        const bool awaited = std::any_of(m_requests.begin(), m_requests.end(), [](const Request& r) {
            return !r.payWindow && r.what != Do::Tell && r.what != Do::RemoveEntry;
        });
        if (m_screen.buttons.empty() && !awaited) fail("the window waits with nothing on its way: " + m.describe());
        const bool plain = std::all_of(m_screen.buttons.begin(), m_screen.buttons.end(),
                                       [](Choice c) { return c == Choice::Pay || c == Choice::Close; });
        if (m_screen.note.empty() && (!plain || l.charges > 0)) fail("no words: " + m.describe());
    }

    // Once all is answered and the codes are past their validity: every trade shown is told,
    // and the charge or order is seen.
    void endCheck()
    {
        if (!m_matter || !m_failure.empty()) return;
        for (const auto& [number, t] : m_ledger.trades) {
            if (!t.shown || t.used) continue;
            if (t.paid && !toldToUser(number) && !shownPaid(number))
                fail("paid trade " + number + " is neither used, told nor offered: " + m_matter->describe());
            if (!t.paid && !boxSays(number, "已过期") && !toldToUser(number))
                fail("unpaid trade " + number + " past its validity was not told: " + m_matter->describe());
        }
        if (m_ledger.charges > 0 && !chargeSeen() && !(m_journal && !m_screen.window))
            fail("charged or ordered, and the user never saw it: " + m_matter->describe());
    }

    // Every answer, a look, every answer, two hours, every answer, a look, every answer.
    // False when the memo says the rest was walked before.
    static constexpr int kSettlePlaces = 7;
    bool settle(const Memo& memo, int base)
    {
        const Ev times[] = {Ev::Look, Ev::LongWait, Ev::Look};
        for (int part = 0; part < 4; ++part) {
            for (int i = 0; i < 64 && !m_requests.empty() && m_failure.empty(); ++i) {
                if (memo && memo(base + 2 * part, *this)) return false;
                step(Ev::ReplyOk);
            }
            if (part == 3) break;
            if (memo && memo(base + 2 * part + 1, *this)) return false;
            step(times[part]);
        }
        return true;
    }

    MoneyMatter::Kind m_kind;
    std::optional<MoneyMatter> m_matter;
    Ledger m_ledger;
    std::shared_ptr<const MoneyJournal::Entry> m_journal;
    std::vector<Request> m_requests;
    Screen m_screen;
    std::map<std::string, Word> m_words;
    int64_t m_now = 1'800'000'000;
    std::string m_basis = "order 0";  // the order as the window has it now
    int64_t m_amount = kAmount;
    int m_changes = 0;
    int m_yes = 0;  // Yes answers to "it may already have printed", over every start
    bool m_userSaidExists = false;
    bool m_userEnded = false;  // the user chose not to print, to close with the charge made, or to check later
    bool m_orderShown = false;  // the window said the order was made
    size_t m_journalKey = 0;  // the entry's text, hashed
    bool m_codeWritten = false;  // the last entry written says a job's code request is on its way
    long m_writes = 0;  // journal calls asked for
    long m_landed = 0;  // the last one that landed
    long m_steps = 0;
    std::string m_failure;
};

}  // namespace mattertest
