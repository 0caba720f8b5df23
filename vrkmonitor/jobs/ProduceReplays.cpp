#include "ProduceReplays.h"

#include <algorithm>

#include "httpapi.h"

void ProduceReplays::Ticket::accept(PrintJobPtr job)
{
    std::lock_guard lock(m_mutex);
    m_job = std::move(job);
    m_outcome = Outcome::Accepted;
}

void ProduceReplays::Ticket::refuse(int status, std::string response)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_response = std::move(response);
    m_outcome = Outcome::Refused;
}

ProduceReplays::Ticket::Outcome ProduceReplays::Ticket::outcome() const
{
    std::lock_guard lock(m_mutex);
    return m_outcome;
}

PrintJobPtr ProduceReplays::Ticket::job() const
{
    std::lock_guard lock(m_mutex);
    return m_job;
}

void ProduceReplays::Ticket::refusal(int& status, std::string& response) const
{
    std::lock_guard lock(m_mutex);
    status = m_status;
    response = m_response;
}

ProduceReplays::ProduceReplays(Clock clock, size_t maxRemembered)
    : m_clock(std::move(clock)), m_maxRemembered(std::max<size_t>(maxRemembered, 1))
{
}

ProduceReplays::Claim ProduceReplays::claim(const std::string& signedText)
{
    // A digest keys the entry: a request may carry a long path, and only its text counts.
    const std::string digest = sha256Hex(signedText);
    const auto now = m_clock();
    std::lock_guard lock(m_mutex);
    dropOld(now);
    if (auto it = m_entries.find(digest); it != m_entries.end()) return {it->second.ticket, false};
    auto ticket = std::make_shared<Ticket>();
    const uint64_t number = m_next++;
    m_entries[digest] = Entry{ticket, number};
    m_order.push_back(Place{digest, now, number});
    dropOld(now);
    return {ticket, true};
}

void ProduceReplays::forget(const std::string& signedText, const std::shared_ptr<Ticket>& ticket)
{
    const std::string digest = sha256Hex(signedText);
    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(digest); it != m_entries.end() && it->second.ticket == ticket) m_entries.erase(it);
}

void ProduceReplays::dropOld(std::chrono::steady_clock::time_point now)
{
    while (!m_order.empty() && (now - m_order.front().seen >= kWindow || m_order.size() > m_maxRemembered)) {
        const Place& oldest = m_order.front();
        auto it = m_entries.find(oldest.digest);
        if (it != m_entries.end() && it->second.number == oldest.number) m_entries.erase(it);
        m_order.pop_front();
    }
}
