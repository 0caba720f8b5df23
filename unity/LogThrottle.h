#pragma once
// Keeps a line logged once per message from drowning the log when a peer floods: the first few
// of an interval go out whole, the rest are counted, and the count goes out with the next line
// after the interval. Several threads may share one.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

class LogThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(const std::string&)>;

    // what names the lines in the count ("push messages"); the sink writes the count line (the
    // program's log by default), the clock gives the time (steady_clock by default).
    LogThrottle(std::string what, int first, std::chrono::milliseconds interval, Sink sink = {}, Clock clock = {});

    // Whether this occurrence is logged; writes the count held back in an interval now over first.
    bool admit();

private:
    std::string m_what;
    int m_first;
    std::chrono::milliseconds m_interval;
    Sink m_sink;
    Clock m_clock;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_window_start{};
    bool m_started = false;
    int m_in_window = 0;
    long long m_held_back = 0;
};
