#pragma once
// Signed "/produce" requests already taken. A signature proves who made a request, not that it
// is new: the same signed text sent again (a replay, or a partner's retry) within ten minutes is
// answered from the first request's job and never printed a second time, also after a restart.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/PrintJobInfo.h"

class ProduceReplays {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::minutes kWindow{10};
    static constexpr size_t kMaxRemembered = 4096;

    // What became of the first request with a given signed text; shared with its repeats.
    class Ticket {
    public:
        // Earlier: taken by a run before a restart; how its job ended is not known here.
        enum class Outcome { Pending, Accepted, Refused, Earlier };

        Ticket() = default;
        explicit Ticket(Outcome outcome) : m_outcome(outcome) {}

        // The job that prints it: repeats answer from its status.
        void accept(PrintJobPtr job);
        // Refused before anything printed: repeats already waiting get the same answer.
        void refuse(int status, std::string response);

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

    // Remembers in memory only.
    explicit ProduceReplays(Clock clock, size_t maxRemembered = kMaxRemembered);
    // Also keeps the requests that went to print in file (written whole, mode 0600), so a
    // restart within the window still knows them; its times are read on the wall clock.
    ProduceReplays(Clock clock, WallClock wallClock, std::string file, size_t maxRemembered = kMaxRemembered);

    // The ticket for this signed text: a new one for its first sending (and again once ten
    // minutes have passed since), else the one its first sending holds.
    Claim claim(const std::string& signedText);
    // The first sending went to print: its repeats answer from the job, and the file keeps it.
    void accept(const Claim& claim, PrintJobPtr job);
    // Forgets a first sending that was refused, so a later retry is tried afresh.
    void forget(const std::string& signedText, const std::shared_ptr<Ticket>& ticket);

private:
    struct Place {  // one first sending, in the order they came
        std::string digest;
        std::chrono::steady_clock::time_point seen;
        std::shared_ptr<Ticket> ticket;
    };
    using Order = std::list<Place>;

    // With the lock held: drops the oldest sendings past the window, or past the bound.
    void dropOld(std::chrono::steady_clock::time_point now);
    void remember(std::string digest, std::chrono::steady_clock::time_point seen, std::shared_ptr<Ticket> ticket);
    void load();
    void save();

    Clock m_clock;
    WallClock m_wallClock;
    std::string m_file;  // "" keeps nothing across a restart
    size_t m_maxRemembered;
    std::mutex m_saveMutex;  // one writer of the file at a time, the newest list last
    std::mutex m_mutex;
    Order m_order;  // oldest first
    std::unordered_map<std::string, Order::iterator> m_entries;  // by digest
};
