#pragma once
// The money journal's entry for the order on step 2: written before its payment or its order
// request leaves and before a pay code shows, rewritten with each answer, and removed only once
// the service settled the matter. What the page needs to reopen the order after a crash is kept in
// the entry, so the next start resumes it as it stood.
#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MoneyJournal.h"
#include "PayWidget.h"
#include "PostCall.h"

class OrderJournal {
public:
    // The order as it is committed: what resuming it needs.
    struct Order {
        QJsonObject body;  // the order request's body
        int pay_type = 1;
        int company_id = 0;
        qint64 total = -1;
        QString detail;
        QString account;   // the pay account as it was shown
        PayWidget::Payment payment;
        bool paid = false;  // the QR payment went through
    };

    using Written = std::function<void(MoneyJournal::Written)>;

    // Answers come back to owner on the GUI thread; the journal itself is only touched on its own
    // thread, one change at a time in the order asked, since its lock may be held for seconds.
    explicit OrderJournal(QObject* owner, std::string path = MoneyJournal::defaultPath());

    // Writes the order's entry in that state for the user; done learns whether it was written
    // (the money must not move when it was not).
    void write(MoneyJournal::State state, const Order& order, const QString& user, Written done = {});
    // Removes the entry: the service settled the order; then runs once it is gone (or could not be).
    void settle(std::function<void()> then = {});
    bool open() const { return !m_id.empty(); }
    const std::string& id() const { return m_id; }
    // Carries on with an entry found at the start.
    void adopt(const MoneyJournal::Entry& entry);
    // Lets the entry go without removing it (another owner watches it); the next write opens a new one.
    void release();
    // The entry with that id as the journal holds it now, read on the journal's thread.
    void get(const std::string& id, std::function<void(std::optional<MoneyJournal::Entry>)> done);
    // The open entry as last written, if any.
    std::optional<MoneyJournal::Entry> entry() const;

    // The entry that write() puts for that order.
    static MoneyJournal::Entry entry_for(MoneyJournal::State state, const Order& order, const QString& user,
                                         const std::string& id);
    // Runs work on the journal's thread after every change asked before, then done with its result
    // on context's thread unless context is gone by then.
    template <class R>
    static void run(QObject* context, std::function<R()> work, std::function<void(R)> done);
    // Removes the entries (told and seen) on the journal's thread.
    static void remove_later(const std::vector<std::string>& ids, std::string path = MoneyJournal::defaultPath(),
                             QObject* context = nullptr, std::function<void()> then = {});
    // A trade another payment of its order replaced: once the service calls it paid, it is a payment
    // to claim, never one to order with. Marks the entries on the journal's thread.
    static void mark_claims(const std::vector<std::string>& ids, const std::string& used_trade,
                            std::string path = MoneyJournal::defaultPath());
    // The trade this entry's payment was replaced by; empty when it may still pay its order.
    static std::string replaced_by(const MoneyJournal::Entry& entry);
    // What the user is told of a payment to claim, with its number and amount.
    static QString claim_text(const MoneyJournal::Entry& entry);

    // The order an entry holds; nullopt when it holds none this program can resume. The entry
    // comes from disk: its pay type, account, trade and documents are checked like outside input.
    static std::optional<Order> order_of(const MoneyJournal::Entry& entry);
    // What the user is told of entries that cannot be resumed: program, time, order, trade, amount.
    static QString untold_text(const std::vector<MoneyJournal::Entry>& entries);
    // What the user is told when the journal could not be read (busy, or its lock cannot be taken).
    static QString unread_text(MoneyJournal::Fault fault);
    // What the user is told of a shown code whose time ran out with no payment seen.
    static QString expired_text(const MoneyJournal::Entry& entry);
    // Why a paid order could not be written down, as the user is told: the payment was made.
    static QString paid_unrecorded_text(MoneyJournal::Fault fault, const QString& trade);

private:
    static void post(std::function<void()> task);

    QObject* m_owner;
    std::string m_path;
    std::string m_id;
    std::optional<MoneyJournal::Entry> m_last;
};

template <class R>
void OrderJournal::run(QObject* context, std::function<R()> work, std::function<void(R)> done)
{
    QPointer<QObject> guard(context);
    post([guard, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<R>(work());
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !done) return;
        postCall(app, [guard, done, result] {
            if (guard) done(std::move(*result));
        });
    });
}
