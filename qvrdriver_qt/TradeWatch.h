#pragma once
// The money matters of this user's orders that no order page shows: orders made or set aside
// while a code of theirs was still open, codes the user left, and whatever a start read back from
// the journal. Each matter is held here as the one object of its entry, and carries on as its
// matter says: its open trades are asked about on a clock of its own, its journal entry follows
// it, its boxes are handed to the window (told() once closed), and it leaves the journal when the
// matter says so. A matter that needs the user again (a code found paid for an order not made, an
// order in doubt read back) waits for the order page, which takes it (give()).
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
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
    // One event for a matter; whoever holds it carries out what it returns.
    using Drive = std::function<MoneyMatter::Actions(MoneyMatter&)>;
    // Where a matter given away may be now (the order page): true when it took the event.
    using Elsewhere = std::function<bool(const std::string& id, const Drive& drive)>;

    TradeWatch(const QString& base_url, std::string journal_path, QObject* parent = nullptr);

    void set_clock(Clock clock) { m_clock = std::move(clock); }
    // The one clock of every order's codes, the order page's too.
    qint64 now() const { return m_clock(); }
    void set_interval(int ms) { m_timer.setInterval(ms); }
    void set_elsewhere(Elsewhere elsewhere) { m_elsewhere = std::move(elsewhere); }

    // Takes a matter the order page lets go (its window closed on it), with the actions the page
    // got for that and did not carry out.
    void take(MoneyMatter matter, const MoneyMatter::Actions& actions = {});
    // Takes a matter read back at a start; shared are the trades that stand in more than one entry
    // (never used). One that needs the user at once (an order in doubt) waits for the order page;
    // the others are watched with their window closed.
    void resume(MoneyMatter matter, const std::vector<std::string>& shared = {});
    // Takes back a matter the order page could not show now: with the page busy it waits for it
    // again; with no order to show, its window is closed on it (a paid trade is told as a payment
    // to claim, an order in doubt set aside).
    void take_back(MoneyMatter matter, bool page_busy);
    bool watching(const std::string& id) const;
    size_t size() const { return m_held.size(); }
    const MoneyMatter* matter(const std::string& id) const;
    // The matters waiting for the order page, in the order they came to need it.
    std::vector<std::string> waiting_for_page() const;
    // Lets the order page take that matter; nothing when it is not held here.
    std::optional<MoneyMatter> give(const std::string& id);
    // Hands the event to the matter with that id, here or where it went; false when none took it.
    bool drive(const std::string& id, const Drive& drive);
    // The user closed the box of that tell.
    void told(const std::string& id, const std::string& tell_id);
    // Forgets every matter (another user logged in); their entries stay in the journal.
    void clear();
    // Asks about every open trade now.
    void check_now();

signals:
    // A box to show over the window; told(id, tell_id) once the user closed it (an empty tell_id:
    // a note that nothing waits for).
    void tell(const QString& id, const QString& tell_id, const QString& words);
    // The matter needs the order page: give(id) it when the page is free.
    void wants_page(const QString& id);

private:
    struct Held {
        MoneyMatter matter;
        std::optional<qint64> page_since;  // waits for the order page
        int asks_out = 0;                  // its trades asked about, not answered yet
        bool note_due = false;             // read back with a code open: the user hears it is watched
    };

    Held* find(const std::string& id);
    const Held* find(const std::string& id) const;
    void carry(const std::string& id, const MoneyMatter::Actions& actions);
    void carry_one(const std::string& id, const MoneyMatter::Action& a);
    void ask(const std::string& id, const std::string& trade);
    void write(const std::string& id, const MoneyJournal::Entry& entry);
    void for_page(const std::string& id);
    void note_if_due(const std::string& id);
    void drop_if_settled(const std::string& id);

    QString m_base_url;
    std::string m_journal_path;
    Clock m_clock;
    QTimer m_timer;
    Elsewhere m_elsewhere;
    std::vector<Held> m_held;
    qint64 m_page_count = 0;
};
