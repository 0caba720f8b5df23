/*
 * Keeps the pay window's polling state. The GUI asks wantsPoll, calls pollStarted, runs poll on
 * any thread and hands the result to pollArrived. closeRequested turns the next poll into the
 * final one, and end reads the outcome from the flags this leaves.
 */
#include "PayPollController.h"

PayPollController::PayPollController(std::string baseUrl, std::string token, std::string outTradeNo,
                                     std::string statusPath, int payType, int timeoutMs)
    : m_api(std::move(baseUrl), timeoutMs),
      m_token(std::move(token)),
      m_outTradeNo(std::move(outTradeNo)),
      m_statusPath(std::move(statusPath)),
      m_text(payType == 2 ? "请使用微信扫码支付" : "请使用支付宝扫码支付")
{
}

PayPoll PayPollController::poll() const
{
    return m_api.paySee(m_statusPath, m_token, m_outTradeNo);
}

bool PayPollController::wantsPoll() const
{
    // Allows at most one poll in flight, and none once the final poll has started.
    return !m_paid && !m_inFlight && !m_finalStarted;
}

void PayPollController::pollStarted()
{
    m_inFlight = true;
    // A poll that starts after a close request is the final one, whose answer decides mayClose.
    if (m_closing) m_finalStarted = true;
}

void PayPollController::pollArrived(const PayPoll& result)
{
    m_inFlight = false;
    if (m_finalStarted) {
        m_finalDone = true;
        m_finalUnanswered = result.state == PayState::Unknown;
    }
    // Once paid, later results change nothing, so a late refusal cannot replace the paid text.
    if (m_paid) return;
    if (result.state == PayState::Paid) {
        m_paid = true;
        m_text = kPaidText;
    } else if (result.state == PayState::Refused) {
        m_text = result.msg;
    }
}

PayEnd PayPollController::end() const
{
    if (m_paid) return PayEnd::Paid;
    // Closed before any trade could be asked about, or told "not paid" by the last poll.
    return m_finalUnanswered ? PayEnd::Unknown : PayEnd::Unpaid;
}

bool PayPollController::closeRequested()
{
    if (mayClose()) return true;
    m_closing = true;
    m_text = "正在确认支付结果…";
    return false;
}
