#pragma once
// The money journal of order step 2: one entry per order, its money matter's own (every trade of
// the order, its order request, what the user decided), beside what the page needs to reopen the
// order after a crash. Written off the GUI thread, one change at a time in the order asked.
// Entries written by earlier runs (one per trade, a replaced one marked "replaced_by") are still
// read.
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

    // Puts the entry (a money matter's own) on the journal's thread; done learns whether it was
    // written (the money must not move when it was not).
    void put(const MoneyJournal::Entry& entry, Written done);
    // Takes the entry out: its matter is settled.
    void remove(const std::string& id);
    // The entry with that id as the journal holds it now, read on the journal's thread.
    void get(const std::string& id, std::function<void(std::optional<MoneyJournal::Entry>)> done);

    // The order's own members of an entry (what the page needs to reopen it), beside the matter's.
    static Json::Value payload_of(const Order& order);
    // An entry of that order as earlier runs wrote it, one per trade.
    static MoneyJournal::Entry entry_for(MoneyJournal::State state, const Order& order, const QString& user,
                                         const std::string& id);
    // Runs work on the journal's thread after every change asked before, then done with its result
    // on context's thread unless context is gone by then.
    template <class R>
    static void run(QObject* context, std::function<R()> work, std::function<void(R)> done);
    // Removes the entries (told and seen) on the journal's thread.
    static void remove_later(const std::vector<std::string>& ids, std::string path = MoneyJournal::defaultPath(),
                             QObject* context = nullptr, std::function<void()> then = {});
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
