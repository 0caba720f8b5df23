#pragma once
// Blocking work (server calls) runs off the GUI thread; its result comes back to the GUI thread.
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>

#include "PostCall.h"

// Runs work on Qt's global thread pool, then done with the result on the GUI thread, unless the
// receiver is gone by then: a late reply for a closed window is dropped. work must hold (by value
// or shared pointer) everything it touches, since it may outlive the receiver.
template <class R>
void runInBackground(QObject* receiver, std::function<R()> work, std::function<void(R)> done)
{
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<R>(work());
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        postCall(app, [guard, done, result] {
            if (guard) done(std::move(*result));
        });
    });
}
