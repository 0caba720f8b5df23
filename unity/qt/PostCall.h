#pragma once
// Posts a call to the thread of a QObject; Qt drops it if the object is gone by then.
// Qt's event queue orders the call after the post with a futex that ThreadSanitizer does not
// see, so the call's captures, written here and read there, would show as a race: a hand-off
// lock, taken around the post and once more before the call runs, makes that order visible.
#include <QObject>
#include <mutex>

namespace postcall {
std::mutex& handOffLock();
}

template <class F>
void postCall(QObject* receiver, F call)
{
    std::lock_guard posting(postcall::handOffLock());
    QMetaObject::invokeMethod(
        receiver,
        [call = std::move(call)]() mutable {
            { std::lock_guard posted(postcall::handOffLock()); }
            call();
        },
        Qt::QueuedConnection);
}
