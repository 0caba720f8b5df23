#include "OrderlyEnd.h"

#include <QApplication>
#include <QMessageBox>

#include "log.h"

OrderlyEnd::OrderlyEnd(OpenPayments& payments, std::function<void()> quit, QObject* parent)
    : QObject(parent), m_payments(payments), m_quit(std::move(quit))
{
    m_timer.setInterval(kCheckMs);
    connect(&m_timer, &QTimer::timeout, this, &OrderlyEnd::check);
}

OrderlyEnd::~OrderlyEnd()
{
    delete m_notice.data();
}

void OrderlyEnd::begin()
{
    if (m_begun) return;
    m_begun = true;
    m_payments.programEnding();
    if (m_payments.awaitingAnswer(OpenPayments::Clock::now())) {
        LOG_INFO("Ending: waiting for the answer to a payment first.");
        // A window that no longer answers clicks says why.
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            m_notice = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), QString::fromUtf8(kWaiting),
                                       QMessageBox::NoButton);
            m_notice->setTextFormat(Qt::PlainText);
            m_notice->setWindowFlag(Qt::WindowStaysOnTopHint);
            m_notice->setWindowFlag(Qt::WindowCloseButtonHint, false);
            m_notice->show();
        }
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
    delete m_notice.data();
    m_quit();
}
