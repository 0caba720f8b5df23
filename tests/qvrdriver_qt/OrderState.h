#pragma once
// Where the money of the order page stands, read from its matter.
#include <algorithm>

#include "CloudWidget2.h"
#include "MoneyMatter.h"

// The order request got no answer: the order may exist.
inline bool orderInDoubt(const CloudWidget2& page)
{
    return page.matter() && page.matter()->charge() == MoneyMatter::Charge::NoAnswer;
}

// A code of the order was paid (or paid the request in doubt), and no order was made with it.
inline bool paidNotOrdered(const CloudWidget2& page)
{
    const MoneyMatter* m = page.matter();
    if (!m || m->charge() == MoneyMatter::Charge::Made) return false;
    return !m->chargeTrade().empty() || std::any_of(m->trades().begin(), m->trades().end(), [](const MoneyMatter::Trade& t) {
        return t.heard == MoneyMatter::Heard::Paid;
    });
}
