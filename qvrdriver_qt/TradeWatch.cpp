#include "TradeWatch.h"

#include <QDateTime>
#include <algorithm>

#include "LogHandler.h"
#include "OrderJournal.h"
#include "PayWidget.h"
#include "Status.h"
#include "platform/JsonFields.h"

namespace {

using Do = MoneyMatter::Action::Do;

bool anyTrade(const MoneyMatter& m, MoneyMatter::Use use, std::optional<MoneyMatter::Heard> heard = std::nullopt)
{
    const auto& trades = m.trades();
    return std::any_of(trades.begin(), trades.end(), [&](const MoneyMatter::Trade& t) {
        return t.use == use && (!heard || (t.heard == *heard && !t.readBack));
    });
}

}  // namespace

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
    std::string why;
    std::optional<MoneyMatter> matter = MoneyMatter::fromEntry(entry, &why);
    if (!matter || matter->watched().empty()) {
        qCCritical(moneyLog, "an entry handed to the watch holds no trade to watch (%s); the next start tells it: %s",
                   matter ? "nothing open" : why.c_str(), MoneyJournal::describe(entry).c_str());
        return;
    }
    std::string trades;
    for (const std::string& t : matter->watched()) trades += (trades.empty() ? "" : ", ") + t;
    qCInfo(moneyLog, "trade(s) %s of entry %s stay watched until paid or their code's time is over", trades.c_str(),
           entry.id.c_str());
    m_watched.push_back({entry, std::move(*matter)});
    if (!m_timer.isActive()) m_timer.start();
    // Read back: asked at once, so a code whose time is already over is told now, not a minute later.
    carry(entry.id, m_watched.back().matter.resumed(m_clock()));
}

void TradeWatch::clear()
{
    m_watched.clear();
    m_timer.stop();
}

bool TradeWatch::watching(const std::string& id) const
{
    return std::any_of(m_watched.begin(), m_watched.end(), [&id](const Watched& w) { return w.entry.id == id; });
}

TradeWatch::Watched* TradeWatch::find(const std::string& id)
{
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), [&id](const Watched& w) { return w.entry.id == id; });
    return it == m_watched.end() ? nullptr : &*it;
}

void TradeWatch::drop(const std::string& id)
{
    m_watched.erase(std::remove_if(m_watched.begin(), m_watched.end(), [&id](const Watched& w) { return w.entry.id == id; }),
                    m_watched.end());
    if (m_watched.empty()) m_timer.stop();
}

void TradeWatch::check_now()
{
    const qint64 now = m_clock();
    std::vector<std::string> ids;
    for (const Watched& w : m_watched) ids.push_back(w.entry.id);
    for (const std::string& id : ids)
        if (Watched* w = find(id)) carry(id, w->matter.tick(now));
    if (m_watched.empty()) m_timer.stop();
}

void TradeWatch::carry(const std::string& id, const MoneyMatter::Actions& actions)
{
    std::vector<std::string> words;
    std::vector<std::string> boxes;
    bool removed = false;
    for (const MoneyMatter::Action& a : actions) {
        switch (a.what) {
        case Do::Log: qCInfo(moneyLog, "%s", a.words.c_str()); break;
        case Do::AskTrade: ask(id, a.trade); break;
        case Do::WriteEntry: write(id, a.entry); break;
        case Do::Tell:
            words.push_back(a.words);
            boxes.push_back(a.tellId);
            break;
        case Do::RemoveEntry: removed = true; break;
        // A paid code of an order not made is the order page's.
        default: break;
        }
    }
    Watched* w = find(id);
    if (!w) return;
    if (anyTrade(w->matter, MoneyMatter::Use::Expired) && w->matter.watched().empty() &&
        w->matter.claims().empty()) {
        // Its entry leaves once the user was told (the window removes it then).
        const MoneyJournal::Entry entry = w->entry;
        qCWarning(moneyLog, "trade %s: its code's time is over with no payment seen; the user is told", entry.trade.c_str());
        drop(id);
        emit expired(entry);
        return;
    }
    for (const std::string& line : words) emit told(QString::fromStdString(line));
    // Taken as closed once handed over: the matter's removal, if it follows, comes through carry.
    for (const std::string& box : boxes)
        if (Watched* still = find(id)) carry(id, still->matter.told(box));
    if (!removed) return;
    qCInfo(moneyLog, "watched order %s is settled; it leaves the journal", id.c_str());
    drop(id);
    OrderJournal::remove_later({id}, m_journal_path, this);
}

void TradeWatch::ask(const std::string& id, const std::string& trade)
{
    PayWidget::ask_paid(this, m_base_url, Status::instance()->get_token(), QString::fromStdString(trade),
                        [this, id, trade](PayWidget::Poll answer) {
                            if (Watched* w = find(id)) carry(id, w->matter.pollAnswer(trade, PayWidget::outcome(answer)));
                        });
}

void TradeWatch::write(const std::string& id, const MoneyJournal::Entry& entry)
{
    if (Watched* w = find(id)) ++w->writes;
    OrderJournal::run<Put>(
        this,
        [entry, path = m_journal_path] {
            MoneyJournal journal(path);
            Put put;
            const std::optional<MoneyJournal::Entry> stored = journal.get(entry.id);
            put.gone = !stored;
            if (put.gone) return put;
            put.entry = entry;
            // The page may have marked it meanwhile: another payment of its order replaced it.
            if (const Json::Value* mark = jsonfields::member(stored->resume, "replaced_by"))
                put.entry.resume["replaced_by"] = *mark;
            put.written = journal.put(put.entry);
            return put;
        },
        [this, id](Put put) { put_done(id, put); });
}

void TradeWatch::put_done(const std::string& id, const Put& put)
{
    Watched* w = find(id);
    if (!w) return;
    --w->writes;
    if (put.gone) {
        qCInfo(moneyLog, "watched trade %s was settled meanwhile; it is no longer watched", w->entry.trade.c_str());
        drop(id);
        return;
    }
    if (!put.written)
        qCCritical(moneyLog, "watched trade %s could not be written down (%s)", w->entry.trade.c_str(),
                   MoneyJournal::faultName(put.written.fault));
    carry(id, put.written ? w->matter.journalWritten() : w->matter.journalRefused(put.written.fault));
    w = find(id);
    // An earlier write that ends after the poll said paid has not written the paid state yet.
    if (!w || w->writes > 0 || !anyTrade(w->matter, MoneyMatter::Use::Open, MoneyMatter::Heard::Paid)) return;
    // The service's own word: paid. The order page decides what it pays.
    qCInfo(moneyLog, "watched trade %s was paid", w->entry.trade.c_str());
    drop(id);
    emit paid(put.entry);
}
