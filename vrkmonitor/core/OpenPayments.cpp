/*
 * Keeps one process-wide list of matters whose money awaits an answer and tells them once that the
 * program ends. add() registers a matter without duplicates and tells a late one at once,
 * programEnding() walks a snapshot of the list, and awaitingAnswer() reports whether any matter's
 * due time still lies ahead.
 */
#include "OpenPayments.h"

#include <algorithm>

#include "log.h"
#include "platform/Folders.h"

OpenPayments::Clock::time_point OpenPayments::dueAfter(int timeoutMs)
{
    // A negative time-out counts as zero; with timeoutMs 5000 the answer is due 7 seconds from
    // now, counting the 2-second margin.
    return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)) + kDeliveryMargin;
}

OpenPayments& OpenPayments::instance()
{
    static OpenPayments payments;
    return payments;
}

std::string OpenPayments::recordPath()
{
    return platform::dataDir() + "/config/unsettled-VrkMonitor.json";
}

void OpenPayments::add(Matter& matter)
{
    if (std::find(m_matters.begin(), m_matters.end(), &matter) == m_matters.end()) m_matters.push_back(&matter);
    if (m_ending) matter.programEnding();
}

void OpenPayments::remove(Matter& matter)
{
    m_matters.erase(std::remove(m_matters.begin(), m_matters.end(), &matter), m_matters.end());
}

void OpenPayments::programEnding()
{
    if (m_ending) return;
    m_ending = true;
    // A matter may end or add another while it hears it.
    const std::vector<Matter*> matters = m_matters;
    for (Matter* m : matters)
        if (std::find(m_matters.begin(), m_matters.end(), m) != m_matters.end()) m->programEnding();
}

bool OpenPayments::awaitingAnswer(Clock::time_point now) const
{
    return std::any_of(m_matters.begin(), m_matters.end(), [now](const Matter* m) {
        const auto due = m->answerDue();
        return due && *due > now;
    });
}
