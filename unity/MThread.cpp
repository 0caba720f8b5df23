/*
 * Runs run() on one std::thread. m_mutex guards the state change and the thread handle,
 * m_joinMutex lets one caller join at a time, and a shared flag outlives the object for a thread
 * that deleted its owner.
 */
#include "MThread.h"

#include <chrono>

MThread::MThread() = default;

MThread::~MThread()
{
    stopAndWait();
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) return;
    *m_destroyed = true;  // only this object's own thread is left joinable here
    m_thread.detach();
}

bool MThread::start()
{
    std::lock_guard lock(m_mutex);
    if (m_state.load() != kIdle) return false;
    // A thread whose run() already returned may still be joinable; it is about to exit.
    if (m_thread.joinable()) m_thread.join();
    m_state = kRunning;
    m_thread = std::thread([this, destroyed = m_destroyed] {
        run();
        // The state returns to kIdle only here, after run() returns, so start() is refused until
        // then; the copied flag skips this step once the object is gone.
        if (!*destroyed) m_state = kIdle;
    });
    return true;
}

void MThread::stop()
{
    std::lock_guard lock(m_mutex);
    int running = kRunning;
    m_state.compare_exchange_strong(running, kStopAsked);
}

void MThread::stopAndWait()
{
    stop();
    joinThread();
}

void MThread::joinThread()
{
    std::lock_guard joinLock(m_joinMutex);
    std::thread finished;
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
        // Moved out under m_mutex and joined outside it, so stop() and start() are not blocked
        // during the join.
        finished = std::move(m_thread);
    }
    finished.join();
}

void MThread::msleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void MThread::sleep(int seconds)
{
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}
