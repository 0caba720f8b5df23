/*
 * Holds the money matters that no page shows, each in a Held record of a vector and found by its
 * id. Every event reaches a matter through drive(): it runs the Drive on the matter, carries out
 * the returned actions, then drops the matter once it is settled. The actions are logging, asking
 * about a trade's payment, writing or removing the journal entry, telling the window, and handing
 * the matter to the page. A QTimer ticks each held matter and runs only while one is held. A
 * matter that needs the user gets a rising page_since number and a wants_page signal, and give()
 * moves it out.
 */
#include "TradeWatch.h"

#include <QDateTime>
#include <algorithm>

#include "LogHandler.h"
#include "OrderJournal.h"
#include "PayWidget.h"
#include "Status.h"

using Do = MoneyMatter::Action::Do;

// The clock defaults to wall-clock seconds, and set_clock() replaces it. The timer is not started
// here; take() starts it with the first matter.
TradeWatch::TradeWatch(const QString& base_url, std::string journal_path, QObject* parent)
    : QObject(parent),
      m_base_url(base_url),
      m_journal_path(std::move(journal_path)),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TradeWatch::check_now);
}

TradeWatch::Held* TradeWatch::find(const std::string& id)
{
    // Linear search by id. Any push_back or erase on m_held makes earlier pointers invalid, so
    // callers find again after each drive.
    const auto it = std::find_if(m_held.begin(), m_held.end(), [&id](const Held& h) { return h.matter.id() == id; });
    return it == m_held.end() ? nullptr : &*it;
}

const TradeWatch::Held* TradeWatch::find(const std::string& id) const
{
    // The const overload reuses the mutable search and changes nothing.
    return const_cast<TradeWatch*>(this)->find(id);
}

bool TradeWatch::watching(const std::string& id) const
{
    return find(id) != nullptr;
}

const MoneyMatter* TradeWatch::matter(const std::string& id) const
{
    const Held* h = find(id);
    return h ? &h->matter : nullptr;
}

void TradeWatch::take(MoneyMatter matter, const MoneyMatter::Actions& actions)
{
    const std::string id = matter.id();
    // A duplicate id is ignored, and so are the actions that came with it.
    if (watching(id)) return;
    qCInfo(moneyLog, "the watch takes %s", matter.describe().c_str());
    m_held.push_back({std::move(matter), std::nullopt});
    // The timer is started only when idle, so a new matter does not restart the running countdown.
    if (!m_timer.isActive()) m_timer.start();
    // The actions are carried after push_back, so carry_one() can find the matter (a Tell needs
    // it).
    carry(id, actions);
    // A matter that those actions settled leaves at once.
    drop_if_settled(id);
}

void TradeWatch::resume(MoneyMatter matter, const std::vector<std::string>& shared)
{
    const std::string id = matter.id();
    take(std::move(matter));
    // A shared trade is replayed only when the matter has that trade. The matter is found again on
    // each pass because a drive may drop it.
    for (const std::string& trade : shared)
        if (const Held* h = find(id); h && h->matter.trade(trade))
            drive(id, [trade](MoneyMatter& m) { return m.sharedTrade(trade); });
    // The time is read once, when the lambda is built.
    drive(id, [now = m_clock()](MoneyMatter& m) { return m.resumed(now); });
    // Found again because the drives above may have dropped the matter.
    Held* h = find(id);
    if (!h) return;
    const MoneyMatter& m = h->matter;
    // Sent and never answered: only the user can say whether the order exists.
    if (m.charge() == MoneyMatter::Charge::NoAnswer && !m.setAside()) return for_page(id);
    // A code the last run left open: the user hears once that it is watched, so it is not paid twice.
    h->note_due = !m.watched().empty();
    // Its window is gone: a code found paid later needs the user again (Reopen).
    if (!m.windowClosed()) drive(id, [](MoneyMatter& m) { return m.closeRequested(); });
    // While answers to its asks are out, this returns at once; ask()'s callback calls it again as
    // each answer comes in.
    note_if_due(id);
}

// Said once the start's asks are answered: a code found paid or past its time meanwhile is told
// by its own box, and the note never contradicts it.
void TradeWatch::note_if_due(const std::string& id)
{
    Held* h = find(id);
    // Nothing when the matter is gone, no note is due, or asks are still out; note_due is cleared
    // only when the check goes on.
    if (!h || !h->note_due || h->asks_out > 0) return;
    h->note_due = false;
    const MoneyMatter& m = h->matter;
    // No note while the matter waits for the page, when nothing is watched, or when a box of its
    // own is still open. The empty tell_id marks a note that no told() follows.
    if (!h->page_since && !m.watched().empty() && m.tellsOut().empty())
        emit tell(QString::fromStdString(id), QString(),
                  OrderJournal::told_words(m, QString::fromStdString(m.reopenedWords())));
}

void TradeWatch::take_back(MoneyMatter matter, bool page_busy)
{
    const std::string id = matter.id();
    take(std::move(matter));
    // With the page busy, the matter waits for it again through for_page(), which does not signal
    // twice for a matter already waiting.
    if (page_busy) return for_page(id);
    // Opening and then closing the window replays the close on the matter. If that close asks the
    // user, CloseAnyway answers it.
    drive(id, [](MoneyMatter& m) { return m.windowOpened(); });
    drive(id, [](MoneyMatter& m) { return m.closeRequested(); });
    if (const Held* h = find(id); h && h->matter.asking())
        drive(id, [](MoneyMatter& m) { return m.choose(MoneyMatter::Choice::CloseAnyway); });
}

std::vector<std::string> TradeWatch::waiting_for_page() const
{
    std::vector<const Held*> waiting;
    for (const Held& h : m_held)
        if (h.page_since) waiting.push_back(&h);
    // page_since comes from one rising counter, so ascending order is the order of need; numbers
    // 3, 1, 2 come out as 1, 2, 3.
    std::sort(waiting.begin(), waiting.end(), [](const Held* a, const Held* b) { return *a->page_since < *b->page_since; });
    std::vector<std::string> ids;
    for (const Held* h : waiting) ids.push_back(h->matter.id());
    return ids;
}

std::optional<MoneyMatter> TradeWatch::give(const std::string& id)
{
    const auto it = std::find_if(m_held.begin(), m_held.end(), [&id](const Held& h) { return h.matter.id() == id; });
    if (it == m_held.end()) return std::nullopt;
    // The matter is moved out before the erase. Its page_since and asks_out stay behind, so a
    // matter taken back starts afresh.
    std::optional<MoneyMatter> out(std::move(it->matter));
    m_held.erase(it);
    if (m_held.empty()) m_timer.stop();
    qCInfo(moneyLog, "the order page takes %s", out->describe().c_str());
    return out;
}

bool TradeWatch::drive(const std::string& id, const Drive& drive)
{
    if (Held* h = find(id)) {
        // The actions are carried before the drop, so they still find the matter.
        carry(id, drive(h->matter));
        drop_if_settled(id);
        return true;
    }
    // A matter not held here goes to m_elsewhere; the result is false when m_elsewhere is unset or
    // does not take the event.
    return m_elsewhere && m_elsewhere(id, drive);
}

void TradeWatch::told(const std::string& id, const std::string& tell_id)
{
    // An empty tell_id is a note that nothing waits on.
    if (tell_id.empty()) return;
    if (!drive(id, [tell_id](MoneyMatter& m) { return m.told(tell_id); }))
        qCWarning(moneyLog, "box %s of matter %s closed; the matter is no longer here", tell_id.c_str(), id.c_str());
}

void TradeWatch::clear()
{
    // Only memory is cleared; the journal entries stay.
    m_held.clear();
    m_timer.stop();
}

void TradeWatch::check_now()
{
    const qint64 now = m_clock();
    std::vector<std::string> ids;
    // The ids are copied first, because each drive may erase from m_held while the loop runs.
    for (const Held& h : m_held) ids.push_back(h.matter.id());
    // Every matter ticks with the same now.
    for (const std::string& id : ids) drive(id, [now](MoneyMatter& m) { return m.tick(now); });
}

void TradeWatch::carry(const std::string& id, const MoneyMatter::Actions& actions)
{
    for (const MoneyMatter::Action& a : actions) carry_one(id, a);
    // Only once every action is carried out here: the page may take it at once.
    const bool reopen = std::any_of(actions.begin(), actions.end(), [](const MoneyMatter::Action& a) { return a.what == Do::Reopen; });
    if (reopen) for_page(id);
}

void TradeWatch::carry_one(const std::string& id, const MoneyMatter::Action& a)
{
    switch (a.what) {
    case Do::Log: qCInfo(moneyLog, "%s", a.words.c_str()); return;
    case Do::AskTrade: return ask(id, a.trade);
    case Do::WriteEntry: return write(id, a.entry);
    case Do::RemoveEntry:
        qCInfo(moneyLog, "watched order %s is settled; it leaves the journal", id.c_str());
        // The entry is removed by the matter's id at m_journal_path.
        return OrderJournal::remove_later({id}, m_journal_path, this);
    case Do::Tell:
        // A Tell for a matter no longer held is dropped.
        if (const Held* h = find(id))
            emit tell(QString::fromStdString(id), QString::fromStdString(a.tellId),
                      OrderJournal::told_words(h->matter, QString::fromStdString(a.words)));
        return;
    case Do::Reopen:
        // Only logged here; carry() hands the matter to the page after every action is done.
        qCInfo(moneyLog, "trade %s of watched order %s was paid: the order page takes it", a.trade.c_str(), id.c_str());
        return;
    default:
        // No window shows it here: nothing to draw, and nothing is paid without the user.
        return;
    }
}

void TradeWatch::for_page(const std::string& id)
{
    Held* h = find(id);
    if (!h || h->page_since) return;
    // Pre-increment makes the first number 1 and each later one larger. A matter already waiting
    // keeps its number and gets no second signal.
    h->page_since = ++m_page_count;
    emit wants_page(QString::fromStdString(id));
}

void TradeWatch::drop_if_settled(const std::string& id)
{
    const Held* h = find(id);
    if (!h || !h->matter.settled()) return;
    // The index comes from the pointer's distance to data(), since h points into m_held.
    m_held.erase(m_held.begin() + (h - m_held.data()));
    if (m_held.empty()) m_timer.stop();
}

void TradeWatch::ask(const std::string& id, const std::string& trade)
{
    // The count rises before the request, so note_if_due() holds back until the answer.
    if (Held* h = find(id)) ++h->asks_out;
    PayWidget::ask_paid(this, m_base_url, Status::instance()->get_token(), QString::fromStdString(trade),
                        [this, id, trade](PayWidget::Poll answer) {
                            if (Held* h = find(id); h && h->asks_out > 0) --h->asks_out;
                            drive(id, [&](MoneyMatter& m) { return m.pollAnswer(trade, PayWidget::outcome(answer)); });
                            note_if_due(id);
                        });
}

void TradeWatch::write(const std::string& id, const MoneyJournal::Entry& entry)
{
    // The entry and path are copied into the first callable, and its Written result reaches the
    // second one.
    OrderJournal::run<MoneyJournal::Written>(
        this, [entry, path = m_journal_path] { return MoneyJournal(path).put(entry); },
        [this, id](MoneyJournal::Written written) {
            if (!written)
                qCCritical(moneyLog, "watched order %s could not be written down (%s)", id.c_str(),
                           MoneyJournal::faultName(written.fault));
            // A failed write is reported to the matter with its fault, so the matter decides what
            // follows.
            drive(id, [written](MoneyMatter& m) {
                return written ? m.journalWritten() : m.journalRefused(written.fault);
            });
        });
}
