/*
 * Caps how many listed entries a load visits and gives each visit a time-out drawn from one
 * deadline fixed when the budget is built. each runs take, then next_timeout_ms once per taken
 * entry, then note_unasked.
 */
#include "RequestBudget.h"

#include <algorithm>

#include "log.h"

// m_end calls now(), which reads m_limits.clock, so m_limits must be declared before m_end, as it
// is.
RequestBudget::RequestBudget(std::string what, Limits limits)
    : m_what(std::move(what)), m_limits(std::move(limits)), m_end(now() + m_limits.deadline)
{
}

std::chrono::steady_clock::time_point RequestBudget::now() const
{
    return m_limits.clock ? m_limits.clock() : std::chrono::steady_clock::now();
}

size_t RequestBudget::take(size_t listed) const
{
    if (listed <= m_limits.max_entries) return listed;
    LOG_WARNING("%zu %s listed; the first %zu taken, %zu left out", listed, m_what.c_str(), m_limits.max_entries,
                listed - m_limits.max_entries);
    return m_limits.max_entries;
}

int RequestBudget::next_timeout_ms() const
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - now()).count();
    if (left <= 0) return 0;
    // With 1200 ms left and a request time-out of 5000 ms this gives 1200.
    return static_cast<int>(std::min<long long>(left, m_limits.request_timeout_ms));
}

void RequestBudget::note_unasked(size_t count) const
{
    if (count == 0) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_limits.deadline).count();
    LOG_WARNING("%zu %s not asked for: the load's %lld s deadline passed", count, m_what.c_str(),
                static_cast<long long>(seconds));
}

void RequestBudget::each(size_t listed, const std::function<void(size_t, int)>& visit) const
{
    const size_t taken = take(listed);
    size_t unasked = 0;
    for (size_t i = 0; i < taken; ++i) {
        const int timeout = next_timeout_ms();
        // A zero time-out still reaches visit, which must then make no request.
        unasked += timeout == 0;
        visit(i, timeout);
    }
    note_unasked(unasked);
}
