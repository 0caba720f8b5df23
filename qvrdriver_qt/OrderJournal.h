#pragma once
// The money journal of order step 2: one entry per order, its money matter's own (every trade of
// the order, its order request, what the user decided), beside what the page needs to reopen the
// order after a crash. Written off the GUI thread, one change at a time in the order asked.
// Entries written by earlier runs (one per trade, a replaced one marked "replaced_by") are read
// by the matter.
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
#include "MoneyMatter.h"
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
        QString provider;  // the provider's name as it was shown
        PayWidget::Payment payment;
        bool paid = false;  // the QR payment went through
    };

    // What a start found in the journal for this user.
    struct Kept {
        std::vector<MoneyMatter> matters;        // resumed, each by its own matter
        std::vector<MoneyJournal::Entry> told;   // only to be told: notices, and what holds no matter
        std::vector<std::string> shared;         // trades that stand in more than one entry: never used
    };

    using Written = std::function<void(MoneyJournal::Written)>;

    // Answers come back to owner on the GUI thread; the journal itself is only touched on its own
    // thread, one change at a time in the order asked, since its lock may be held for seconds.
    explicit OrderJournal(QObject* owner, std::string path = MoneyJournal::defaultPath());

    // Puts the entry (a money matter's own) on the journal's thread; done learns whether it was
    // written (the money must not move when it was not). done runs unless context (the owner when
    // null) is gone by then.
    void put(const MoneyJournal::Entry& entry, Written done, QObject* context = nullptr);
    // Takes the entry out: its matter is settled.
    void remove(const std::string& id);

    // The order's own members of an entry (what the page needs to reopen it), beside the matter's.
    static Json::Value payload_of(const Order& order);
    // An entry of that order as earlier runs wrote it, one per trade.
    static MoneyJournal::Entry entry_for(MoneyJournal::State state, const Order& order, const QString& user,
                                         const std::string& id);
    // The documents, amount and account a payment is made for, in one line: a trade pays only the
    // order it was made for.
    static std::string basis_of(const Order& order);
    // Runs work on the journal's thread after every change asked before, then done with its result
    // on context's thread unless context is gone by then.
    template <class R>
    static void run(QObject* context, std::function<R()> work, std::function<void(R)> done);
    // Removes the entries (told and seen) on the journal's thread.
    static void remove_later(const std::vector<std::string>& ids, std::string path = MoneyJournal::defaultPath(),
                             QObject* context = nullptr, std::function<void()> then = {});

    // The order an entry holds; nullopt when it holds none this program can resume. The entry
    // comes from disk: its pay type, account, trade and documents are checked like outside input.
    static std::optional<Order> order_of(const MoneyJournal::Entry& entry);
    // Every entry a start read, each as its matter, or to be told when it holds none.
    static Kept sort_kept(const std::vector<MoneyJournal::Entry>& entries);
    // What a box of the matter says, and under it which order it is about: provider, documents
    // and when it was written down.
    static QString told_words(const MoneyMatter& matter, const QString& words);
    // What the user is told when the journal could not be read (busy, or its lock cannot be taken).
    static QString unread_text(MoneyJournal::Fault fault);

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
