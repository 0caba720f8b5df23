/*
 * Stops the owned task thread: cancel drops any pending result, and join waits for the thread to
 * end.
 */
#include "BackgroundWorker.h"

BackgroundWorker::BackgroundWorker(QObject* receiver) : m_receiver(receiver) {}

BackgroundWorker::~BackgroundWorker()
{
    // Cancelling before joining lets the task see the flag and stop early, and its result is never
    // delivered.
    cancel();
    join();
}

void BackgroundWorker::cancel()
{
    if (m_cancelled) m_cancelled->store(true);
    m_busy = false;
}

void BackgroundWorker::join()
{
    if (m_thread.joinable()) m_thread.join();
}
