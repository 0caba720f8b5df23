#include "MailOrderTradeWatch.h"

#include <algorithm>

#include "Money.h"
#include "PayPollController.h"
#include "log.h"

namespace {
constexpr const char* kCloudPaySee = "/cloud_order/paySee";
}

void MailOrderTradeWatch::settle(const std::vector<Verdict>& verdicts)
{
    for (const Verdict& v : verdicts)
        if (v.state == PayState::Paid || v.expired) remove(v.kept.id);
}

void MailOrderTradeWatch::remove(const std::string& id)
{
    m_trades.erase(std::remove_if(m_trades.begin(), m_trades.end(), [&](const MailOrderKept& k) { return k.id == id; }),
                   m_trades.end());
}

std::vector<MailOrderTradeWatch::Verdict> MailOrderTradeWatch::ask(const std::vector<MailOrderKept>& trades,
                                                                   int64_t now, int timeoutMs)
{
    std::vector<Verdict> out;
    MailOrderJournal journal;
    for (const MailOrderKept& k : trades) {
        const MailOrderPlan& plan = k.plan;
        const PayPollController poll(plan.baseUrl, plan.user.strToken, k.trade, kCloudPaySee, plan.payType, timeoutMs);
        Verdict v{k, poll.poll().state, false};
        if (v.state == PayState::Paid) {
            // A shown code now paid resumes as paid; an order that went out keeps its state.
            if (k.state == MoneyJournal::State::QrShown) {
                v.kept.state = MoneyJournal::State::PaidNoOrder;
                journal.markPaid(k.id);
            }
            LOG_INFO("Mail-order QR trade %s of a former run is paid at the service.", k.trade.c_str());
        } else {
            v.expired = now - k.when >= kWatchSeconds;
            LOG_INFO("Mail-order QR trade %s of a former run not paid yet%s.", k.trade.c_str(),
                     v.expired ? "; its code has expired: the user is told and it is given up" : "");
        }
        out.push_back(std::move(v));
    }
    return out;
}

std::string MailOrderTradeWatch::givenUpText(const MailOrderKept& kept)
{
    return "之前的一笔扫码支付未收到支付结果，二维码已过期：\n交易号：" + kept.trade +
           "\n金额：" + money::formatFen(kept.plan.amount) +
           "元\n如您已用此交易付款，请凭交易号联系客服处理，订单不会自动生成。";
}
