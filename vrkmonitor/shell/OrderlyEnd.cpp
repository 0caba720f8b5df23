#include "OrderlyEnd.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include "WindowPlace.h"
#include "log.h"

namespace {

// Exactly as large as its icon and text, so no empty strip shows below them; on top, since the
// windows it stands for may stay on top of others.
QDialog* newWaitingNotice()
{
    auto* notice = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                            Qt::WindowStaysOnTopHint);
    notice->setWindowTitle(QStringLiteral("提示"));
    auto* icon = new QLabel(notice);
    icon->setPixmap(notice->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* text = new QLabel(QString::fromUtf8(OrderlyEnd::kWaiting), notice);
    text->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(notice);
    row->setSizeConstraint(QLayout::SetFixedSize);
    row->setContentsMargins(20, 16, 24, 16);
    row->setSpacing(12);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->activate();
    // Over the window the user looks at.
    windowplace::above(*notice, windowplace::concernedWindow(notice));
    notice->show();
    return notice;
}

}  // namespace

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
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) m_notice = newWaitingNotice();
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
