#include "OrderReopen.h"

#include <algorithm>

#include "CloudWidget2.h"
#include "LogHandler.h"

namespace {

// A code this run found paid for an order not sent: the matter reopens only with its own box.
bool found_paid(const MoneyMatter& m)
{
    if (m.charge() != MoneyMatter::Charge::None && m.charge() != MoneyMatter::Charge::Refused) return false;
    const auto& trades = m.trades();
    return std::any_of(trades.begin(), trades.end(), [](const MoneyMatter::Trade& t) {
        return t.use == MoneyMatter::Use::Open && t.heard == MoneyMatter::Heard::Paid && !t.readBack;
    });
}

}  // namespace

void OrderReopen::take(MoneyMatter matter, std::function<void(bool)> done)
{
    CloudWidget2& p = m_page;
    const std::optional<OrderJournal::Order> order = OrderJournal::order_of(matter.toEntry());
    if (p.stage() != CloudWidget2::Stage::Idle || p.locked() || !order) {
        qCWarning(moneyLog, "the order page cannot show %s (%s); the watch keeps it", matter.describe().c_str(),
                  order ? "the page is busy" : "its entry holds no order");
        if (p.m_watch) p.m_watch->take_back(std::move(matter), order.has_value());
        done(false);
        return;
    }
    qCWarning(moneyLog, "the order page shows an order of before: %s", matter.describe().c_str());
    // A matter of this page with codes still open goes on being watched beside it.
    p.leave();
    p.m_matter = std::move(matter);
    p.m_committed = *order;
    p.m_code_url = order->payment.pay_code_url;
    p.m_kept_company = order->company_id;
    p.fill_accounts(p.m_kept_company);
    p.set_pay_type(order->pay_type);
    p.show_total(order->total, order->detail);
    // A box of the matter says what happened: one still open, or the one that told a code found
    // paid. Else the note of a reopened window.
    const QString note = p.m_matter->tellsOut().empty() && !found_paid(*p.m_matter)
                             ? QString::fromStdString(p.m_matter->reopenedWords())
                             : QString();
    p.run(p.m_matter->windowOpened());
    p.stop_commit(note, true);
    done(true);
}
