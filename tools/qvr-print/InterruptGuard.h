#pragma once
// While a job's ticket is in the queue, SIGINT, SIGTERM and SIGHUP only note themselves, so the
// command can withdraw the ticket before it ends; left behind, the ticket would wait for a job
// that never comes.
#include <csignal>

class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // The signal that came since the guard was set up, or 0.
    static int caught();
    // Ends the process by the signal that came, as it would have without the guard.
    [[noreturn]] static void endByCaughtSignal();

private:
    struct sigaction m_old[3];
};
