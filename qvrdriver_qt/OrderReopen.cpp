#include "OrderReopen.h"

#include <QMessageBox>

#include "CloudWidget2.h"
#include "LogHandler.h"
#include "MoneyMatter.h"
#include "OrderWords.h"
#include "PlainText.h"
#include "Status.h"

using namespace orderwords;

void OrderReopen::resume(const MoneyJournal::Entry& entry, std::function<void(bool)> done)
{
    if (m_page.m_stage != CloudWidget2::Stage::Idle || m_page.locked()) {
        done(false);
        return;
    }
    // As the journal holds it now: a watch or another payment may have changed it since it was read.
    m_page.m_stage = CloudWidget2::Stage::CheckingPayment;
    m_page.m_journal.get(entry.id, [this, done = std::move(done)](std::optional<MoneyJournal::Entry> now) {
        m_page.m_stage = CloudWidget2::Stage::Idle;
        if (!now) {
            done(false);
            return;
        }
        resume_entry(*now, done);
    });
}

void OrderReopen::resume_entry(const MoneyJournal::Entry& entry, std::function<void(bool)> done)
{
    const std::optional<OrderJournal::Order> order = OrderJournal::order_of(entry);
    if (!order) {
        done(false);
        return;
    }
    if (!OrderJournal::replaced_by(entry).empty()) {
        resume_claim(entry, std::move(done));
        return;
    }
    // Read as every program reads its money back: an order request sent without an answer, or
    // trades whose word read back is not the service's (asked first), or nothing that moved.
    const std::optional<MoneyMatter> matter = MoneyMatter::fromEntry(entry);
    if (!matter) {
        done(false);
        return;
    }
    const bool sent = matter->charge() == MoneyMatter::Charge::NoAnswer || matter->charge() == MoneyMatter::Charge::InFlight;
    const bool payment = !sent;
    m_page.m_journal.adopt(entry);
    m_page.m_left.clear();  // codes handed over before belong to another order
    m_page.m_committed = *order;
    m_page.m_payment = order->payment;
    m_page.m_paid = sent && !matter->chargeTrade().empty();
    m_page.m_kept_company = order->company_id;
    m_page.fill_accounts(m_page.m_kept_company);
    m_page.set_pay_type(order->pay_type);
    m_page.show_total(m_page.m_committed.total, m_page.m_committed.detail);
    qCWarning(moneyLog, "resuming an order the program left in doubt: %s", MoneyJournal::describe(entry).c_str());
    if (!payment) {
        resume_as(MoneyJournal::State::Unknown);
        done(true);
        return;
    }
    if (matter->trades().empty() || m_page.m_payment.out_trade_no.isEmpty()) {
        // The payment was being opened and no code showed: nothing can have been paid.
        qCInfo(moneyLog, "a QR payment that never showed its code is dropped");
        m_page.m_journal.settle([done] { done(false); });
        return;
    }
    m_page.m_stage = CloudWidget2::Stage::CheckingPayment;
    PayWidget::ask_paid(&m_page, m_page.m_base_url, Status::instance()->get_token(), m_page.m_payment.out_trade_no,
                        [this, done = std::move(done)](PayWidget::Poll answer) { resume_asked(answer, done); });
}

void OrderReopen::resume_asked(PayWidget::Poll answer, std::function<void(bool)> done)
{
    if (answer == PayWidget::Poll::Unpaid) {
        // Whatever the entry said, the service has not seen it paid: a shown code again, watched.
        qCInfo(moneyLog, "QR payment %s kept by the journal is not paid yet; it stays watched",
               qUtf8Printable(m_page.m_payment.out_trade_no));
        m_page.m_journal.write(MoneyJournal::State::QrShown, m_page.snapshot(), m_page.user(),
                               [this, done](MoneyJournal::Written) {
                                   m_page.m_stage = CloudWidget2::Stage::Idle;
                                   // The user may pay it yet: told it is watched, so it is not paid twice.
                                   const QString words = text(kResumedWatched).arg(m_page.trade_line());
                                   m_page.leave_trade(false);  // no payment of this page replaces it
                                   m_page.m_committed = OrderJournal::Order();
                                   m_page.stop_commit(words);
                                   done(false);
                               });
        return;
    }
    m_page.m_stage = CloudWidget2::Stage::Idle;
    m_page.m_paid = answer == PayWidget::Poll::Paid;
    m_page.m_pay_unsure = !m_page.m_paid;
    if (m_page.m_paid) m_page.journal(MoneyJournal::State::PaidNoOrder);
    resume_as(m_page.m_paid ? MoneyJournal::State::PaidNoOrder : MoneyJournal::State::QrShown);
    done(true);
}

void OrderReopen::resume_claim(const MoneyJournal::Entry& entry, std::function<void(bool)> done)
{
    // Its order was paid another way: paid, it is told once as a payment to claim; else it stays watched.
    PayWidget::ask_paid(&m_page, m_page.m_base_url, Status::instance()->get_token(), QString::fromStdString(entry.trade),
                        [this, entry, done = std::move(done)](PayWidget::Poll answer) {
                            if (answer != PayWidget::Poll::Paid) {
                                emit m_page.trade_left(entry);
                                done(false);
                                return;
                            }
                            qCCritical(moneyLog, "a second payment of one order is told as a payment to claim: %s",
                                       MoneyJournal::describe(entry).c_str());
                            QMessageBox* box = plaintext::openBox(QMessageBox::Warning, QStringLiteral("提示"),
                                                                  OrderJournal::claim_text(entry), &m_page);
                            // Gone once seen: a kill while it shows brings it back at the next start.
                            QObject::connect(box, &QMessageBox::finished, [id = entry.id] { OrderJournal::remove_later({id}); });
                            done(false);
                        });
}

void OrderReopen::resume_as(MoneyJournal::State state)
{
    switch (state) {
    case MoneyJournal::State::PaidNoOrder:
    case MoneyJournal::State::PaidNotConfirmed:
        m_page.m_paid = true;
        m_page.update_enabled();
        m_page.offer_paid_order(text(kResumedPaid).arg(m_page.trade_line()));
        return;
    case MoneyJournal::State::QrShown:
        m_page.m_pay_unsure = true;
        m_page.update_enabled();
        m_page.stop_commit(text(kResumedPayUnsure) + text(kPayUnsure).arg(m_page.trade_line()), true);
        return;
    default:
        // Sent, and no answer came: it may exist; "提 交" asks before sending it again.
        m_page.m_unsure = true;
        m_page.update_enabled();
        m_page.stop_commit(text(kResumedUnsure) + order_note(true, m_page.m_paid, m_page.m_payment.out_trade_no), true);
        return;
    }
}
