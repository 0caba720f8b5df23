/*
 * Lets other threads run code and show message boxes on the thread this gateway lives on. invoke
 * posts the task with a queued connection and blocks on m_changed until the task has run, has been
 * dropped, or the gateway closed while the task was still queued. On the gateway's own thread it
 * runs the task directly. A shared Call record carries the state between the waiting thread and
 * runCall under m_mutex. close wakes every waiter and makes later calls fail. showMessage waits
 * for the answer, while postMessage returns at once.
 */
#include "QtUiGateway.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QString>
#include <QThread>

namespace {

QMessageBox::StandardButtons standardButtons(MsgButtons buttons)
{
    switch (buttons) {
        case MsgButtons::OkCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case MsgButtons::YesNo:
            return QMessageBox::Yes | QMessageBox::No;
        case MsgButtons::YesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MsgButtons::Ok:
            break;
    }
    // MsgButtons::Ok, and any value not matched above, gives a lone Ok button.
    return QMessageBox::Ok;
}

MsgResult resultOf(int button)
{
    switch (button) {
        case QMessageBox::Ok:
            return MsgResult::Ok;
        case QMessageBox::Cancel:
            return MsgResult::Cancel;
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        default:
            // Any value returned by exec that is not one of the four listed buttons is reported as
            // Closed.
            return MsgResult::Closed;
    }
}

// The system's boxes speak Chinese whatever the desktop's language.
void setButtonTexts(QMessageBox& box)
{
    // The "&Y" and "&N" in the texts set the Alt+Y and Alt+N shortcuts. A button that the box does
    // not contain is skipped.
    static const std::pair<QMessageBox::StandardButton, const char*> kTexts[] = {{QMessageBox::Ok, "确定"},
                                                                                 {QMessageBox::Cancel, "取消"},
                                                                                 {QMessageBox::Yes, "是(&Y)"},
                                                                                 {QMessageBox::No, "否(&N)"}};
    for (const auto& [button, text] : kTexts)
        if (QAbstractButton* b = box.button(button)) b->setText(QString::fromUtf8(text));
}

void prepareBox(QMessageBox& box)
{
    // Application-modal and kept on top, so a box raised by background work is not left hidden
    // behind other windows.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    setButtonTexts(box);
}

// The texts carry Windows line ends.
QString boxText(const std::string& text)
{
    // For example, "a\r\nb" becomes "a\nb".
    return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

QMessageBox::Icon boxIcon(MsgIcon icon)
{
    switch (icon) {
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Error:
            return QMessageBox::Critical;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

struct QtUiGateway::Call {
    std::function<void()> task;
    enum State { Queued, Running, Done, Dropped } state = Queued;
    bool ok = false;
};

QtUiGateway::QtUiGateway(QObject* parent) : QObject(parent) {}

QtUiGateway::~QtUiGateway()
{
    close();
}

bool QtUiGateway::invoke(std::function<void()> task)
{
    // On the gateway's own thread a queued call could never run while this thread blocks waiting
    // for it, so the task runs inline. The result is false if the gateway was closed while the
    // task ran.
    if (QThread::currentThread() == thread()) {
        if (isClosed()) return false;
        task();
        return !isClosed();
    }
    auto call = std::make_shared<Call>();
    call->task = std::move(task);
    {
        std::lock_guard lock(m_mutex);
        // Checked before posting, so a closed gateway posts nothing.
        if (m_closed) return false;
    }
    QMetaObject::invokeMethod(
        this, [this, call] { runCall(call); }, Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    // The wait ends when runCall finishes or drops the call. It also ends when close() happens
    // while the call is still Queued; a call that is already Running is still waited for.
    m_changed.wait(lock, [&] {
        return call->state == Call::Done || call->state == Call::Dropped || (m_closed && call->state == Call::Queued);
    });
    // This branch is reached only on close while the call was queued. Marking the call Dropped
    // makes runCall skip it, and clearing the task releases captures that may refer to this
    // caller's stack.
    if (call->state == Call::Queued) {
        call->state = Call::Dropped;  // the queued call will not run it
        call->task = nullptr;
    }
    return call->ok;
}

void QtUiGateway::runCall(const std::shared_ptr<Call>& call)
{
    {
        std::lock_guard lock(m_mutex);
        // Covers a close, or a drop by the waiting caller, that happened between posting the call
        // and its delivery.
        if (m_closed || call->state != Call::Queued) {
            call->state = Call::Dropped;
            m_changed.notify_all();
            return;
        }
        call->state = Call::Running;
    }
    // The task runs outside the lock, so it can open a modal box, or call isClosed, without
    // blocking the waiting thread's bookkeeping.
    call->task();
    std::lock_guard lock(m_mutex);
    call->task = nullptr;  // what it refers to may end with the waiting caller
    call->state = Call::Done;
    // A task that finished after close() still reports false.
    call->ok = !m_closed;
    m_changed.notify_all();
}

void QtUiGateway::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

bool QtUiGateway::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

MsgResult QtUiGateway::showMessage(const std::string& title, const std::string& text, MsgButtons buttons, MsgIcon icon)
{
    // If the call does not complete, for example because the gateway closed, the answer is
    // MsgResult::Closed.
    auto answer = call([&] {
        QMessageBox box(boxIcon(icon), boxText(title), boxText(text), standardButtons(buttons));
        prepareBox(box);
        return resultOf(box.exec());
    });
    return answer.value_or(MsgResult::Closed);
}

void QtUiGateway::postMessage(const std::string& title, const std::string& text, MsgIcon icon)
{
    if (isClosed()) return;
    QMetaObject::invokeMethod(
        this,
        [this, title, text, icon] {
            // Checked again when the queued lambda runs, because close() may have happened after
            // posting.
            if (isClosed()) return;
            // Shown without a nested event loop; the box deletes itself when closed.
            auto* box = new QMessageBox(boxIcon(icon), boxText(title), boxText(text), QMessageBox::Ok);
            box->setAttribute(Qt::WA_DeleteOnClose);
            prepareBox(*box);
            box->show();
        },
        Qt::QueuedConnection);
}
