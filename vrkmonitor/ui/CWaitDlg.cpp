/*
 * Runs the wait window for one session of a WaitController. showFor queues the window's creation
 * onto the GUI thread. The constructor starts a once-a-second tick that takes the text and the
 * close flag from the controller, a faster close check, and a one-shot timer that shows the window
 * after kShowAfterMs. The window reports windowClosed in done, for an immediate end, and again in
 * the destructor, for a window destroyed without done.
 */
#include "CWaitDlg.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "DialogStyle.h"
#include "DialogUnits.h"
#include "PlainText.h"
#include "core/WaitController.h"
#include "log.h"

CWaitDlg::CWaitDlg(WaitController& controller, std::uint64_t session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_controller(controller),
      m_session(session),
      m_message(new QLabel(this)),
      m_timer(new QTimer(this)),
      m_closeCheck(new QTimer(this))
{
    setVersionedTitle(*this, kAppCaption);
    setFixedSize(kShellDlg8.size(289, 68));
    setStyleSheet(QStringLiteral("CWaitDlg { background: white; }"));

    m_message->setFont(cjkFont(QStringLiteral("微软雅黑"), 20, QFont::ExtraLight));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setGeometry(kShellDlg8.rect(10, 29, 268, 18));
    // A session with no message yet starts with an empty label.
    plaintext::setText(m_message, QString::fromStdString(controller.message(session).value_or(std::string())));

    connect(m_timer, &QTimer::timeout, this, &CWaitDlg::onTick);
    m_timer->start(1000);
    connect(m_closeCheck, &QTimer::timeout, this, &CWaitDlg::onCloseCheck);
    m_closeCheck->start(kCloseCheckMs);
    // Until this fires, the window exists but is not shown. A close check that accepts it first
    // means it never appears.
    QTimer::singleShot(kShowAfterMs, this, &CWaitDlg::showNow);
}

CWaitDlg::~CWaitDlg()
{
    // A window destroyed without going through done, for instance with its parent, still ends its
    // session.
    m_controller.windowClosed(m_session);
}

void CWaitDlg::showFor(WaitController& controller, std::uint64_t session)
{
    if (!qApp) {
        LOG_ERROR("no application for the wait window");
        // Without an application, no window can ever come, so the session is ended at once.
        controller.windowClosed(session);
        return;
    }
    QMetaObject::invokeMethod(
        qApp,
        [&controller, session] {
            if (controller.closeDue(session)) return;  // over before the GUI thread got to it
            auto* dlg = new CWaitDlg(controller, session);
            // The window is not shown here. The constructor's delayed showNow does that.
            dlg->setAttribute(Qt::WA_DeleteOnClose);
        },
        Qt::QueuedConnection);
}

QString CWaitDlg::messageText() const
{
    return m_message->text();
}

void CWaitDlg::done(int result)
{
    m_controller.windowClosed(m_session);  // the deferred delete comes later
    QDialog::done(result);
}

void CWaitDlg::showNow()
{
    // A modal window up now (the job or login window) would leave an ownerless wait window under
    // it and deaf to the user: the wait window becomes its child, above it and taking input.
    if (QWidget* owner = QApplication::activeModalWidget(); owner && owner != this) {
        Qt::WindowFlags flags = windowFlags();
        if (owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) flags |= Qt::WindowStaysOnTopHint;
        // setParent resets the window flags, so the current flags are passed in, plus stay-on-top
        // when the owner has it, to keep the wait window above an owner that is on top.
        setParent(owner, flags);
    }
    ensurePolished();
    show();
}

void CWaitDlg::onCloseCheck()
{
    if (m_controller.closeDue(m_session)) accept();
}

void CWaitDlg::onTick()
{
    // No tick means the controller no longer knows the session, so the window closes.
    const auto tick = m_controller.tick(m_session);
    if (!tick) {
        accept();
        return;
    }
    // The text is set before a possible close, so the last text from the controller is the one
    // left in the label.
    plaintext::setText(m_message, QString::fromStdString(tick->text));
    if (tick->close) accept();
}
