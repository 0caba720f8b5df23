#include "OrderReopen.h"

#include <QDateTime>
#include <QMessageBox>
#include <utility>

#include "CloudWidget2.h"
#include "LogHandler.h"
#include "MoneyMatter.h"
#include "OrderWords.h"
#include "PlainText.h"
#include "Status.h"

using namespace orderwords;

void OrderReopen::resume(const MoneyJournal::Entry& entry, std::function<void(bool)> done)
{
    if (m_page.stage() != CloudWidget2::Stage::Idle || m_page.locked()) {
        done(false);
        return;
    }
    // As the journal holds it now: a watch or another payment may have changed it since it was read.
    m_page.m_step = CloudWidget2::Stage::CheckingPayment;
    m_page.m_journal.get(entry.id, [this, done = std::move(done)](std::optional<MoneyJournal::Entry> now) {
        m_page.m_step = CloudWidget2::Stage::Idle;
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
    std::optional<MoneyMatter> matter = MoneyMatter::fromEntry(entry);
    if (!matter) {
        done(false);
        return;
    }
    qCWarning(moneyLog, "resuming an order the program left in doubt: %s", MoneyJournal::describe(entry).c_str());
    // A matter of this page with codes still open goes on being watched beside it.
    m_page.hand_over();
    m_page.m_matter = std::move(*matter);
    m_page.m_committed = *order;
    m_page.m_code_url = order->payment.pay_code_url;
    m_page.m_kept_company = order->company_id;
    m_page.fill_accounts(m_page.m_kept_company);
    m_page.set_pay_type(order->pay_type);
    m_page.show_total(m_page.m_committed.total, m_page.m_committed.detail);
    m_page.m_asked = [this, done = std::move(done)] { asked(done); };
    m_page.run(m_page.m_matter->resumed(QDateTime::currentSecsSinceEpoch()));
    // An order in doubt shows at once, whatever its code's answer: it is never sent again.
    if (m_page.order_unsure() && m_page.m_asked) std::exchange(m_page.m_asked, nullptr)();
}

void OrderReopen::asked(std::function<void(bool)> done)
{
    CloudWidget2& p = m_page;
    if (p.order_unsure()) {
        // Sent, and no answer came: it may exist; "提 交" asks before anything else.
        p.stop_commit(text(kResumedUnsure) + order_note(true, p.paid_not_ordered(), p.trade()), true);
        done(true);
        return;
    }
    if (p.paid_not_ordered()) {
        p.offer_paid_order(text(kResumedPaid).arg(p.trade_line()));
        done(true);
        return;
    }
    if (p.payment_unsure()) {
        p.stop_commit(text(kResumedPayUnsure) + text(kPayUnsure).arg(p.trade_line()), true);
        done(true);
        return;
    }
    // Whatever the entry said, the service has not seen a code paid: the user may pay it yet, so
    // they are told it is watched, and it is not paid twice.
    const QString words = p.matter() && !p.matter()->watched().empty() ? text(kResumedWatched).arg(p.trade_line()) : QString();
    p.hand_over();
    p.m_committed = OrderJournal::Order();
    p.update_enabled();
    if (!words.isEmpty()) p.stop_commit(words);
    done(false);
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
