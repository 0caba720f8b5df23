/*
 * Counts calls in windows that open at the first call after the previous window's interval ran
 * out, admitting the first m_first of each window.
 */
#include "LogThrottle.h"

#include "log.h"

LogThrottle::LogThrottle(std::string what, int first, std::chrono::milliseconds interval, Sink sink, Clock clock)
    : m_what(std::move(what)),
      m_first(first),
      m_interval(interval),
      m_sink(sink ? std::move(sink) : Sink([](const std::string& line) { logMessage("[INFO]", "%s", line.c_str()); })),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

bool LogThrottle::admit()
{
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    if (!m_started || now - m_window_start >= m_interval) {
        if (m_held_back > 0) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m_window_start).count();
            // The sink runs under m_mutex, so it must not call admit on this throttle. The seconds
            // run from the window's first call to this one: with first 3, five calls and then one
            // 10 s later give the line "2 more … in the last 10 s".
            m_sink(std::to_string(m_held_back) + " more " + m_what + " not logged in the last " +
                   std::to_string(seconds) + " s");
        }
        m_started = true;
        m_window_start = now;
        m_in_window = 0;
        m_held_back = 0;
    }
    // With first at zero or below, nothing is ever admitted.
    if (m_in_window < m_first) {
        ++m_in_window;
        return true;
    }
    ++m_held_back;
    return false;
}
