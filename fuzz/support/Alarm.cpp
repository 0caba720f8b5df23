/*
 * Forwards SIGALRM from whichever thread receives it to the thread recorded as the fuzzing one,
 * where the handler saved at install time runs. alarmToFuzzingThread installs the forwarder once
 * and keeps libFuzzer's previous handler in libFuzzers. withoutAlarm lets threads be started with
 * the alarm already blocked.
 */
#include "Alarm.h"

#include <pthread.h>
#include <signal.h>

namespace fuzzsupport {

namespace {

pthread_t fuzzingThread;
struct sigaction libFuzzers;

void forward(int sig, siginfo_t* info, void* context)
{
    // On any other thread the signal is re-sent to the fuzzing thread and nothing else happens
    // there; forward then runs again on the fuzzing thread.
    if (!pthread_equal(pthread_self(), fuzzingThread)) {
        pthread_kill(fuzzingThread, SIGALRM);
        return;
    }
    // The saved handler is called in the form it was installed with; a default or ignored
    // disposition is not called.
    if (libFuzzers.sa_flags & SA_SIGINFO)
        libFuzzers.sa_sigaction(sig, info, context);
    else if (libFuzzers.sa_handler != SIG_DFL && libFuzzers.sa_handler != SIG_IGN)
        libFuzzers.sa_handler(sig);
}

}  // namespace

void withoutAlarm(const std::function<void()>& start)
{
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &before);
    start();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void alarmToFuzzingThread()
{
    // Only the first call records its thread and installs the forwarder; later calls do nothing.
    static const bool installed = [] {
        fuzzingThread = pthread_self();
        struct sigaction ours {};
        ours.sa_sigaction = forward;
        ours.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&ours.sa_mask);
        return sigaction(SIGALRM, &ours, &libFuzzers) == 0;
    }();
    (void)installed;
}

}  // namespace fuzzsupport
