#pragma once
// One blocking task at a time (a server call) on a thread this object owns; the result comes back
// on the GUI thread to the receiver. Unlike runInBackground, the thread belongs to its window: the
// destructor cancels the task (its result is dropped, and the task may look at the flag to stop
// early) and joins the thread, so nothing the window started outlives it. Make the worker a member
// of the receiver, or otherwise destroy it before the receiver.
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "PostCall.h"

class BackgroundWorker {
public:
    using CancelFlag = std::atomic<bool>;

    explicit BackgroundWorker(QObject* receiver);
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Starts work on the worker's thread (after the previous task's thread has ended), then done
    // with its result on the receiver's thread unless cancelled first. work must hold by value
    // everything it touches.
    template <class R>
    void run(std::function<R(const CancelFlag&)> work, std::function<void(R)> done)
    {
        join();
        auto cancelled = std::make_shared<CancelFlag>(false);
        m_cancelled = cancelled;
        m_busy = true;
        QObject* receiver = m_receiver;
        std::atomic<bool>* busy = &m_busy;
        m_thread = std::thread([receiver, busy, cancelled, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<R>(work(*cancelled));
            if (cancelled->load()) return;
            // Delivered through the receiver: Qt drops the call if the receiver is gone by then.
            postCall(receiver, [busy, cancelled, done, result] {
                if (cancelled->load()) return;
                busy->store(false);
                done(std::move(*result));
            });
        });
    }

    // Drops the running task's result; the task sees the flag set.
    void cancel();
    // Waits for the thread to end (cancel first, unless the result should still count).
    void join();
    // A task was started and its result has not been delivered (nor the task cancelled).
    bool busy() const { return m_busy.load(); }

private:
    QObject* m_receiver;
    std::shared_ptr<CancelFlag> m_cancelled;
    std::atomic<bool> m_busy{false};
    std::thread m_thread;
};
