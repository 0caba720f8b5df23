/*
 * Runs tasks on the gateway's thread for callers on any thread, and reports whether the gateway
 * was still open when the task finished. A caller already on that thread runs the task inline. Any
 * other caller wraps the task in a shared Call, queues runCall through the event loop, and blocks
 * on m_changed. Every Call state and m_closed is read and written under m_mutex, and each change
 * notifies all waiters so they check again.
 */
#include "QtUiGateway.h"

#include <QThread>

#include "ui/MessageBox.h"

struct QtUiGateway::Call {
    std::function<void()> task;
    // Queued until runCall takes it. Dropped when runCall finds the gateway closed or the state
    // already changed, or when the waiting caller gives up after close.
    enum State { Queued, Running, Done, Dropped } state = Queued;
    // Set true only when the task ran and the gateway was still open after it.
    bool ok = false;
};

QtUiGateway::QtUiGateway(QObject* parent) : QObject(parent) {}

QtUiGateway::~QtUiGateway()
{
    close();
}

bool QtUiGateway::invoke(std::function<void()> task)
{
    // Queueing from the gateway's own thread and then waiting would block the very thread that has
    // to run the queued call, so the task runs here instead.
    if (QThread::currentThread() == thread()) {
        if (isClosed()) return false;
        task();
        // A task that closes the gateway itself reports false.
        return !isClosed();
    }
    // Shared so that the queued lambda and this caller each keep the Call alive, whichever of them
    // finishes last.
    auto call = std::make_shared<Call>();
    call->task = std::move(task);
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return false;
    }
    QMetaObject::invokeMethod(
        this, [this, call] { runCall(call); }, Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    // A Running task is waited out even after close; only a call that has not started yet is
    // abandoned.
    m_changed.wait(lock, [&] {
        return call->state == Call::Done || call->state == Call::Dropped || (m_closed && call->state == Call::Queued);
    });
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
        if (m_closed || call->state != Call::Queued) {
            call->state = Call::Dropped;
            m_changed.notify_all();
            return;
        }
        call->state = Call::Running;
    }
    // Runs outside the lock, so the task may call invoke, isClosed or close on this thread without
    // blocking on m_mutex.
    call->task();
    std::lock_guard lock(m_mutex);
    call->task = nullptr;  // what it refers to may end with the waiting caller
    call->state = Call::Done;
    // A close that arrives while the task runs still counts as failure, even though the task
    // completed.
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
    auto answer = call([&] { return execMessageBox(nullptr, title, text, buttons, icon); });
    return answer.value_or(MsgResult::Closed);
}

void QtUiGateway::postMessage(const std::string& title, const std::string& text, MsgIcon icon)
{
    if (isClosed()) return;
    QMetaObject::invokeMethod(
        this,
        [this, title, text, icon] {
            // Checked again when the queued lambda runs, because close may come between queueing
            // and running; title and text are captured as copies for that later moment.
            if (isClosed()) return;
            // Shown without a nested event loop; the box deletes itself when closed.
            newMessageBox(title, text, icon)->show();
        },
        Qt::QueuedConnection);
}
