#pragma once
// Trades whose pay code was shown and whose payment was not seen yet. Only the service's "paid"
// settles one, so each stays in the money journal and is asked about again now and then while the
// program runs. Paid: its entry becomes a paid order to be made. Once its code's time is over
// (kValiditySecs from the entry's time) with no payment seen, the user is told once, and it leaves.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <set>
#include <vector>

#include "MoneyJournal.h"

class TradeWatch : public QObject {
    Q_OBJECT
public:
    // A pay code is shown for minutes; two hours leave room for a payment the service books late.
    static constexpr qint64 kValiditySecs = 2 * 3600;
    static constexpr int kIntervalMs = 60'000;
    // Seconds since the epoch.
    using Clock = std::function<qint64()>;

    TradeWatch(const QString& base_url, std::string journal_path, QObject* parent = nullptr);

    void set_clock(Clock clock) { m_clock = std::move(clock); }
    void set_interval(int ms) { m_timer.setInterval(ms); }
    // Watches the entry (a trade whose code showed); one whose time is over is told at the next check.
    void watch(const MoneyJournal::Entry& entry);
    bool watching(const std::string& id) const;
    size_t size() const { return m_entries.size(); }
    // Forgets every trade (another user logged in); their entries stay in the journal.
    void clear();
    // Asks about every trade now.
    void check_now();

signals:
    // The trade was paid; its entry, rewritten as paid (an order not made yet, or a payment to claim
    // when another payment replaced it), is no longer watched.
    void paid(const MoneyJournal::Entry& entry);
    // Its time is over with no payment seen: the user is to be told once; it is no longer watched.
    void expired(const MoneyJournal::Entry& entry);

private:
    void ask(const MoneyJournal::Entry& entry);
    void answered(const std::string& id, bool was_paid);
    void write_paid(const MoneyJournal::Entry& watched);
    bool is_over(const MoneyJournal::Entry& entry) const;
    std::vector<MoneyJournal::Entry>::iterator find(const std::string& id);

    QString m_base_url;
    std::string m_journal_path;
    Clock m_clock;
    QTimer m_timer;
    std::vector<MoneyJournal::Entry> m_entries;
    std::set<std::string> m_asking;
};
