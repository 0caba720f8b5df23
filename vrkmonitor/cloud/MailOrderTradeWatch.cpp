/*
 * Drives kept mail orders whose window is closed. Each round hands a matter's actions to
 * carryOut(), which performs them and feeds each result back to the matter, queuing the follow-up
 * actions it returns. Payment state comes from paySee polls, and journal writes go to one
 * MoneyJournal per call. Boxes to tell and a reopen request are collected into a Verdict, and
 * settle() replaces the watch list's copy of each order.
 */
#include "MailOrderTradeWatch.h"

#include <algorithm>
#include <deque>

#include "PayPollController.h"
#include "log.h"

namespace {

constexpr const char* kCloudPaySee = "/cloud_order/paySee";

// What one matter asked, carried out in order with what it leads to. Boxes are only collected:
// the matter hears that one was closed when the user closed it.
MailOrderTradeWatch::Verdict carryOut(const MailOrderKept& kept, const MoneyMatter::Actions& first, int timeoutMs,
                                      MoneyJournal& journal, MoneyMatter& m)
{
    // v.kept is copied before any action runs, so the caller stores the changed matter back
    // afterwards.
    MailOrderTradeWatch::Verdict v{kept, {}, false};
    std::deque<MoneyMatter::Action> todo(first.begin(), first.end());
    using Do = MoneyMatter::Action::Do;
    // Follow-ups go to the back of the queue, so actions run breadth-first and each result reaches
    // the matter before the next action runs.
    while (!todo.empty()) {
        const MoneyMatter::Action a = std::move(todo.front());
        todo.pop_front();
        MoneyMatter::Actions next;
        switch (a.what) {
            case Do::AskTrade: {
                const MailOrderPlan& plan = kept.plan;
                const PayPollController poll(plan.baseUrl, plan.user.strToken, a.trade, kCloudPaySee, plan.payType,
                                             timeoutMs);
                // The poll uses the kept plan's base URL, token and pay type, and its state
                // reaches the matter through outcomeOf.
                next = m.pollAnswer(a.trade, MailOrderTradeWatch::outcomeOf(poll.poll().state));
                break;
            }
            case Do::WriteEntry: {
                const MoneyJournal::Written written = journal.put(a.entry);
                if (!written)
                    LOG_ERROR("Mail order: the money journal could not be written (%s: %s).",
                              MoneyJournal::faultName(written.fault), m.describe().c_str());
                // The matter hears of a written entry and of the fault of a refused write; a
                // failed removal is only logged.
                next = written ? m.journalWritten() : m.journalRefused(written.fault);
                break;
            }
            case Do::RemoveEntry:
                if (!journal.remove(a.entry.id))
                    LOG_ERROR("Mail order: entry %s could not be removed from the money journal.", a.entry.id.c_str());
                break;
            case Do::Tell:
                v.tells.push_back(a);
                break;
            case Do::Reopen:
                v.reopen = true;
                break;
            case Do::Log:
                LOG_INFO("Mail order of a former run: %s", a.words.c_str());
                break;
            default:  // nothing shows while the matter is only watched
                break;
        }
        todo.insert(todo.end(), next.begin(), next.end());
    }
    return v;
}

MailOrderTradeWatch::Verdict round(const MailOrderKept& kept, int64_t now, int timeoutMs, bool atStart,
                                   MoneyJournal& journal)
{
    // The round works on a copy, and its matter must be present, which ask() checks before
    // calling.
    MailOrderKept out = kept;
    MoneyMatter& m = *out.matter;
    MoneyMatter::Actions first;
    // Shared-trade notices go ahead of resumed(), so the matter learns which trades stand
    // elsewhere before it resumes.
    if (atStart) {
        // A trade that stands in another entry too is never used: the matter hears it first.
        for (const std::string& trade : kept.shared) {
            MoneyMatter::Actions shared = m.sharedTrade(trade);
            first.insert(first.end(), shared.begin(), shared.end());
        }
    }
    MoneyMatter::Actions then = atStart ? m.resumed(now) : m.tick(now);
    first.insert(first.end(), then.begin(), then.end());
    MailOrderTradeWatch::Verdict v = carryOut(out, first, timeoutMs, journal, m);
    // carryOut copied kept before the actions ran, so the matter as changed through m is stored
    // again.
    v.kept.matter = m;
    return v;
}

}  // namespace

PayingAnswer::Outcome MailOrderTradeWatch::outcomeOf(PayState state)
{
    switch (state) {
        case PayState::Paid: return PayingAnswer::Outcome::Done;
        case PayState::Refused:
        // A trade still pending counts as the service's no, the same as a refusal.
        case PayState::Pending: return PayingAnswer::Outcome::Refused;
        case PayState::Unknown: break;
    }
    return PayingAnswer::Outcome::Unknown;
}

void MailOrderTradeWatch::add(MailOrderKept kept)
{
    // Without a matter there is nothing to drive. An entry already listed with the same id is
    // replaced, not doubled.
    if (!kept.matter) return;
    remove(kept.id);
    m_trades.push_back(std::move(kept));
}

void MailOrderTradeWatch::settle(const std::vector<Verdict>& verdicts)
{
    for (const Verdict& v : verdicts) {
        const MoneyMatter& m = *v.kept.matter;
        // A matter with no trade watched and no box out is done and leaves the list; any other
        // replaces the stored copy with the same id.
        if (m.watched().empty() && m.tellsOut().empty()) {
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
    // One journal, at its default path, serves every round of this call.
    MoneyJournal journal;
    for (const MailOrderKept& k : trades) {
        if (!k.matter) continue;
        out.push_back(round(k, now, timeoutMs, atStart, journal));
        LOG_INFO("Mail order of a former run after %s: %s.", atStart ? "the start" : "a watch round",
                 out.back().kept.matter->describe().c_str());
    }
    return out;
}

MailOrderTradeWatch::Verdict MailOrderTradeWatch::told(const MailOrderKept& kept,
                                                       const std::vector<std::string>& tellIds)
{
    MailOrderKept out = kept;
    MoneyJournal journal;
    MoneyMatter& m = *out.matter;
    MoneyMatter::Actions first;
    // Each closed box is told in turn, and their follow-up actions all run in one carryOut.
    for (const std::string& id : tellIds) {
        MoneyMatter::Actions after = m.told(id);
        first.insert(first.end(), after.begin(), after.end());
    }
    Verdict v = carryOut(out, first, 0, journal, m);
    v.kept.matter = m;
    return v;
}
