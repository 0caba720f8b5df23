#pragma once
// The money of the open windows that no answer has settled yet: requests that charge or create an
// order still in flight. Ending the program asks it first: it waits for the answers in flight, each
// up to its own time-out. What stays in doubt is in the money journal already, written before it
// moved. GUI thread only.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

class OpenPayments {
public:
    using Clock = std::chrono::steady_clock;

    class Matter {
    public:
        // When the answer of its request in flight is due at the latest; nullopt: none in flight.
        virtual std::optional<Clock::time_point> answerDue() const = 0;
        // The program ends: a matter that owes a last request (a pay window's last poll) makes it.
        virtual void programEnding() {}

    protected:
        ~Matter() = default;
    };

    // The time an answer may take to reach the window after the request's own time-out.
    static constexpr std::chrono::milliseconds kDeliveryMargin{2000};
    // When a request started now with that time-out is due.
    static Clock::time_point dueAfter(int timeoutMs);

    static OpenPayments& instance();
    // The record kept before the money journal (<data folder>/config/unsettled-VrkMonitor.json):
    // the journal takes it in at the next login.
    static std::string recordPath();

    void add(Matter& matter);
    void remove(Matter& matter);

    // Tells every matter that the program ends; later ones hear it when they are added.
    void programEnding();
    bool ending() const { return m_ending; }
    // True while an answer in flight is not yet past due.
    bool awaitingAnswer(Clock::time_point now) const;

private:
    std::vector<Matter*> m_matters;
    bool m_ending = false;
};
