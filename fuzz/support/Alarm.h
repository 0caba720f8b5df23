#pragma once
// libFuzzer's -timeout comes as SIGALRM and counts only when the fuzzing thread takes it; another
// thread that takes it swallows it, and a slow input then runs on unreported.
#include <functional>

namespace fuzzsupport {

// Runs start with SIGALRM blocked, so every thread it starts (and theirs) leaves the alarm alone.
void withoutAlarm(const std::function<void()>& start);

// Hands an alarm that still lands on another thread (one the code under test started) on to the
// calling thread, the fuzzing one. Call it from an input: libFuzzer has set its handler by then.
void alarmToFuzzingThread();

}  // namespace fuzzsupport
