/*
 * Keeps the last read account list and fills the combo from it. Combo row i is account i, and any
 * missing-account row comes after them, so current() maps a row back to an account by index.
 */
#include "PayAccountBox.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "PlainText.h"

void PayAccountBox::fill(int company_id, const QString& missing)
{
    // Blocked so that clearing and refilling emit no change signal.
    const QSignalBlocker block(m_box);
    m_box->clear();
    int current = 0;
    for (int i = 0; i < m_accounts.size(); ++i) {
        plaintext::addItem(m_box, plaintext::oneLine(m_accounts[i].label()));
        if (m_accounts[i].company_id == company_id) current = i;
    }
    // The missing row is added only when company_id is not among the accounts, and it becomes the
    // chosen row; current() then returns null, since its index is past the list.
    if (!missing.isEmpty() && !of(company_id)) {
        plaintext::addItem(m_box, plaintext::oneLine(missing));
        current = m_box->count() - 1;
    }
    // An empty box keeps whatever index clear() left it with.
    if (m_box->count() > 0) m_box->setCurrentIndex(current);
}

const PayAccount* PayAccountBox::current() const
{
    const int i = m_box->currentIndex();
    return i >= 0 && i < m_accounts.size() ? &m_accounts[i] : nullptr;
}

const PayAccount* PayAccountBox::of(int company_id) const
{
    for (const PayAccount& a : m_accounts)
        if (a.company_id == company_id) return &a;
    return nullptr;
}
