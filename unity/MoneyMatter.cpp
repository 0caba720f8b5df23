#include "MoneyMatter.h"

#include <algorithm>
#include <utility>

#include "ServiceNumber.h"

// The money matter's events from the service and the clock, and the moves they make.

using Outcome = PayingAnswer::Outcome;

MoneyMatter::Action MoneyMatter::act(Action::Do what)
{
    Action a;
    a.what = what;
    return a;
}

MoneyMatter::MoneyMatter(Kind kind, std::string id, std::string program, std::string user, std::string order)
    : m_kind(kind),
      m_id(std::move(id)),
      m_program(std::move(program)),
      m_user(std::move(user)),
      m_order(std::move(order))
{
}

// ---- small queries ----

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

const MoneyMatter::Trade* MoneyMatter::usableTrade() const
{
    for (const Trade& t : m_trades)
        if (t.use == Use::Open && t.heard == Heard::Paid && !t.readBack) return &t;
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
        if (t.use == Use::ToClaim) out.push_back(t);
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
    return m_userEnded || (m_kind == Kind::Order ? m_charge == Charge::Made : m_charge == Charge::Printed);
}

// Nothing is owed either way: the entry can leave.
bool MoneyMatter::settledNow() const
{
    if (m_parked || usableTrade()) return false;
    for (const Trade& t : m_trades)
        if (open(t)) return false;
    if (chargeDone()) return true;
    return m_charge == Charge::None || m_charge == Charge::Refused;
}

bool MoneyMatter::settled() const
{
    return settledNow() && !m_entryWritten && m_writesOut == 0;
}

bool MoneyMatter::waiting() const
{
    if (m_charge == Charge::InFlight || m_pending != Move::None || m_printing || m_awaitingCode) return true;
    if (!m_submitAsked) return false;
    return std::any_of(m_trades.begin(), m_trades.end(), [](const Trade& t) { return t.asking; });
}

// Sending again cannot make a second charge: a job's confirm names its order number (and a trade
// the service must have called paid since the start: with an unpaid one it charges the balance).
// An order request names no payment, so sending it again may make a second order: never.
bool MoneyMatter::idempotentRetry() const
{
    if (m_kind != Kind::Job) return false;
    const Trade* t = m_chargeTrade.empty() ? nullptr : trade(m_chargeTrade);
    if (t && (t->heard != Heard::Paid || t->readBack)) return false;
    return !m_order.empty();
}

// ---- events ----

MoneyMatter::Actions MoneyMatter::submit(int payType, int64_t amountFen)
{
    const bool free = m_charge == Charge::None || m_charge == Charge::Refused;
    if (!free || waiting() || m_question != Question::None || chargeDone()) return finish("submit ignored");
    m_amountFen = amountFen;
    m_submitPayType = payType;
    m_submitAsked = false;
    m_refusal.clear();
    m_fault.clear();
    continueSubmit();
    return finish("submit");
}

void MoneyMatter::ask(Trade& t)
{
    if (t.asking) return;
    t.asking = true;
    Action a = act(Action::Do::AskTrade);
    a.trade = t.number;
    return push(std::move(a));
}

void MoneyMatter::askOpen()
{
    for (Trade& t : m_trades)
        if (open(t)) ask(t);
}

// A submit asks every open trade once before it opens a new code or pays another way.
void MoneyMatter::continueSubmit()
{
    if (!m_submitPayType) return;
    if (Trade* t = usableTrade()) return sendWith(t->number);
    if (!m_submitAsked) {
        m_submitAsked = true;
        askOpen();
        if (std::any_of(m_trades.begin(), m_trades.end(), [](const Trade& t) { return t.asking; })) return;
    }
    if (std::any_of(m_trades.begin(), m_trades.end(), [](const Trade& t) { return t.asking; })) return;
    const int payType = *m_submitPayType;
    m_submitAsked = false;
    if (payType == 1) return sendWith({});
    if (m_trades.size() >= kMaxTrades) {
        m_submitPayType.reset();
        m_refusal = "此任务已打开太多支付码";
        return;
    }
    m_awaitingCode = true;
    Action a = act(Action::Do::AskCode);
    a.payType = payType;
    a.order = m_order;
    return push(std::move(a));
}

MoneyMatter::Actions MoneyMatter::codeShown(const std::string& number, int64_t amountFen, int payType, int64_t now)
{
    if (!m_awaitingCode) return finish("code " + number + " not asked for: not shown");
    m_awaitingCode = false;
    m_submitPayType.reset();
    if (!servicenumber::valid(number)) {
        m_refusal = "服务返回的交易号无效";
        return finish("code refused: the service's trade number is not one");
    }
    if (Trade* t = find(number)) {
        if (!open(*t)) return finish("code " + number + " given again: not shown");
        write(Move::ShowCode, number);
        return finish("code shown again");
    }
    Trade t;
    t.number = number;
    t.amountFen = amountFen >= 0 ? amountFen : -1;
    t.payType = payType;
    t.shownAt = now;
    m_trades.push_back(t);
    write(Move::ShowCode, number);
    return finish("code opened");
}

MoneyMatter::Actions MoneyMatter::codeRefused(const std::string& why)
{
    if (!m_awaitingCode) return finish("code refusal not asked for");
    m_awaitingCode = false;
    m_submitPayType.reset();
    m_refusal = why.empty() ? "服务没有给出支付码" : why;
    return finish("no code: " + why);
}

MoneyMatter::Actions MoneyMatter::chargedForCode()
{
    if (!m_awaitingCode) return finish("charge for a code request not asked for");
    m_awaitingCode = false;
    m_submitPayType.reset();
    m_submitAsked = false;
    m_charge = Charge::Made;
    m_chargeTrade.clear();
    // Its trades stay open: one found paid later is told as a payment to claim.
    if (m_kind == Kind::Job) startPrint();
    return finish("charged in answer to a code request");
}

void MoneyMatter::claim(Trade& t)
{
    t.use = Use::ToClaim;
    t.told = true;
    const std::string what = m_kind == Kind::Job ? "此任务" : "订单";
    return push(tell("这笔扫码支付已到账（" + tradeText(t) + "），但没有用于" + what +
                     "，也不会再用于打印或生成订单。请凭交易号联系客服退款。"));
}

void MoneyMatter::expire(Trade& t)
{
    t.use = Use::Expired;
    t.told = true;
    t.asking = false;
    return push(tell("支付码已过期，没有查到这笔支付（" + tradeText(t) + "）。如果已经付款，请凭交易号联系客服。"));
}

// The service's own word: this trade is paid.
void MoneyMatter::afterPaid(Trade& t)
{
    if (t.use != Use::Open || t.number == m_chargeTrade) return;
    const bool free = (m_charge == Charge::None || m_charge == Charge::Refused) && !chargeDone();
    const Trade* other = usableTrade();
    if (!free || (other && other != &t) || m_parked) return claim(t);
    if (m_windowClosed) {
        // The user left this window; the money came later: it needs them again.
        m_windowClosed = false;
        Action reopen = act(Action::Do::Reopen);
        reopen.trade = t.number;
        push(std::move(reopen));
        return push(
            tell("扫码支付已到账（" + tradeText(t) + "），" + (m_kind == Kind::Job ? "尚未打印。" : "订单尚未生成。")));
    }
    // Paid while the user waits on it: go on as they asked. Found otherwise: they choose.
    if (m_payWindowOpen || m_submitPayType) return sendWith(t.number);
}

MoneyMatter::Actions MoneyMatter::pollAnswer(const std::string& number, Outcome outcome, const std::string& named)
{
    Trade* t = find(number);
    if (!t) return finish("poll answer about trade " + number + ", not this matter's");
    t->asking = false;
    std::string what = "poll of trade " + number + ": " + PayingAnswer::name(outcome);
    if (outcome == Outcome::Done && !named.empty() && named != number) {
        outcome = Outcome::Unknown;
        what += " naming trade " + named + ", taken as no answer";
    }
    switch (outcome) {
        case Outcome::Done:
            t->heard = Heard::Paid;
            t->readBack = false;
            if (t->use == Use::Expired)
                claim(*t);
            else
                afterPaid(*t);
            break;
        case Outcome::Refused:
            t->heard = Heard::NotYet;
            t->readBack = false;
            break;
        case Outcome::Unknown:
            t->heard = Heard::NoAnswer;
            break;
    }
    if (outcome == Outcome::Refused && t->lastAsk && t->use == Use::Open) expire(*t);
    if (m_submitPayType && m_pending == Move::None && m_charge != Charge::InFlight) {
        continueSubmit();
    }
    return finish(what);
}

MoneyMatter::Actions MoneyMatter::payWindowClosed()
{
    if (!m_payWindowOpen) return finish("pay window closed");
    m_payWindowOpen = false;
    askOpen();
    return finish("pay window closed, its trade asked once more");
}

void MoneyMatter::sendWith(const std::string& number)
{
    m_chargeBefore = m_charge;
    m_tradeBefore = m_chargeTrade;
    m_charge = Charge::InFlight;
    m_chargeTrade = number;
    m_submitPayType.reset();
    m_submitAsked = false;
    m_question = Question::None;
    m_refusal.clear();
    if (m_payWindowOpen) {
        m_payWindowOpen = false;
        push(act(Action::Do::HideCode));
    }
    write(Move::SendPaying, number);
}

void MoneyMatter::startPrint()
{
    m_chargeBefore = m_charge;
    m_tradeBefore = m_chargeTrade;
    m_charge = Charge::Sending;
    m_question = Question::None;
    return write(Move::Print, {});
}

MoneyMatter::Actions MoneyMatter::payingAnswer(Outcome outcome, const std::string& order, const std::string& why)
{
    if (m_charge != Charge::InFlight || m_pending == Move::SendPaying)
        return finish(std::string("paying answer not waited for: ") + PayingAnswer::name(outcome));
    std::string what = std::string("paying answer: ") + PayingAnswer::name(outcome);
    switch (outcome) {
        case Outcome::Done: {
            m_charge = Charge::Made;
            if (m_kind == Kind::Order && servicenumber::valid(order)) m_order = order;
            if (Trade* t = find(m_chargeTrade)) t->use = Use::Used;
            for (Trade& t : m_trades)
                if (t.use == Use::Open && t.heard == Heard::Paid && !t.readBack) {
                    claim(t);
                }
            if (m_kind == Kind::Job) {
                startPrint();
            }
            break;
        }
        case Outcome::Refused:
            // A resend refused says nothing of the first request, which may have gone through.
            m_charge = m_chargeBefore == Charge::NoAnswer ? Charge::NoAnswer : Charge::Refused;
            m_refusal = why;
            if (m_charge == Charge::NoAnswer) {
                m_chargeTrade = m_tradeBefore;
                break;
            }
            // A paid trade the service would not take stays usable, or is claimed when the user closes.
            m_chargeTrade.clear();
            break;
        case Outcome::Unknown:
            m_charge = Charge::NoAnswer;
            break;
    }
    return finish(what + (why.empty() ? "" : " (" + why + ")"));
}

MoneyMatter::Actions MoneyMatter::sendEnded(SendEnd end)
{
    if (!m_printing && !m_sendReadBack) return finish("send end not waited for");
    m_printing = false;
    m_sendReadBack = false;
    switch (end) {
        case SendEnd::Whole:
            m_charge = Charge::Printed;
            m_mayHavePrinted = false;
            return finish("printed");
        case SendEnd::NoneTaken:
            m_charge = Charge::Made;
            return finish("the send took nothing: not printed");
        case SendEnd::Partial:
            m_mayHavePrinted = true;
            return finish("the send stopped midway: it may have printed");
    }
    return finish("send ended");
}

// Each open trade is asked about, or told once its code's validity has passed.
void MoneyMatter::watch(int64_t now)
{
    for (Trade& t : m_trades) {
        if (!open(t)) continue;
        // Past its validity it is asked again: it may have been paid in time and not seen yet. Told
        // as expired once the service says it is not paid, or when it has not answered for a while.
        if (now - t.shownAt >= kCodeValiditySeconds) {
            if (t.lastAsk && !t.asking && now - t.shownAt >= kCodeValiditySeconds + kLastAskSeconds) {
                expire(t);
                continue;
            }
            t.lastAsk = true;
        }
        ask(t);
    }
}

MoneyMatter::Actions MoneyMatter::tick(int64_t now)
{
    watch(now);
    return finish("watch");
}

MoneyMatter::Actions MoneyMatter::resumed(int64_t now)
{
    m_sendReadBack = false;  // the send that began ended with the program
    if (m_charge == Charge::InFlight) m_charge = Charge::NoAnswer;
    // The send began before the end: the printer may have the job.
    if (m_charge == Charge::Sending) m_mayHavePrinted = true;
    // A code shown at a time not kept is watched for its whole validity from now.
    for (Trade& t : m_trades)
        if (t.shownAt <= 0) t.shownAt = now;
    if (m_parked) {
        m_parked = false;
        push(tell("上次稍后再查的" + std::string(m_kind == Kind::Job ? "任务" : "订单") + "（" + numbersText() +
                  "）：请在订单记录中查看，或凭这些号码联系客服。"));
    }
    watch(now);
    return finish("resumed after the program ended");
}
