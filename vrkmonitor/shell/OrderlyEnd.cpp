#include "OrderlyEnd.h"

#include "log.h"

OrderlyEnd::OrderlyEnd(OpenPayments& payments, std::string recordPath, std::function<void()> quit, QObject* parent)
    : QObject(parent), m_payments(payments), m_recordPath(std::move(recordPath)), m_quit(std::move(quit))
{
    m_timer.setInterval(kCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &OrderlyEnd::check);
}

void OrderlyEnd::begin()
{
    if (m_begun) return;
    m_begun = true;
    m_payments.programEnding();
    if (m_payments.awaitingAnswer(OpenPayments::Clock::now())) {
        LOG_INFO("Ending: waiting for the answer to a payment first.");
        m_timer.start();
        return;
    }
    check();
}

void OrderlyEnd::check()
{
    if (m_done || m_payments.awaitingAnswer(OpenPayments::Clock::now())) return;
    m_done = true;
    m_timer.stop();
    UnsettledPayments record(m_recordPath);
    m_payments.recordDoubts(record);
    m_quit();
}
