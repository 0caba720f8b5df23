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
    t.askedAt = m_now;
    Action a = act(Action::Do::AskTrade);
    a.trade = t.number;
    return push(std::move(a));
}

void MoneyMatter::askOpen()
{
    for (Trade& t : m_trades)
        if (open(t) && !awaitingShow(t)) ask(t);
}

// A submit asks every open trade once before it opens a new code or pays another way.
void MoneyMatter::continueSubmit()
{
    if (!m_submitPayType) return;
    if (Trade* t = usableTrade()) return sendWith(t->number);
    if (!m_submitAsked) {
        m_submitAsked = true;
        askOpen();
    }
    if (std::any_of(m_trades.begin(), m_trades.end(), [](const Trade& t) { return t.asking; })) return;
    const int payType = *m_submitPayType;
    m_submitAsked = false;
    if (payType == 1) return sendWith({});
    // A code of this order whose payment is not known may be paid: no new code beside it.
    for (const Trade& t : m_trades) {
        if (!open(t) || t.shared || t.basis != m_basis || t.heard == Heard::NotYet || t.heard == Heard::Shown) continue;
        m_submitPayType.reset();
        m_refusal = "上一张支付码（交易号：" + t.number + "）的付款结果还没有确认，请稍后再试，请勿重复支付";
        return;
    }
    if (m_trades.size() >= kMaxTrades) {
        m_submitPayType.reset();
        m_refusal = "此任务已打开太多支付码";
        return;
    }
    if (m_kind == Kind::Job) return requestCode(payType);
    m_submitPayType.reset();
    m_awaitingCode = true;
    Action a = act(Action::Do::AskCode);
    a.payType = payType;
    a.order = m_order;
    return push(std::move(a));
}

// A job's code request may charge it (a paid trade of its order pays it): a paying request,
// written down as one before it leaves.
void MoneyMatter::requestCode(int payType)
{
    m_chargeBefore = m_charge;
    m_tradeBefore = m_chargeTrade;
    m_charge = Charge::InFlight;
    m_chargeTrade.clear();
    m_codePayType = payType;
    m_submitPayType.reset();
    m_submitAsked = false;
    m_question = Question::None;
    m_refusal.clear();
    write(Move::AskCode, {});
}

// The code request was answered: nothing of it is on its way any more.
void MoneyMatter::answerToCode()
{
    m_awaitingCode = false;
    m_submitPayType.reset();
    m_submitAsked = false;
}

MoneyMatter::Actions MoneyMatter::codeShown(const std::string& number, int64_t amountFen, int payType, int64_t now)
{
    if (!m_awaitingCode) return finish("code " + number + " not asked for: not shown");
    answerToCode();
    m_now = std::max(m_now, now);
    if (m_codePayType != 0) {
        // A code, not a charge: the service has not charged the job.
        m_codePayType = 0;
        m_charge = Charge::None;
        m_chargeTrade.clear();
        settleBeside();
    }
    // A paid trade is being used meanwhile: the order needs no code, and nobody saw this one.
    if (!(m_charge == Charge::None || m_charge == Charge::Refused) || m_pending != Move::None)
        return finish("code " + number + " came while the order is paid another way: not shown");
    if (!servicenumber::valid(number)) {
        m_refusal = "服务返回的交易号无效";
        return finish("code refused: the service's trade number is not one");
    }
    if (Trade* t = find(number)) {
        if (!open(*t) || t->basis != m_basis) return finish("code " + number + " given again: not shown");
        m_pendingNew = false;
        write(Move::ShowCode, number);
        return finish("code shown again");
    }
    Trade t;
    t.number = number;
    t.amountFen = amountFen >= 0 ? amountFen : -1;
    t.payType = payType;
    t.shownAt = now;
    t.basis = m_basis;
    m_trades.push_back(t);
    m_pendingNew = true;
    write(Move::ShowCode, number);
    return finish("code opened");
}

MoneyMatter::Actions MoneyMatter::codeRefused(const std::string& why)
{
    if (!m_awaitingCode) return finish("code refusal not asked for");
    answerToCode();
    if (m_codePayType != 0) {
        // A refusal of a request sent again says nothing of the first one, which may have charged.
        m_charge = m_chargeBefore;
        m_chargeTrade = m_tradeBefore;
        if (m_charge != Charge::NoAnswer) m_codePayType = 0;
        settleBeside();
    }
    m_refusal = why.empty() ? "服务没有给出支付码" : why;
    return finish("no code: " + why);
}

MoneyMatter::Actions MoneyMatter::codeLost(const std::string& why)
{
    if (!m_awaitingCode) return finish("lost code answer not asked for");
    answerToCode();
    if (m_codePayType != 0) {
        m_charge = Charge::NoAnswer;
        settleBeside();
        return finish("the code request's answer settled nothing (" + why + "): the job may be charged");
    }
    m_refusal = "没有收到支付码";
    return finish("the code request's answer settled nothing (" + why + "): nothing was opened");
}

MoneyMatter::Actions MoneyMatter::chargedForCode()
{
    if (!m_awaitingCode) return finish("charge for a code request not asked for");
    answerToCode();
    m_codePayType = 0;
    m_charge = Charge::Made;
    m_chargeTrade.clear();
    madeUnnamed();
    if (m_kind == Kind::Job) startPrint();
    return finish("charged in answer to a code request");
}

// The answer to a request that named no payment came: a paid trade held for it is told if the
// request may have taken it, and is free again if it did not.
void MoneyMatter::settleBeside()
{
    for (Trade& t : m_trades) {
        if (t.use != Use::Open || t.heard != Heard::Paid || t.readBack || !t.besideCharge) continue;
        if (m_charge == Charge::NoAnswer) {
            maybeUsed(t);
        } else if (m_charge == Charge::None || m_charge == Charge::Refused) {
            t.besideCharge = false;
            afterPaid(t);
        }
    }
}

// The charge or order was made by an answer that named no payment: a trade open now may be what
// paid it, and one paid already is told so.
void MoneyMatter::madeUnnamed()
{
    for (Trade& t : m_trades) {
        if (t.use != Use::Open) continue;
        t.besideCharge = true;
        // A "not yet" asked before the charge may still come: the matter's own ask, and the pay
        // window's poll while it shows a code. Answers name no poll: once one was heard, the
        // matter's own ask may be the one still out.
        t.askedBefore = (t.asking || t.heard != Heard::Shown ? 1 : 0) + (m_payWindowOpen ? 1 : 0);
        if (t.heard == Heard::Paid && !t.readBack) maybeUsed(t);
    }
}

void MoneyMatter::claim(Trade& t)
{
    t.use = Use::ToClaim;
    t.told = true;
    t.asking = false;
    tellOut("claim:" + t.number);
}

void MoneyMatter::maybeUsed(Trade& t)
{
    t.use = Use::MaybeUsed;
    t.told = true;
    t.asking = false;
    tellOut("claim:" + t.number);
}

void MoneyMatter::expire(Trade& t)
{
    t.use = Use::Expired;
    t.told = true;
    t.asking = false;
    tellOut("expire:" + t.number);
}

// The service's own word: this trade is paid.
void MoneyMatter::afterPaid(Trade& t)
{
    if (t.number == m_chargeTrade) return;
    // A request that names no payment is on its way, or in doubt: it may take this trade. Its
    // answer decides; in doubt, it may have.
    if (t.use == Use::Open && m_chargeTrade.empty() && (m_charge == Charge::InFlight || m_charge == Charge::NoAnswer)) {
        t.besideCharge = true;
        if (m_charge == Charge::NoAnswer) maybeUsed(t);
        return;
    }
    if (t.use == Use::Expired || (t.use == Use::Open && t.besideCharge))
        return t.besideCharge ? maybeUsed(t) : claim(t);
    if (t.use != Use::Open) return;
    const bool free = (m_charge == Charge::None || m_charge == Charge::Refused) && !chargeDone();
    const bool other =
        std::any_of(m_trades.begin(), m_trades.end(), [&](const Trade& u) { return &u != &t && usable(u); });
    if (!free || other || m_parked || !usable(t)) return claim(t);
    if (m_windowClosed) {
        // The user left this window; the money came later: it needs them again.
        m_windowClosed = false;
        Action reopen = act(Action::Do::Reopen);
        reopen.trade = t.number;
        push(std::move(reopen));
        return tellOut("paid:" + t.number);
    }
    // Paid while the user waits on it: go on as they asked. Found otherwise: they choose.
    if (m_payWindowOpen || m_submitPayType) return sendWith(t.number);
}

MoneyMatter::Actions MoneyMatter::pollAnswer(const std::string& number, Outcome outcome, const std::string& named)
{
    Trade* t = find(number);
    if (!t) return finish("poll answer about trade " + number + ", not this matter's");
    // The matter's own ask, made once every poll sent before the code's end was answered, is the
    // last one that counts (answers name no poll: the pay window's may come in its place).
    const bool lastAnswer =
        std::exchange(t->asking, false) && t->askedAt - t->shownAt >= kCodeValiditySeconds + kPollAnswerSeconds;
    const bool askedBefore = t->askedBefore > 0;
    if (askedBefore) --t->askedBefore;
    std::string what = "poll of trade " + number + ": " + PayingAnswer::name(outcome);
    if (outcome == Outcome::Done && !named.empty() && named != number) {
        outcome = Outcome::Unknown;
        what += " naming trade " + named + ", taken as no answer";
    }
    // Paid by the service's word stays paid: a late "not yet" or a poll that settled nothing says
    // nothing against it. The journal's "paid" is not the service's word: an answer replaces it.
    const bool paidBefore = t->heard == Heard::Paid && !t->readBack;
    switch (outcome) {
        case Outcome::Done:
            t->heard = Heard::Paid;
            t->readBack = false;
            afterPaid(*t);
            break;
        case Outcome::Refused:
            if (paidBefore) {
                what += ", after a paid answer: still paid";
                break;
            }
            t->heard = Heard::NotYet;
            t->readBack = false;
            // Not paid after the charge was made: a payment now did not pay it.
            if (!askedBefore) t->besideCharge = false;
            // A "not yet" that may have been asked before the code's end says nothing of a
            // payment in its last minutes: the watch asks once more.
            if (t->lastAsk && t->use == Use::Open && lastAnswer) expire(*t);
            break;
        case Outcome::Unknown:
            // Settles nothing: a "paid" read back stays, so the trade never expires.
            if (t->heard != Heard::Paid) t->heard = Heard::NoAnswer;
            break;
    }
    if (m_submitPayType && m_pending == Move::None && m_charge != Charge::InFlight) continueSubmit();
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

// A charge read back is the journal's word, not the service's: the same order is confirmed again
// (which cannot charge twice) before the job prints. The entry already says charged.
void MoneyMatter::confirmCharge()
{
    m_confirming = true;
    m_question = Question::None;
    m_refusal.clear();
    Action a = act(Action::Do::SendPaying);
    a.order = m_order;
    a.trade = m_chargeTrade;
    push(std::move(a));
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
    if (m_confirming) {
        m_confirming = false;
        if (outcome != Outcome::Done) {
            m_refusal = why.empty() ? "没有得到服务的确认" : why;
            return finish(std::string("the charge read back was not confirmed: ") + PayingAnswer::name(outcome));
        }
        m_confirmFirst = false;
        startPrint();
        return finish("the charge read back is confirmed by the service");
    }
    if (m_charge != Charge::InFlight || m_pending == Move::SendPaying || m_awaitingCode || m_codePayType != 0)
        return finish(std::string("paying answer not waited for: ") + PayingAnswer::name(outcome));
    std::string what = std::string("paying answer: ") + PayingAnswer::name(outcome);
    switch (outcome) {
        case Outcome::Done: {
            m_charge = Charge::Made;
            if (m_kind == Kind::Order && servicenumber::valid(order)) m_order = order;
            if (Trade* t = find(m_chargeTrade)) t->use = Use::Used;
            if (m_chargeTrade.empty()) madeUnnamed();
            for (Trade& t : m_trades)
                if (t.use == Use::Open && t.heard == Heard::Paid && !t.readBack) afterPaid(t);
            if (m_kind == Kind::Job) startPrint();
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
    settleBeside();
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

// Each open trade is asked about, or told once its code's validity has passed and the last asks
// did not find it paid. A trade the service called paid, or the one a charge went with, is only
// asked: it never expires.
void MoneyMatter::watch(int64_t now)
{
    m_now = std::max(m_now, now);
    for (Trade& t : m_trades) {
        if (!open(t) || awaitingShow(t)) continue;
        if (mayExpire(t.number) && now - t.shownAt >= kCodeValiditySeconds) {
            // Told once an ask made past the validity went unanswered for the last asks' time.
            const bool askedPast = t.askedAt - t.shownAt >= kCodeValiditySeconds + kPollAnswerSeconds;
            if (t.lastAsk && !t.asking && askedPast && now - t.shownAt >= kCodeValiditySeconds + kLastAskSeconds) {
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
    // What was told and whose box was not closed is told again.
    for (const std::string& id : m_tellsOut) pushTell(id, true);
    if (m_parked) {
        m_parked = false;
        if (std::find(m_tellsOut.begin(), m_tellsOut.end(), "aside") == m_tellsOut.end()) {
            m_tellsOut.push_back("aside");
            pushTell("aside", true);
        }
    }
    watch(now);
    return finish("resumed after the program ended");
}
