#pragma once
// The money journal's entry for the order on step 2: written before its payment or its order
// request leaves and before a pay code shows, rewritten with each answer, and removed only once
// the service settled the matter. What the page needs to reopen the order after a crash is kept in
// the entry, so the next start resumes it as it stood.
#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "MoneyJournal.h"
#include "PayWidget.h"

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

    explicit OrderJournal(std::string path = MoneyJournal::defaultPath());

    // Writes the order's entry in that state for the user; false (with the fault) when it could
    // not be written: the money must not move then.
    MoneyJournal::Written write(MoneyJournal::State state, const Order& order, const QString& user);
    // Removes the entry: the service settled the order. True when it is gone.
    bool settle();
    bool open() const { return !m_id.empty(); }
    const std::string& id() const { return m_id; }
    // Carries on with an entry found at the start.
    void adopt(const MoneyJournal::Entry& entry) { m_id = entry.id; }
    // Lets the entry go without removing it (another owner watches it); the next write opens a new one.
    void release() { m_id.clear(); }
    // The open entry as written, if any.
    std::optional<MoneyJournal::Entry> entry();
    // The order an entry holds; nullopt when it holds none this program can resume. The entry
    // comes from disk: its pay type, account, trade and documents are checked like outside input.
    static std::optional<Order> order_of(const MoneyJournal::Entry& entry);
    // What the user is told of entries that cannot be resumed: program, time, order, trade, amount.
    static QString untold_text(const std::vector<MoneyJournal::Entry>& entries);
    // What the user is told of a shown code whose time ran out with no payment seen.
    static QString expired_text(const MoneyJournal::Entry& entry);
    // Why a paid order could not be written down, as the user is told: the payment was made.
    static QString paid_unrecorded_text(MoneyJournal::Fault fault, const QString& trade);
    MoneyJournal& journal() { return m_journal; }

private:
    MoneyJournal m_journal;
    std::string m_id;
};
