#pragma once
// What order step 2 reads of its order's money matter (none: nothing is at stake).
#include <QString>

#include "MoneyMatter.h"

class OrderMatter {
public:
    // The paid trade not used yet, or the one the order request went with; empty once the order
    // was made, or when none.
    static QString paid_trade(const MoneyMatter* m);
    // The paid trade, else the newest code's trade: the number the user is told.
    static QString newest_trade(const MoneyMatter* m);
    // A code still open whose last word was that.
    static bool any_open(const MoneyMatter* m, MoneyMatter::Heard heard);
    // A poll about one of its codes is on its way.
    static bool asking(const MoneyMatter* m);
};
