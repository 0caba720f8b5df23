/*
 * Installs noteSignal for SIGINT, SIGTERM and SIGHUP for the guard's lifetime and restores the
 * saved actions in the destructor. The handler keeps only the first signal. endByCaughtSignal
 * restores that signal's default action and raises it, exiting with 128 plus the signal if that
 * returns.
 */
#include "InterruptGuard.h"

#include <unistd.h>

#include <cstdlib>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t g_caught = 0;

extern "C" void noteSignal(int signal)
{
    if (g_caught == 0) g_caught = signal;
}

}  // namespace

InterruptGuard::InterruptGuard()
{
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &m_old[i]);
}

InterruptGuard::~InterruptGuard()
{
    for (size_t i = 0; i < 3; ++i) sigaction(kSignals[i], &m_old[i], nullptr);
}

int InterruptGuard::caught() { return g_caught; }

void InterruptGuard::endByCaughtSignal()
{
    int signal = g_caught;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
}
