/*
 * Answers order step 2's questions about a money matter from its trades: the paid trade still to
 * be used, the trade number to show the user, whether an open trade last heard a given word, and
 * whether any poll is on its way. Each function takes a matter that may be null and answers empty
 * or false for null.
 */
#include "OrderMatter.h"

#include <algorithm>

using Trade = MoneyMatter::Trade;

QString OrderMatter::paid_trade(const MoneyMatter* m)
{
    // Once the charge is Made there is no paid trade left to use, and a recorded charge trade wins
    // over scanning the trades.
    if (!m || m->charge() == MoneyMatter::Charge::Made) return {};
    if (!m->chargeTrade().empty()) return QString::fromStdString(m->chargeTrade());
    // The first trade in list order that is open, heard Paid and not read back.
    for (const Trade& t : m->trades())
        if (t.use == MoneyMatter::Use::Open && t.heard == MoneyMatter::Heard::Paid && !t.readBack)
            return QString::fromStdString(t.number);
    return {};
}

QString OrderMatter::newest_trade(const MoneyMatter* m)
{
    const QString paid = paid_trade(m);
    // It falls back to the last trade in the list only when no paid trade was found and the list
    // is not empty.
    if (!paid.isEmpty() || !m || m->trades().empty()) return paid;
    return QString::fromStdString(m->trades().back().number);
}

bool OrderMatter::any_open(const MoneyMatter* m, MoneyMatter::Heard heard)
{
    if (!m) return false;
    const auto& trades = m->trades();
    return std::any_of(trades.begin(), trades.end(),
                       [heard](const Trade& t) { return t.use == MoneyMatter::Use::Open && t.heard == heard; });
}

bool OrderMatter::asking(const MoneyMatter* m)
{
    if (!m) return false;
    const auto& trades = m->trades();
    return std::any_of(trades.begin(), trades.end(), [](const Trade& t) { return t.asking; });
}
