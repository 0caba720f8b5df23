#pragma once
// Shows on order step 2 a matter of an order the page did not make in this run: an order in doubt
// a start read back, or an order whose code the watch found paid. The order comes from the
// matter's entry (what the page needs to reopen it); the page then draws the matter as it stands,
// locked while money may have moved, with the note of a window reopened on it when no box of the
// matter says it already.
#include <functional>

#include "MoneyMatter.h"

class CloudWidget2;

class OrderReopen {
public:
    explicit OrderReopen(CloudWidget2& page) : m_page(page) {}
    // done(true) once the order shows on the page; done(false) when it cannot (the page is busy,
    // or the entry holds no order): the watch keeps the matter then.
    void take(MoneyMatter matter, std::function<void(bool)> done);

private:
    CloudWidget2& m_page;
};
