#include "TradeWatch.h"

#include <QDateTime>
#include <algorithm>

#include "LogHandler.h"
#include "OrderJournal.h"
#include "PayWidget.h"
#include "Status.h"

TradeWatch::TradeWatch(const QString& base_url, std::string journal_path, QObject* parent)
    : QObject(parent),
      m_base_url(base_url),
      m_journal_path(std::move(journal_path)),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &TradeWatch::check_now);
}

void TradeWatch::watch(const MoneyJournal::Entry& entry)
{
    if (watching(entry.id)) return;
    qCInfo(moneyLog, "trade %s stays watched until it is paid or its code's time is over", entry.trade.c_str());
    m_entries.push_back(entry);
    if (!m_timer.isActive()) m_timer.start();
}

void TradeWatch::clear()
{
    m_entries.clear();
    m_asking.clear();
    m_timer.stop();
}

bool TradeWatch::watching(const std::string& id) const
{
    for (const MoneyJournal::Entry& e : m_entries)
        if (e.id == id) return true;
    return false;
}

std::vector<MoneyJournal::Entry>::iterator TradeWatch::find(const std::string& id)
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&id](const MoneyJournal::Entry& e) { return e.id == id; });
}

bool TradeWatch::is_over(const MoneyJournal::Entry& entry) const
{
    return m_clock() - entry.when >= kValiditySecs;
}

void TradeWatch::check_now()
{
    const std::vector<MoneyJournal::Entry> entries = m_entries;
    for (const MoneyJournal::Entry& e : entries) ask(e);
    if (m_entries.empty()) m_timer.stop();
}

void TradeWatch::ask(const MoneyJournal::Entry& entry)
{
    if (!m_asking.insert(entry.id).second) return;  // its last question is still on its way
    PayWidget::ask_paid(this, m_base_url, Status::instance()->get_token(), QString::fromStdString(entry.trade),
                        [this, id = entry.id](PayWidget::Poll answer) { answered(id, answer == PayWidget::Poll::Paid); });
}

void TradeWatch::answered(const std::string& id, bool was_paid)
{
    m_asking.erase(id);
    const auto it = find(id);
    if (it == m_entries.end()) return;
    const MoneyJournal::Entry entry = *it;
    if (was_paid) {
        m_entries.erase(it);
        qCInfo(moneyLog, "watched trade %s was paid", entry.trade.c_str());
        write_paid(entry);
        return;
    }
    if (!is_over(entry)) return;
    m_entries.erase(it);
    qCWarning(moneyLog, "trade %s: its code's time is over with no payment seen; the user is told", entry.trade.c_str());
    emit expired(entry);
}

void TradeWatch::write_paid(const MoneyJournal::Entry& watched)
{
    // Read again: the entry may have been marked meanwhile (another payment replaced it).
    OrderJournal::run<std::optional<MoneyJournal::Entry>>(
        this,
        [watched, path = m_journal_path]() -> std::optional<MoneyJournal::Entry> {
            MoneyJournal journal(path);
            std::optional<MoneyJournal::Entry> entry = journal.get(watched.id);
            if (!entry) return std::nullopt;  // settled meanwhile
            entry->state = MoneyJournal::State::PaidNoOrder;
            entry->resume["paid"] = true;
            if (!journal.put(*entry))
                qCCritical(moneyLog, "the paid trade %s could not be written down as paid", entry->trade.c_str());
            return entry;
        },
        [this](std::optional<MoneyJournal::Entry> entry) {
            if (entry) emit paid(*entry);
        });
}
