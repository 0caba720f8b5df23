#include <algorithm>

#include "MoneyMatter.h"
#include "ServiceNumber.h"

// The user's and the window's events: closing, the answers to what the matter offers, a box closed,
// a window opened again, the order changed.

MoneyMatter::Actions MoneyMatter::closeRequested()
{
    if (waiting()) return finish("close asked while a request is on its way: waits");
    const bool atStake = !chargeDone() && (usableTrade() || m_charge == Charge::NoAnswer || m_charge == Charge::Made ||
                                           m_charge == Charge::Sending);
    if (atStake) {
        m_question = Question::Close;
        return finish("close asked: the user is told what is at stake");
    }
    if (m_payWindowOpen) {
        m_payWindowOpen = false;
        push(act(Action::Do::HideCode));
    }
    askOpen();
    m_windowClosed = true;
    push(act(Action::Do::Close));
    return finish("window closed");
}

// Set aside ("稍后再查", or closing the window with the charge in doubt): told with its numbers
// now and again at the next start.
void MoneyMatter::park(bool byClose)
{
    m_setAside = true;
    m_asideByClose = byClose;
    m_userEnded = true;
    m_parked = true;
    m_windowClosed = true;
    m_payWindowOpen = false;
    m_question = Question::None;
    for (Trade& t : m_trades)
        if (t.use == Use::Open && t.heard == Heard::Paid && !t.readBack) afterPaid(t);
    // Not kept among the tells out: set aside, it is told again at the next start anyway.
    pushTell("aside", false);
    push(act(Action::Do::Close));
}

// The user's way out of a state at stake.
void MoneyMatter::endByUser(Choice choice)
{
    m_question = Question::None;
    if (m_charge == Charge::NoAnswer) return park(choice == Choice::CloseAnyway);
    // Every paid trade not used is told, not only the first.
    if (!chargeDone() && (m_charge == Charge::None || m_charge == Charge::Refused))
        for (Trade& t : m_trades)
            if (usable(t)) claim(t);
    if (m_kind == Kind::Job && (m_charge == Charge::Made || m_charge == Charge::Sending)) {
        m_userEnded = true;
        m_printUnsure = m_mayHavePrinted;
        tellOut("ended");
    }
    if (choice == Choice::CloseAnyway) {
        m_windowClosed = true;
        m_payWindowOpen = false;
        push(act(Action::Do::Close));
    }
}

MoneyMatter::Actions MoneyMatter::choose(Choice choice)
{
    const std::vector<Choice> offered = offers();
    if (std::find(offered.begin(), offered.end(), choice) == offered.end() && choice != Choice::Ok)
        return finish(std::string("choice ") + name(choice) + " not offered");
    const std::string what = std::string("the user chose ") + name(choice);
    switch (choice) {
        case Choice::Pay:
        case Choice::Ok:
            return finish(what);
        case Choice::Close:
            return closeRequested();
        case Choice::Cancel:
            m_question = Question::None;
            return finish(what);
        case Choice::Retry:
            if (m_charge == Charge::NoAnswer && m_codePayType != 0) {
                // The same request again, once the open codes were asked: one may be paid.
                m_submitPayType = m_codePayType;
                m_submitAsked = false;
                continueSubmit();
                return finish(what + ": the code request sent again for the same order");
            }
            if (m_charge == Charge::NoAnswer) {
                sendWith(m_chargeTrade);
                return finish(what + ": the same numbers sent again");
            }
            // Offered otherwise only for a charged job that did not print.
            if (m_confirmFirst) {
                confirmCharge();
                return finish(what + ": the charge read back is confirmed before it prints");
            }
            startPrint();
            return finish(what + ": the charged job is printed");
        case Choice::UsePayment:
            sendWith(usableTrade()->number);
            return finish(what);
        case Choice::PrintAgain:
            ++m_printsAllowed;
            if (m_confirmFirst) {
                confirmCharge();
                return finish(what + ": the user said Yes; the charge read back is confirmed first");
            }
            startPrint();
            return finish(what + ": the user said Yes to printing again");
        case Choice::DontPrint:
        case Choice::CloseAnyway:
            endByUser(choice);
            return finish(what);
        case Choice::OrderExists:
            m_charge = Charge::Made;
            m_userEnded = true;
            if (Trade* t = find(m_chargeTrade)) t->use = Use::Used;
            if (m_chargeTrade.empty()) madeUnnamed();
            tellOut("exists");
            return finish(what + ": settled by the user's word");
        case Choice::CheckLater:
            park(false);
            return finish(what + ": set aside");
    }
    return finish(what);
}

MoneyMatter::Actions MoneyMatter::told(const std::string& tellId)
{
    const auto it = std::find(m_tellsOut.begin(), m_tellsOut.end(), tellId);
    if (it == m_tellsOut.end()) return finish("box " + tellId + " closed, not one out");
    m_tellsOut.erase(it);
    return finish("the user closed the box " + tellId);
}

MoneyMatter::Actions MoneyMatter::windowOpened()
{
    m_windowClosed = false;
    return finish("a window shows the matter");
}

MoneyMatter::Actions MoneyMatter::orderChanged(const std::string& basis, int64_t amountFen, const std::string& order)
{
    const bool sameOrder = order.empty() || order == m_order;
    if (basis == m_basis && amountFen == m_amountFen && sameOrder) return finish("the order is as it was");
    if (orderFixed()) return finish("the order changed while money may have moved for it: not taken");
    if (!sameOrder && servicenumber::valid(order)) m_order = order;
    m_basis = basis;
    m_amountFen = amountFen;
    if (m_payWindowOpen) {
        m_payWindowOpen = false;
        push(act(Action::Do::HideCode));
    }
    // A code made for the order as it was pays no other: paid, it is to claim; open, it stays
    // watched and the user hears that it will not pay this one.
    for (Trade& t : m_trades) {
        if (t.use != Use::Open || t.basis == m_basis) continue;
        if (t.heard == Heard::Paid && !t.readBack)
            claim(t);
        else
            tellOut("changed:" + t.number);
    }
    return finish("the order changed");
}

MoneyMatter::Actions MoneyMatter::sharedTrade(const std::string& number)
{
    Trade* t = find(number);
    if (!t) return finish("trade " + number + " stands in another entry, not in this one");
    if (t->shared) return finish("trade " + number + " stands in another entry: told before");
    t->shared = true;
    if (t->use == Use::Open && t->heard == Heard::Paid && !t->readBack)
        claim(*t);
    else if (t->use == Use::Open || t->number == m_chargeTrade)
        tellOut("shared:" + t->number);
    return finish("trade " + number + " stands in another entry too: never used");
}

MoneyMatter::Actions MoneyMatter::jobLost()
{
    if (m_kind != Kind::Job || chargeDone()) return finish("the job's files are gone: nothing is left to print");
    m_question = Question::None;
    m_payWindowOpen = false;
    m_submitPayType.reset();
    m_submitAsked = false;
    for (Trade& t : m_trades)
        if (usable(t)) claim(t);
    const bool charged = m_charge != Charge::None && m_charge != Charge::Refused;
    if (m_charge == Charge::InFlight) m_charge = Charge::NoAnswer;
    m_jobLost = true;
    m_printUnsure = m_mayHavePrinted || m_charge == Charge::Sending;
    if (charged) tellOut("lost");
    return finish("the job's files are gone: it cannot print");
}
