#pragma once
// One load that asks a server once per entry of a list the server sent (a merchant's
// configuration per merchant): it takes at most so many entries, and its requests share one
// deadline, so a list of thousands costs neither thousands of requests nor minutes. The entries
// left out and those the deadline left unasked are logged.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

class RequestBudget {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Limits {
        size_t max_entries;
        std::chrono::milliseconds deadline;  // of the whole load, from its start
        int request_timeout_ms;              // of one request
        Clock clock;                         // steady_clock when empty
    };

    // what names the entries in the log ("merchants"). The load starts now.
    RequestBudget(std::string what, Limits limits);

    // The time-out of the next request: its own, cut to what is left of the deadline; 0 once the
    // deadline has passed, and no request is made.
    int next_timeout_ms() const;
    // Visits the first entries of a list of `listed`, as many as are taken, in order, each with
    // the time-out of its request (0: none is made). Logs what was left out and what went unasked.
    void each(size_t listed, const std::function<void(size_t index, int timeout_ms)>& visit) const;

private:
    std::chrono::steady_clock::time_point now() const;
    size_t take(size_t listed) const;
    void note_unasked(size_t count) const;

    std::string m_what;
    Limits m_limits;
    std::chrono::steady_clock::time_point m_end;
};
