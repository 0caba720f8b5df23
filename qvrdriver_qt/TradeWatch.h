#pragma once
// Trades whose pay code was shown and whose payment was not seen yet, each in its order's money
// matter (handed over by the order page, or read back from the journal). Only the service's "paid"
// about that very trade settles one, so each stays in the money journal and is asked about again
// now and then while the program runs. Each entry is read back as a money matter, which decides
// what is asked, what the entry says and when a code's time is over. Paid: its entry says so and
// goes to the order page (an order not made yet, or a payment to claim when another payment
// replaced it). Past its validity with no payment seen, the user is told once, and it leaves.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "MoneyJournal.h"
#include "MoneyMatter.h"

class TradeWatch : public QObject {
    Q_OBJECT
public:
    // A pay code is shown for minutes; two hours leave room for a payment the service books late.
    static constexpr qint64 kValiditySecs = MoneyMatter::kCodeValiditySeconds;
    static constexpr int kIntervalMs = 60'000;
    // Seconds since the epoch.
    using Clock = std::function<qint64()>;

    TradeWatch(const QString& base_url, std::string journal_path, QObject* parent = nullptr);

    void set_clock(Clock clock) { m_clock = std::move(clock); }
    void set_interval(int ms) { m_timer.setInterval(ms); }
    // Watches the entry (a trade whose code showed); one whose time is over is told at the next check.
    // An entry that holds no trade to watch is left in the journal for the next start.
    void watch(const MoneyJournal::Entry& entry);
    bool watching(const std::string& id) const;
    size_t size() const { return m_watched.size(); }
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
    // What the user is to be told of a watched order (a payment to claim, a code expired beside
    // another one still watched), with its numbers.
    void told(const QString& words);

private:
    struct Watched {
        MoneyJournal::Entry entry;  // as handed over: what the user is told of it
        MoneyMatter matter;
        int writes = 0;  // writes not done yet: a paid trade is handed on once the last one is in
    };
    // What the journal thread did with a write.
    struct Put {
        bool gone = false;  // settled meanwhile: nothing was written
        MoneyJournal::Written written;
        MoneyJournal::Entry entry;
    };

    void carry(const std::string& id, const MoneyMatter::Actions& actions);
    void ask(const std::string& id, const std::string& trade);
    void write(const std::string& id, const MoneyJournal::Entry& entry);
    void put_done(const std::string& id, const Put& put);
    void drop(const std::string& id);
    Watched* find(const std::string& id);

    QString m_base_url;
    std::string m_journal_path;
    Clock m_clock;
    QTimer m_timer;
    std::vector<Watched> m_watched;
};
