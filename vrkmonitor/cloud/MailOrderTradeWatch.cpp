#include "MailOrderTradeWatch.h"

#include <algorithm>
#include <deque>

#include "PayPollController.h"
#include "log.h"

namespace {

constexpr const char* kCloudPaySee = "/cloud_order/paySee";

// One round of one matter: its actions carried out in order, and those they lead to.
MailOrderTradeWatch::Verdict round(const MailOrderKept& kept, int64_t now, int timeoutMs, bool atStart,
                                   MoneyJournal& journal)
{
    MailOrderTradeWatch::Verdict v{kept, PayState::Unknown, false, {}};
    MoneyMatter& m = *v.kept.matter;
    const MoneyMatter::Actions first = atStart ? m.resumed(now) : m.tick(now);
    std::deque<MoneyMatter::Action> todo(first.begin(), first.end());
    bool removed = false;
    bool reopened = false;
    using Do = MoneyMatter::Action::Do;
    while (!todo.empty()) {
        const MoneyMatter::Action a = std::move(todo.front());
        todo.pop_front();
        MoneyMatter::Actions next;
        switch (a.what) {
            case Do::AskTrade: {
                const MailOrderPlan& plan = kept.plan;
                const PayPollController poll(plan.baseUrl, plan.user.strToken, a.trade, kCloudPaySee, plan.payType,
                                             timeoutMs);
                v.state = poll.poll().state;
                next = m.pollAnswer(a.trade, MailOrderTradeWatch::outcomeOf(v.state));
                break;
            }
            case Do::WriteEntry: {
                const MoneyJournal::Written written = journal.put(a.entry);
                if (!written)
                    LOG_ERROR("Mail order: the money journal could not be written (%s: %s).",
                              MoneyJournal::faultName(written.fault), m.describe().c_str());
                next = written ? m.journalWritten() : m.journalRefused(written.fault);
                break;
            }
            case Do::RemoveEntry:
                removed = true;
                break;
            case Do::Tell:
                v.told += (v.told.empty() ? "" : "\n\n") + a.words;
                next = m.told(a.tellId);  // the entry stays until read (below)
                break;
            case Do::Reopen:  // paid after its window closed: the window that takes it over says so
                reopened = true;
                break;
            case Do::Log:
                LOG_INFO("Mail order of a former run: %s", a.words.c_str());
                break;
            default:  // nothing shows while the trade is only watched
                break;
        }
        todo.insert(todo.end(), next.begin(), next.end());
    }
    if (reopened) v.told.clear();
    // What the user is told stays in the journal until read; a matter settled silently leaves now.
    if (removed && v.told.empty()) journal.remove(kept.id);
    const MoneyMatter::Trade* t = m.trade(kept.trade);
    v.expired = t && t->use == MoneyMatter::Use::Expired;
    if (t && t->heard == MoneyMatter::Heard::Paid && !t->readBack && kept.state == MoneyJournal::State::QrShown)
        v.kept.state = MoneyJournal::State::PaidNoOrder;  // a shown code now paid resumes as paid
    return v;
}

}  // namespace

PayingAnswer::Outcome MailOrderTradeWatch::outcomeOf(PayState state)
{
    switch (state) {
        case PayState::Paid: return PayingAnswer::Outcome::Done;
        case PayState::Refused:
        case PayState::Pending: return PayingAnswer::Outcome::Refused;
        case PayState::Unknown: break;
    }
    return PayingAnswer::Outcome::Unknown;
}

void MailOrderTradeWatch::add(MailOrderKept kept)
{
    if (kept.matter) m_trades.push_back(std::move(kept));
}

void MailOrderTradeWatch::settle(const std::vector<Verdict>& verdicts)
{
    for (const Verdict& v : verdicts) {
        if (v.state == PayState::Paid || !v.told.empty() || v.kept.matter->watched().empty()) {
            remove(v.kept.id);
            continue;
        }
        for (MailOrderKept& k : m_trades)
            if (k.id == v.kept.id) k = v.kept;
    }
}

void MailOrderTradeWatch::remove(const std::string& id)
{
    m_trades.erase(std::remove_if(m_trades.begin(), m_trades.end(), [&](const MailOrderKept& k) { return k.id == id; }),
                   m_trades.end());
}

std::vector<MailOrderTradeWatch::Verdict> MailOrderTradeWatch::ask(const std::vector<MailOrderKept>& trades,
                                                                   int64_t now, int timeoutMs, bool atStart)
{
    std::vector<Verdict> out;
    MoneyJournal journal;
    for (const MailOrderKept& k : trades) {
        if (!k.matter) continue;
        out.push_back(round(k, now, timeoutMs, atStart, journal));
        const Verdict& v = out.back();
        LOG_INFO("Mail-order QR trade %s of a former run: %s%s.", k.trade.c_str(),
                 v.state == PayState::Paid ? "paid at the service" : "not seen paid",
                 v.expired ? "; its code has expired: the user is told and it is given up" : "");
    }
    return out;
}
