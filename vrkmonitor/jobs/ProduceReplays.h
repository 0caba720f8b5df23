#pragma once
// Signed "/produce" requests already taken. A signature proves who made a request, not that it
// is new: the same signed text sent again (a replay, or a partner's retry) within ten minutes is
// answered from the first request's job and never printed a second time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/PrintJobInfo.h"

class ProduceReplays {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::minutes kWindow{10};
    static constexpr size_t kMaxRemembered = 4096;

    // What became of the first request with a given signed text; shared with its repeats.
    class Ticket {
    public:
        // The job that prints it: repeats answer from its status.
        void accept(PrintJobPtr job);
        // Refused before anything printed: repeats already waiting get the same answer.
        void refuse(int status, std::string response);

        enum class Outcome { Pending, Accepted, Refused };
        Outcome outcome() const;
        PrintJobPtr job() const;
        void refusal(int& status, std::string& response) const;

    private:
        mutable std::mutex m_mutex;
        Outcome m_outcome = Outcome::Pending;
        PrintJobPtr m_job;
        int m_status = 0;
        std::string m_response;
    };

    struct Claim {
        std::shared_ptr<Ticket> ticket;
        bool first = false;  // false: a repeat of a request taken earlier
    };

    explicit ProduceReplays(Clock clock, size_t maxRemembered = kMaxRemembered);

    // The ticket for this signed text: a new one for its first sending (and again once ten
    // minutes have passed since), else the one its first sending holds.
    Claim claim(const std::string& signedText);
    // Forgets a first sending that was refused, so a later retry is tried afresh.
    void forget(const std::string& signedText, const std::shared_ptr<Ticket>& ticket);

private:
    struct Entry {
        std::shared_ptr<Ticket> ticket;
        uint64_t number;  // of its first sending
    };
    struct Place {  // one first sending, in the order they came
        std::string digest;
        std::chrono::steady_clock::time_point seen;
        uint64_t number;  // its entry's, unless that entry was forgotten or taken anew
    };
    // With the lock held: drops the oldest sendings past the window, or past the bound.
    void dropOld(std::chrono::steady_clock::time_point now);

    Clock m_clock;
    size_t m_maxRemembered;
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;  // by digest
    std::deque<Place> m_order;               // oldest first
    uint64_t m_next = 0;
};
