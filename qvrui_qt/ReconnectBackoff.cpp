/*
 * Each delay comes from a step count that doubles the base until the cap. With base 1000 and max
 * 60000, step 6 reaches 64000, is capped to 60000, and stops the step from growing.
 */
#include "ReconnectBackoff.h"

#include <QRandomGenerator>
#include <algorithm>

ReconnectBackoff::ReconnectBackoff(int base_ms, int max_ms, std::function<int(int)> random)
    : m_base_ms(std::max(1, base_ms)), m_max_ms(std::max(m_base_ms, max_ms)), m_random(std::move(random))
{
    if (!m_random) m_random = [](int n) { return static_cast<int>(QRandomGenerator::system()->bounded(n)); };
}

int ReconnectBackoff::next_delay()
{
    qint64 delay = m_base_ms;
    for (int i = 0; i < m_step && delay < m_max_ms; ++i) delay *= 2;
    const int capped = static_cast<int>(std::min<qint64>(delay, m_max_ms));
    if (capped < m_max_ms) ++m_step;
    const int jitter = m_random(capped / 4 + 1);
    return capped - std::clamp(jitter, 0, capped / 4);
}
