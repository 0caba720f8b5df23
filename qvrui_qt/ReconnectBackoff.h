#pragma once
// Delays between attempts to reopen a lost connection: base, doubling up to max, each cut by a
// random part of up to a quarter so that many clients dropped at once do not return in step.
#include <functional>

#include "QvrUiExport.h"

class QVRUI_EXPORT ReconnectBackoff {
public:
    // random(n) gives a value in [0, n); the default draws from the OS generator.
    ReconnectBackoff(int base_ms, int max_ms, std::function<int(int)> random = {});

    // The delay before the next attempt, in ms; each call doubles the one after.
    int next_delay();
    // A connection that worked: the next loss starts again at base.
    void reset() { m_step = 0; }
    int base_ms() const { return m_base_ms; }

private:
    int m_base_ms;
    int m_max_ms;
    int m_step = 0;
    std::function<int(int)> m_random;
};
