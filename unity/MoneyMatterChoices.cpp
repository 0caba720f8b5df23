#include <algorithm>

#include "MoneyMatter.h"

// The user's way out: closing the window and the answers to what the matter offers.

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

void MoneyMatter::park()
{
    m_setAside = true;
    m_userEnded = true;
    m_parked = true;
    m_windowClosed = true;
    m_payWindowOpen = false;
    m_question = Question::None;
    for (Trade& t : m_trades)
        if (t.use == Use::Open && t.heard == Heard::Paid && !t.readBack && t.number != m_chargeTrade) {
            claim(t);
        }
    push(tell("已记下此" + std::string(m_kind == Kind::Job ? "任务" : "订单") + "（" + numbersText() +
              "），下次启动时会再提醒。请在订单记录中查看，或凭这些号码联系客服。"));
    push(act(Action::Do::Close));
}

// The user's way out of a state at stake.
void MoneyMatter::endByUser(Choice choice)
{
    m_question = Question::None;
    if (m_charge == Charge::NoAnswer) return park();
    if (Trade* t = usableTrade(); t && !chargeDone() && (m_charge == Charge::None || m_charge == Charge::Refused))
        claim(*t);
    if (m_kind == Kind::Job && (m_charge == Charge::Made || m_charge == Charge::Sending)) {
        m_userEnded = true;
        if (m_mayHavePrinted) {
            m_printUnsure = true;
            push(tell("不会再次打印（" + numbersText() + "）。如果没有打印出来，请凭订单号联系客服。"));
        } else {
            push(tell("此任务已扣费（" + numbersText() + "），没有打印。请凭订单号联系客服退款。"));
        }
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
            if (m_charge == Charge::NoAnswer) {
                sendWith(m_chargeTrade);
                return finish(what + ": the same numbers sent again");
            }
            // Offered otherwise only for a charged job that did not print.
            startPrint();
            return finish(what + ": the charged job is printed");
        case Choice::UsePayment:
            sendWith(usableTrade()->number);
            return finish(what);
        case Choice::PrintAgain:
            ++m_printsAllowed;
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
            push(tell("已按订单已生成处理（" + numbersText() + "）。"));
            return finish(what + ": settled by the user's word");
        case Choice::CheckLater:
            park();
            return finish(what + ": set aside");
    }
    return finish(what);
}
