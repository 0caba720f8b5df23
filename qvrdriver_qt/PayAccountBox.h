#pragma once
// The pay account box of order step 2: the accounts last read, one of them chosen. The account of
// an order that is not among them (a company no longer listed) shows as the order named it, never
// as another account.
#include <QVector>

#include "PayAccount.h"

class QComboBox;

class PayAccountBox {
public:
    explicit PayAccountBox(QComboBox* box) : m_box(box) {}
    const QVector<PayAccount>& accounts() const { return m_accounts; }
    void set(const QVector<PayAccount>& accounts) { m_accounts = accounts; }
    // Shows the accounts with that company's chosen (the first when it is not among them); missing,
    // when not empty, is the order's own account not among them, shown and chosen. No signal.
    void fill(int company_id, const QString& missing);
    const PayAccount* current() const;
    const PayAccount* of(int company_id) const;

private:
    QComboBox* m_box;
    QVector<PayAccount> m_accounts;
};
