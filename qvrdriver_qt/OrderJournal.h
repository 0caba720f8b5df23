#pragma once
// The money journal's entry for the order on step 2: written before its payment or its order
// request leaves and before a pay code shows, rewritten with each answer, and removed only once
// the service settled the matter. What the page needs to reopen the order after a crash is kept in
// the entry, so the next start resumes it as it stood.
#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>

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

    // Writes the order's entry in that state for the user; false when it could not be written:
    // the money must not move then.
    bool write(MoneyJournal::State state, const Order& order, const QString& user);
    // Removes the entry: the service settled the order. True when it is gone.
    bool settle();
    bool open() const { return !m_id.empty(); }
    const std::string& id() const { return m_id; }
    // Carries on with an entry found at the start.
    void adopt(const MoneyJournal::Entry& entry) { m_id = entry.id; }
    // The open entry as written, if any.
    std::optional<MoneyJournal::Entry> entry();
    // The order an entry holds; nullopt when it holds none this program can resume.
    static std::optional<Order> order_of(const MoneyJournal::Entry& entry);
    MoneyJournal& journal() { return m_journal; }

private:
    MoneyJournal m_journal;
    std::string m_id;
};
