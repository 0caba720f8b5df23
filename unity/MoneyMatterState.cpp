#include <algorithm>
#include <utility>

#include "MoneyMatter.h"

// What the matter's state says: what is watched, usable, owed, waited for.

namespace {

bool anyAsking(const std::vector<MoneyMatter::Trade>& trades)
{
    return std::any_of(trades.begin(), trades.end(), [](const MoneyMatter::Trade& t) { return t.asking; });
}

// A trade the service called paid, or the one a charge went with, is never told as expired.
bool expires(const MoneyMatter::Trade& t, const std::string& chargeTrade)
{
    return t.heard != MoneyMatter::Heard::Paid && t.number != chargeTrade;
}

}  // namespace

MoneyMatter::Trade* MoneyMatter::find(const std::string& number)
{
    for (Trade& t : m_trades)
        if (t.number == number) return &t;
    return nullptr;
}

const MoneyMatter::Trade* MoneyMatter::trade(const std::string& number) const
{
    for (const Trade& t : m_trades)
        if (t.number == number) return &t;
    return nullptr;
}

// Still watched: not settled one way or the other, and not known paid by the service's own word.
bool MoneyMatter::open(const Trade& t) const
{
    return t.use == Use::Open && !(t.heard == Heard::Paid && !t.readBack);
}

// A new code whose entry is not written yet: it has not shown, so nobody can have paid it.
bool MoneyMatter::awaitingShow(const Trade& t) const
{
    return m_pendingNew && m_pending == Move::ShowCode && t.number == m_pendingTrade;
}

// Paid by the service's own word, not used, and made for this very order: it may pay it.
bool MoneyMatter::usable(const Trade& t) const
{
    return t.use == Use::Open && t.heard == Heard::Paid && !t.readBack && !t.shared && t.basis == m_basis;
}

const MoneyMatter::Trade* MoneyMatter::usableTrade() const
{
    for (const Trade& t : m_trades)
        if (usable(t)) return &t;
    return nullptr;
}

MoneyMatter::Trade* MoneyMatter::usableTrade()
{
    return const_cast<Trade*>(std::as_const(*this).usableTrade());
}

std::vector<MoneyMatter::Trade> MoneyMatter::claims() const
{
    std::vector<Trade> out;
    for (const Trade& t : m_trades)
        if (t.use == Use::ToClaim || t.use == Use::MaybeUsed) out.push_back(t);
    return out;
}

std::vector<std::string> MoneyMatter::watched() const
{
    std::vector<std::string> out;
    for (const Trade& t : m_trades)
        if (open(t)) out.push_back(t.number);
    return out;
}

bool MoneyMatter::chargeDone() const
{
    return m_userEnded || m_jobLost || (m_kind == Kind::Order ? m_charge == Charge::Made : m_charge == Charge::Printed);
}

// Something is owed either way: a trade open or paid and unused, a charge or order not done.
bool MoneyMatter::owing() const
{
    if (m_parked) return true;
    // The trade of a paying request the user ended (set aside once told at a start) is owed no more.
    for (const Trade& t : m_trades)
        if (t.use == Use::Open && !(m_userEnded && t.number == m_chargeTrade)) return true;
    if (chargeDone()) return false;
    return !(m_charge == Charge::None || m_charge == Charge::Refused);
}

bool MoneyMatter::atStake() const
{
    return owing();
}

// Nothing is owed either way, and every box was closed: the entry can leave.
bool MoneyMatter::settledNow() const
{
    return !owing() && m_tellsOut.empty();
}

bool MoneyMatter::settled() const
{
    return settledNow() && !m_entryWritten && m_writesOut == 0;
}

bool MoneyMatter::waiting() const
{
    if (m_charge == Charge::InFlight || m_pending != Move::None || m_printing || m_awaitingCode || m_confirming)
        return true;
    return m_submitAsked && anyAsking(m_trades);
}

bool MoneyMatter::orderFixed() const
{
    return !(m_charge == Charge::None || m_charge == Charge::Refused) || chargeDone() || waiting();
}

bool MoneyMatter::dueToAsk(int64_t now) const
{
    return std::any_of(m_trades.begin(), m_trades.end(), [&](const Trade& t) {
        return open(t) && !t.asking && (t.askedAt == 0 || now - t.askedAt >= kAskEverySeconds);
    });
}

bool MoneyMatter::needsWindow() const
{
    if (chargeDone() || m_setAside) return false;
    if (m_charge == Charge::NoAnswer || m_charge == Charge::Made || m_charge == Charge::Sending) return true;
    return usableTrade() != nullptr;
}

bool MoneyMatter::mayExpire(const std::string& number) const
{
    const Trade* t = trade(number);
    return t && t->use == Use::Open && expires(*t, m_chargeTrade);
}

// Sending again cannot make a second charge: a job's confirm names its order number (and a trade
// the service must have called paid since the start: with an unpaid one it charges the balance).
// An order request names no payment, so sending it again may make a second order: never.
bool MoneyMatter::idempotentRetry() const
{
    if (m_kind != Kind::Job) return false;
    const Trade* t = m_chargeTrade.empty() ? nullptr : trade(m_chargeTrade);
    if (t && (t->heard != Heard::Paid || t->readBack || t->shared)) return false;
    return !m_order.empty();
}

bool MoneyMatter::showsAtStart() const
{
    if (!owing() || chargeDone() || m_setAside) return false;
    if (m_charge == Charge::NoAnswer) return true;
    const bool unknownTrade =
        std::any_of(m_trades.begin(), m_trades.end(), [&](const Trade& t) { return open(t) && t.heard == Heard::NoAnswer; });
    return unknownTrade || !m_windowClosed;
}

namespace {

// An age at now as a state key holds it: "-" for never, and every age past `beyond` one.
std::string age(int64_t now, int64_t at, int64_t beyond)
{
    return at == 0 ? std::string("-") : std::to_string(std::clamp<int64_t>(now - at, -1, beyond));
}

}  // namespace

std::string MoneyMatter::stateKey(int64_t now) const
{
    const int64_t old = kCodeValiditySeconds + kLastAskSeconds;
    std::string k = describe();
    for (bool f : {m_mayHavePrinted, m_printing, m_sendReadBack, m_printUnsure, m_userEnded, m_setAside,
                   m_asideByClose, m_parked, m_windowClosed, m_confirmFirst, m_confirming, m_pendingNew,
                   m_payWindowOpen, m_entryWritten, m_submitAsked, m_awaitingCode, m_drawn,
                   m_question != Question::None})
        k += f ? '1' : '0';
    for (const std::string& part :
         {std::to_string(m_printsAllowed), std::string(name(m_chargeBefore)), m_tradeBefore,
          std::to_string(m_codePayType), m_basis, std::to_string(static_cast<int>(m_pending)), m_pendingTrade,
          std::to_string(m_writesOut), m_submitPayType ? std::to_string(*m_submitPayType) : std::string("-"),
          m_refusal, m_fault, m_lastKey, m_said, age(now, m_now, kAskEverySeconds)})
        k.append("|").append(part);
    for (Choice c : m_offered) k.append(name(c)).append(",");
    for (const std::string& id : m_tellsOut) k.append("|").append(id);
    for (const Trade& t : m_trades) {
        k.append("|").append(t.number).append(":").append(std::to_string(t.amountFen)).append(":");
        k.append(std::to_string(t.payType)).append(name(t.heard)).append(name(t.use)).append(t.basis).append(":");
        k.append(age(now, t.shownAt, old)).append(":").append(age(now, t.askedAt, kAskEverySeconds)).append(":");
        for (bool f : {t.readBack, t.told, t.shared, t.besideCharge, t.asking, t.lastAsk}) k += f ? '1' : '0';
        k += std::to_string(t.askedBefore);
    }
    return k;
}
