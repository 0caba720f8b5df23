/*
 * Shows upload progress in a small window. setProgress clamps the percentage, moves the bar,
 * rewrites the text and shows the window; reset puts the bar at 0 and hides it; setDone shows 100
 * and hides the window kDoneShowMs later. reporter hands out a callback for another thread that
 * queues each report to the application object, so setProgress always runs on the GUI thread. A
 * QPointer drops any report that arrives after the window is destroyed.
 */
#include "CUITimeProcess.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

#include "DialogStyle.h"
#include "DialogUnits.h"

namespace {

QString waitText()
{
    return QStringLiteral("请稍等");
}

}  // namespace

CUITimeProcess::CUITimeProcess(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      m_bar(new QProgressBar(this)),
      m_text(new QLabel(this))
{
    setWindowTitle(QStringLiteral("正在上传"));
    setFixedSize(kShellDlg9.size(242, 85));
    setFont(cjkFont(QStringLiteral("MS Shell Dlg"), 12, QFont::Normal));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setGeometry(kShellDlg9.rect(27, 29, 188, 14));
    m_text->setGeometry(kShellDlg9.rect(86, 52, 98, 8));
    m_text->setMinimumHeight(kShellDlg9.py(10));
    // The window starts hidden with the wait text, so nothing appears before the first report.
    reset();
}

void CUITimeProcess::setProgress(int percent)
{
    // Keeps the text in step with the bar's 0–100 range: a report of 130 shows as 100, and -5
    // shows as 0.
    percent = std::clamp(percent, 0, 100);
    m_bar->setValue(percent);
    m_text->setText(QStringLiteral("请稍等，上传%1%").arg(percent));
    show();
}

void CUITimeProcess::reset()
{
    m_bar->setValue(0);
    m_text->setText(waitText());
    hide();
}

void CUITimeProcess::setDone()
{
    setProgress(100);
    QPointer<CUITimeProcess> self(this);
    QTimer::singleShot(kDoneShowMs, this, [self] {
        // If a new upload has moved the bar below 100 in the meantime, the window stays up. Using
        // `this` as the timer's context and the QPointer check both drop the call once the window
        // is gone.
        if (self && self->position() == 100) self->hide();
    });
}

std::function<void(int)> CUITimeProcess::reporter()
{
    QPointer<CUITimeProcess> self(this);
    return [self](int percent) {
        // The pointer is only looked at on the GUI thread, where the window lives and dies.
        QCoreApplication* app = QCoreApplication::instance();
        // With no application object, before it is created or after it is gone, the report is
        // dropped.
        if (!app) return;
        // The queued call runs in the application object's thread, which is the GUI thread.
        // Reports keep their order even when they are sent from the GUI thread itself.
        QMetaObject::invokeMethod(
            app,
            [self, percent] {
                if (self) self->setProgress(percent);
            },
            Qt::QueuedConnection);
    };
}

int CUITimeProcess::position() const
{
    return m_bar->value();
}

QString CUITimeProcess::text() const
{
    return m_text->text();
}
