#pragma once
// Reopens on order step 2 an order the money journal kept, as the journal holds it now, as the
// page's money matter. A state read back is not the service's word: every code of it is asked
// about once first (one paid: the order is offered, never by Enter; all unpaid: the matter goes to
// the watch; no answer: the payment is shown as not known). An order sent without an answer
// reopens locked. An entry of an earlier run whose code another payment replaced is a payment to
// claim: paid, it is told once with its number and amount; else it stays watched.
#include <functional>

#include "MoneyJournal.h"
#include "PayWidget.h"

class CloudWidget2;

class OrderReopen {
public:
    explicit OrderReopen(CloudWidget2& page) : m_page(page) {}
    // done(true) once the order shows on the page, done(false) when nothing was left to resume.
    void resume(const MoneyJournal::Entry& entry, std::function<void(bool)> done);

private:
    void resume_entry(const MoneyJournal::Entry& entry, std::function<void(bool)> done);
    // Every code was asked about: what the page shows now.
    void asked(std::function<void(bool)> done);
    void resume_claim(const MoneyJournal::Entry& entry, std::function<void(bool)> done);

    CloudWidget2& m_page;
};
