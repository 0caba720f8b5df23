#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "Money.h"
#include "MoneyMatter.h"
#include "ServiceNumber.h"
#include "platform/JsonFields.h"

// The matter as a journal entry: written, read back, and read from the forms older windows wrote.

namespace jf = jsonfields;

using State = MoneyJournal::State;

namespace {

constexpr const char* kMember = "matter";

template <typename E, size_t N>
std::optional<E> fromName(const char* const (&names)[N], const std::string& name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<E>(i);
    return std::nullopt;
}

const char* const kChargeNames[] = {"none", "in_flight", "no_answer", "made", "refused", "sending", "printed"};
const char* const kHeardNames[] = {"shown", "not_yet", "paid", "no_answer"};
const char* const kUseNames[] = {"open", "used", "to_claim", "expired", "maybe_used"};
// What a pending tell is about: its id is the kind, then ":" and a trade of the matter for some.
const char* const kTellKinds[] = {"aside", "ended", "exists", "lost"};
const char* const kTradeTellKinds[] = {"claim", "expire", "paid", "changed", "shared"};
const char* const kChoiceNames[] = {"Pay",        "Retry", "UsePayment",  "PrintAgain", "DontPrint", "OrderExists",
                                    "CheckLater", "Close", "CloseAnyway", "Cancel",     "Ok"};

bool validNumber(const std::string& s)
{
    return servicenumber::valid(s);
}

}  // namespace

void MoneyMatter::setPayload(const Json::Value& payload)
{
    m_payload = payload.isObject() ? payload : Json::Value(Json::objectValue);
    m_payload.removeMember(kMember);
    m_lastKey.clear();
}

const char* MoneyMatter::name(Charge c)
{
    return kChargeNames[static_cast<int>(c)];
}
const char* MoneyMatter::name(Heard h)
{
    return kHeardNames[static_cast<int>(h)];
}
const char* MoneyMatter::name(Use u)
{
    return kUseNames[static_cast<int>(u)];
}
const char* MoneyMatter::name(Choice c)
{
    return kChoiceNames[static_cast<int>(c)];
}

// ---- the journal ----

MoneyJournal::State MoneyMatter::journalState() const
{
    if (m_parked || chargeDone()) return State::Notice;
    switch (m_charge) {
        case Charge::InFlight:
            // A job's confirm with a paid trade reads, to the older readers, as paid and not confirmed.
            return m_kind == Kind::Job && !m_chargeTrade.empty() ? State::PaidNotConfirmed : State::InFlight;
        case Charge::NoAnswer:
            return State::Unknown;
        case Charge::Made:
            return m_kind == Kind::Job ? State::PaidNotConfirmed : State::Notice;
        case Charge::Sending:
            return State::Sending;
        case Charge::Printed:
            return State::Notice;
        case Charge::None:
        case Charge::Refused:
            break;
    }
    for (const Trade& t : m_trades)
        if (t.use == Use::Open && t.heard == Heard::Paid)
            return m_kind == Kind::Job ? State::PaidNotConfirmed : State::PaidNoOrder;
    for (const Trade& t : m_trades)
        if (open(t)) return State::QrShown;
    return State::Notice;
}

Json::Value MoneyMatter::matterJson() const
{
    Json::Value m(Json::objectValue);
    m["kind"] = m_kind == Kind::Job ? "job" : "order";
    m["charge"] = name(m_charge);
    m["charge_trade"] = m_chargeTrade;
    m["amount"] = Json::Int64(m_amountFen);
    m["may_have_printed"] = m_mayHavePrinted;
    m["print_unsure"] = m_printUnsure;
    m["prints_allowed"] = m_printsAllowed;
    m["user_ended"] = m_userEnded;
    m["job_lost"] = m_jobLost;
    m["set_aside"] = m_setAside;
    m["parked"] = m_parked;
    m["window_closed"] = m_windowClosed;
    m["aside_by_close"] = m_asideByClose;
    m["code_pay_type"] = m_codePayType;
    m["basis"] = m_basis;
    Json::Value tells(Json::arrayValue);
    for (const std::string& id : m_tellsOut) tells.append(id);
    m["tells"] = tells;
    Json::Value trades(Json::arrayValue);
    for (const Trade& t : m_trades) {
        Json::Value o(Json::objectValue);
        o["trade"] = t.number;
        o["amount"] = Json::Int64(t.amountFen);
        o["pay_type"] = t.payType;
        o["heard"] = name(t.heard);
        o["use"] = name(t.use);
        o["shown_at"] = Json::Int64(t.shownAt);
        o["told"] = t.told;
        o["shared"] = t.shared;
        o["basis"] = t.basis;
        o["beside_charge"] = t.besideCharge;
        trades.append(o);
    }
    m["trades"] = trades;
    return m;
}

MoneyJournal::Entry MoneyMatter::toEntry() const
{
    MoneyJournal::Entry e;
    e.id = m_id;
    e.program = m_program;
    e.user = m_user;
    e.state = journalState();
    e.order = m_order;
    e.when = m_when;
    // The trade the entry is about: the one paying, else one paid and unused, else the newest open one.
    const Trade* main = m_chargeTrade.empty() ? usableTrade() : trade(m_chargeTrade);
    for (auto it = m_trades.rbegin(); !main && it != m_trades.rend(); ++it)
        if (open(*it)) main = &*it;
    if (!main && !m_trades.empty() && m_charge == Charge::None) main = &m_trades.back();
    if (main) e.trade = main->number;
    e.amountFen = main ? main->amountFen : m_amountFen;
    // The journal keeps a short what (256 bytes): the numbers are in the entry's own fields.
    e.what = std::string(m_kind == Kind::Job ? "print job" : "order") + ": charge " + name(m_charge) + ", " +
             std::to_string(m_trades.size()) + " trade(s)" + (m_mayHavePrinted ? ", may have printed" : "") +
             (m_setAside ? ", set aside by the user" : "");
    e.resume = m_payload;
    // The members the older readers go by.
    if (m_kind == Kind::Job)
        e.resume["charged"] = m_charge == Charge::Made || m_charge == Charge::Sending || m_charge == Charge::Printed;
    if (m_program == MoneyJournal::kQvrdriver) e.resume["paid"] = main && main->heard == Heard::Paid;
    e.resume[kMember] = matterJson();
    return e;
}

void MoneyMatter::sync(const std::string& described)
{
    if (settledNow()) {
        if (!m_entryWritten) return;
        m_entryWritten = false;
        m_lastKey.clear();
        Action a = act(Action::Do::RemoveEntry);
        a.entry.id = m_id;
        a.entry.program = m_program;
        a.entry.user = m_user;
        return pushJournal(std::move(a));
    }
    std::string key = entryKey(described);
    if (key == m_lastKey) return;
    m_lastKey = std::move(key);
    m_entryWritten = true;
    ++m_writesOut;
    Action a = act(Action::Do::WriteEntry);
    a.entry = toEntry();
    return pushJournal(std::move(a));
}

// What the entry is made of, in one text: the entry is built only when it changed.
std::string MoneyMatter::entryKey(const std::string& described) const
{
    std::string key = described;
    for (bool f : {m_printUnsure, m_userEnded, m_jobLost, m_parked, m_windowClosed, m_asideByClose})
        key += f ? '1' : '0';
    key += std::to_string(m_printsAllowed) + "|" + std::to_string(m_codePayType) + "|" + m_basis;
    for (const Trade& t : m_trades) {
        for (bool f : {t.told, t.shared, t.besideCharge}) key += f ? '1' : '0';
        key += t.basis + "|";
    }
    for (const std::string& id : m_tellsOut) key += id + "|";
    return key;
}

// The entry goes before the boxes of this event: a kill while one shows finds it told again.
void MoneyMatter::pushJournal(Action&& a)
{
    const auto box =
        std::find_if(m_out.begin(), m_out.end(), [](const Action& b) { return b.what == Action::Do::Tell; });
    m_out.insert(box, std::move(a));
}

// The move goes out once the journal holds the entry that names it.
void MoneyMatter::write(Move move, const std::string& tradeNumber)
{
    m_pending = move;
    m_pendingTrade = tradeNumber;
    sync(describe());
    if (m_writesOut == 0) {
        moveNow();
    }
}

void MoneyMatter::moveNow()
{
    const Move move = m_pending;
    m_pending = Move::None;
    Action a;
    switch (move) {
        case Move::None:
            return;
        case Move::ShowCode:
            m_payWindowOpen = true;
            a = act(Action::Do::ShowCode);
            a.trade = m_pendingTrade;
            if (const Trade* t = trade(m_pendingTrade)) a.payType = t->payType;
            return push(std::move(a));
        case Move::SendPaying:
            a = act(Action::Do::SendPaying);
            a.order = m_order;
            a.trade = m_chargeTrade;
            return push(std::move(a));
        case Move::Print:
            m_printing = true;
            a = act(Action::Do::Print);
            a.order = m_order;
            return push(std::move(a));
        case Move::AskCode:
            m_awaitingCode = true;
            a = act(Action::Do::AskCode);
            a.payType = m_codePayType;
            a.order = m_order;
            return push(std::move(a));
    }
}

MoneyMatter::Actions MoneyMatter::journalWritten()
{
    if (m_writesOut > 0) --m_writesOut;
    m_fault.clear();
    if (m_writesOut == 0 && m_pending != Move::None) moveNow();
    return finish("journal written");
}

MoneyMatter::Actions MoneyMatter::journalRefused(MoneyJournal::Fault fault)
{
    if (m_writesOut > 0) --m_writesOut;
    m_fault = MoneyJournal::faultWords(fault);
    // What waited for the entry does not move. What the refusal frees (a paid trade held for
    // the request) may move again.
    switch (std::exchange(m_pending, Move::None)) {
        case Move::ShowCode:
            // A code never shown cannot be paid; one on screen before stays watched. What was
            // told of the one never shown meanwhile goes with it.
            if (m_pendingNew) {
                std::erase_if(m_trades, [&](const Trade& t) { return t.number == m_pendingTrade; });
                std::erase_if(m_tellsOut, [&](const std::string& id) {
                    const size_t colon = id.find(':');
                    return colon != std::string::npos && id.compare(colon + 1, std::string::npos, m_pendingTrade) == 0;
                });
            }
            break;
        case Move::AskCode:
            if (m_chargeBefore != Charge::NoAnswer) m_codePayType = 0;
            [[fallthrough]];
        case Move::SendPaying:
        case Move::Print:
            m_charge = m_chargeBefore;
            m_chargeTrade = m_tradeBefore;
            settleBeside();
            break;
        case Move::None:
            break;
    }
    m_submitPayType.reset();
    m_submitAsked = false;
    // Not written again in answer to the refusal (a full disk would be asked for ever): the next
    // change writes the whole entry.
    m_lastKey = entryKey(describe());
    return finish(std::string("journal refused (") + MoneyJournal::faultName(fault) + ")");
}

// ---- reading back ----

bool MoneyMatter::readMatterJson(const Json::Value& j, std::string* why)
{
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const auto charge = fromName<Charge>(kChargeNames, jf::text(j, "charge"));
    if (!charge) return fail("the matter's charge is not one");
    m_charge = *charge;
    m_chargeTrade = jf::text(j, "charge_trade");
    if (!m_chargeTrade.empty() && !validNumber(m_chargeTrade))
        return fail("the matter's paying trade is not a trade number");
    m_amountFen = jf::wholeNumber(j, "amount").value_or(-1);
    if (m_amountFen < -1 || m_amountFen > money::kMaxFen) return fail("the matter's amount is out of range");
    auto flag = [](const Json::Value& o, const char* key) {
        const Json::Value* v = jf::member(o, key);
        return v && v->isBool() && v->asBool();
    };
    m_mayHavePrinted = flag(j, "may_have_printed");
    m_printUnsure = flag(j, "print_unsure");
    m_userEnded = flag(j, "user_ended");
    m_jobLost = flag(j, "job_lost");
    m_setAside = flag(j, "set_aside");
    m_parked = flag(j, "parked");
    m_windowClosed = flag(j, "window_closed");
    m_asideByClose = flag(j, "aside_by_close");
    m_codePayType = jf::integer(j, "code_pay_type");
    if (m_codePayType != 0 && m_codePayType != 2 && m_codePayType != 3)
        return fail("the matter's code request is not one of a pay code");
    m_basis = jf::text(j, "basis");
    m_printsAllowed = std::clamp(jf::integer(j, "prints_allowed"), 0, 1000);
    const Json::Value* trades = jf::member(j, "trades");
    if (trades && !trades->isArray()) return fail("the matter's trades are not a list");
    if (trades && trades->size() > kMaxTrades) return fail("the matter holds too many trades");
    for (const Json::Value& o : trades ? *trades : Json::Value(Json::arrayValue)) {
        Trade t;
        t.number = jf::text(o, "trade");
        if (!validNumber(t.number)) return fail("a trade of the matter is not a trade number");
        if (find(t.number)) return fail("a trade of the matter is there twice");
        t.amountFen = jf::wholeNumber(o, "amount").value_or(-1);
        if (t.amountFen < -1 || t.amountFen > money::kMaxFen) return fail("a trade's amount is out of range");
        t.payType = jf::integer(o, "pay_type", 2);
        const auto heard = fromName<Heard>(kHeardNames, jf::text(o, "heard"));
        const auto use = fromName<Use>(kUseNames, jf::text(o, "use"));
        if (!heard || !use) return fail("a trade's state is not one");
        t.heard = *heard;
        t.use = *use;
        t.shownAt = jf::wholeNumber(o, "shown_at").value_or(0);
        t.told = flag(o, "told");
        t.shared = flag(o, "shared");
        t.besideCharge = flag(o, "beside_charge");
        t.basis = jf::text(o, "basis");
        m_trades.push_back(t);
    }
    const Json::Value* tells = jf::member(j, "tells");
    if (tells && (!tells->isArray() || tells->size() > 2 * kMaxTrades + 4))
        return fail("the matter's tells are not a list");
    for (const Json::Value& id : tells ? *tells : Json::Value(Json::arrayValue)) {
        if (!id.isString() || !knownTell(id.asString())) return fail("a tell of the matter is not one");
        m_tellsOut.push_back(id.asString());
    }
    if (!m_chargeTrade.empty() && !find(m_chargeTrade))
        return fail("the matter's paying trade is not among its trades");
    return true;
}

// A tell id as tellOut() makes them: a kind, and for a trade's tell one of the matter's trades.
bool MoneyMatter::knownTell(const std::string& id) const
{
    const size_t colon = id.find(':');
    const std::string kind = id.substr(0, colon);
    const auto among = [&kind](const auto& kinds) {
        return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
    };
    if (colon == std::string::npos) return among(kTellKinds);
    return among(kTradeTellKinds) && trade(id.substr(colon + 1)) != nullptr;
}

// An entry written before the matter kept its own member: its state and its window's members.
bool MoneyMatter::readOlderEntry(const MoneyJournal::Entry& e, std::string* why)
{
    auto addTrade = [&](const std::string& number, Heard heard) {
        if (number.empty() || !validNumber(number) || find(number)) return;
        Trade t;
        t.number = number;
        t.amountFen = e.amountFen;
        t.heard = heard;
        t.shownAt = e.when;
        m_trades.push_back(t);
    };
    const Json::Value* charged = jf::member(e.resume, "charged");
    const bool wasCharged = charged && charged->isBool() && charged->asBool();
    if (!e.trade.empty() && !validNumber(e.trade)) {
        if (why) *why = "the entry's trade is not a trade number";
        return false;
    }
    m_amountFen = e.trade.empty() ? e.amountFen : -1;
    switch (e.state) {
        case State::Notice:
            if (why) *why = "a notice: only to be told";
            return false;
        case State::QrShown:
            addTrade(e.trade, Heard::Shown);
            if (m_kind == Kind::Job) {
                const Json::Value* pay = jf::member(e.resume, "pay");
                if (pay) addTrade(jf::text(*pay, "trade"), Heard::Shown);
                addTrade(jf::text(e.resume, "newer"), Heard::Shown);
            }
            break;
        case State::PaidNotConfirmed:
        case State::PaidNoOrder:
            if (m_kind == Kind::Job && wasCharged) {
                m_charge = Charge::Made;
                addTrade(e.trade, Heard::Paid);
                if (!e.trade.empty()) {
                    m_chargeTrade = e.trade;
                    m_trades.back().use = Use::Used;
                }
            } else {
                addTrade(e.trade, Heard::Paid);
            }
            break;
        case State::InFlight:
        case State::Unknown: {
            const Json::Value* paid = jf::member(e.resume, "paid");
            // qvrdriver_qt writes InFlight before it asks for a pay code too: nothing was sent or
            // paid then, and an order request in doubt is not what it holds.
            if (m_program == MoneyJournal::kQvrdriver && e.state == State::InFlight &&
                !(paid && paid->isBool() && paid->asBool()) && jf::integer(e.resume, "pay_type", 1) != 1) {
                addTrade(e.trade, Heard::Shown);
                return true;
            }
            m_charge = Charge::NoAnswer;
            // A QR order on its way carried its paid trade; a balance one none.
            if (!e.trade.empty() && (m_kind == Kind::Job || (paid && paid->isBool() && paid->asBool()) ||
                                     m_program == MoneyJournal::kCloudprint)) {
                addTrade(e.trade, Heard::Paid);
                m_chargeTrade = e.trade;
            }
            break;
        }
        case State::Sending:
            m_charge = Charge::Sending;
            break;
    }
    // An older qvrdriver_qt entry, one per code, whose code another payment of its order replaced:
    // that order was paid by the other one, so this trade pays nothing (paid, it is to claim).
    if (m_kind == Kind::Order && m_charge == Charge::None && !m_trades.empty() &&
        !jf::text(e.resume, "replaced_by").empty())
        m_charge = Charge::Made;
    if (m_trades.empty() && m_charge == Charge::None) {
        if (why) *why = "the entry names no trade to resume";
        return false;
    }
    return true;
}

std::optional<MoneyMatter> MoneyMatter::fromEntry(const MoneyJournal::Entry& entry, std::string* why)
{
    Kind kind;
    if (entry.program == MoneyJournal::kVrkMonitor)
        kind = Kind::Job;
    else if (entry.program == MoneyJournal::kCloudprint || entry.program == MoneyJournal::kQvrdriver)
        kind = Kind::Order;
    else {
        if (why) *why = "an entry of another program";
        return std::nullopt;
    }
    if (!entry.order.empty() && !validNumber(entry.order)) {
        if (why) *why = "the entry's order is not an order number";
        return std::nullopt;
    }
    MoneyMatter m(kind, entry.id, entry.program, entry.user, entry.order);
    m.m_when = entry.when;
    Json::Value payload = entry.resume.isObject() ? entry.resume : Json::Value(Json::objectValue);
    const Json::Value* own = jf::member(entry.resume, kMember);
    const bool ok = own && own->isObject() ? m.readMatterJson(*own, why) : m.readOlderEntry(entry, why);
    if (!ok) return std::nullopt;
    // A job's send step moves its entry to Sending on its own, past the member its window wrote.
    if (kind == Kind::Job && entry.state == State::Sending && m.m_charge == Charge::Made) m.m_charge = Charge::Sending;
    // Read back while its send may still run (the send step's own reading): its end is heard.
    m.m_sendReadBack = m.m_charge == Charge::Sending;
    // The journal's word that the job was charged is not the service's: confirmed before it prints.
    m.m_confirmFirst = kind == Kind::Job && (m.m_charge == Charge::Made || m.m_charge == Charge::Sending);
    const Json::Value* kindName = own ? jf::member(*own, "kind") : nullptr;
    if (kindName && jf::text(*own, "kind") != (kind == Kind::Job ? "job" : "order")) {
        if (why) *why = "the matter's kind is not its program's";
        return std::nullopt;
    }
    // Nothing read back is the service's word: every trade is asked again before it counts as paid.
    for (Trade& t : m.m_trades)
        if (t.use == Use::Open) t.readBack = true;
    payload.removeMember(kMember);
    m.m_payload = payload;
    m.m_entryWritten = true;
    return m;
}

std::vector<std::string> MoneyMatter::tradesInSeveral(const std::vector<MoneyJournal::Entry>& entries)
{
    std::map<std::string, std::set<std::string>> entriesOf;  // trade -> ids of the entries naming it
    for (const MoneyJournal::Entry& e : entries) {
        if (validNumber(e.trade)) entriesOf[e.trade].insert(e.id);
        if (const std::optional<MoneyMatter> m = fromEntry(e))
            for (const Trade& t : m->trades()) entriesOf[t.number].insert(e.id);
    }
    std::vector<std::string> out;
    for (const auto& [trade, ids] : entriesOf)
        if (ids.size() > 1) out.push_back(trade);
    return out;
}
