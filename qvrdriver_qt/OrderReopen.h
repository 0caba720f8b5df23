#pragma once
// Reopens on order step 2 an order the money journal kept, as the journal holds it now. A state
// read back is not the service's word: a shown or paid code is asked about once first (paid: the
// order is offered, never by Enter; not yet: it is handed to the watch; no answer: the payment is
// shown again). A code another payment replaced is a payment to claim: paid, it is told once with
// its number and amount; else it stays watched. An order sent without an answer reopens locked.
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
    void resume_asked(PayWidget::Poll answer, std::function<void(bool)> done);
    void resume_claim(const MoneyJournal::Entry& entry, std::function<void(bool)> done);
    void resume_as(MoneyJournal::State state);

    CloudWidget2& m_page;
};
