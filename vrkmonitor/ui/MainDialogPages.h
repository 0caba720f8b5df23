#pragma once
// The pages the per-job window embeds, built by their owners. Each factory is called at most
// once per window, with the window as parent (the window places the page in its page area); an
// empty factory (or a null page) leaves the page area empty.
#include <functional>
#include <string>

class QWidget;

struct MainDialogPages {
    // The self-service print panel. When it declares the signal jobStatusChanged(), the window
    // listens to it: a job that is paid (status 11) or to be sent quietly ends the window.
    // When it is a JobLeaveGuard, the window asks it before the user leaves.
    std::function<QWidget*(QWidget* parent)> makeSharePanel;
    // The settings page.
    std::function<QWidget*(QWidget* parent)> makeSettingsPage;
};

// What a page that takes money says before the user leaves the job window (close box, log-out,
// mail order, ending the program).
class JobLeaveGuard {
public:
    enum class Leave {
        Free,  // nothing is owed
        Wait,  // a charge is in flight: the window waits for its answer
        Ask,   // money may have moved without the print confirmed: the user is asked first
    };
    virtual Leave leaveState() const = 0;
    // Leave::Wait: the page says that the window waits; then() runs once the answer is handled
    // (the job settled, or another leaveState()).
    virtual void waitToLeave(std::function<void()> then) = 0;
    // Leave::Ask: what was paid, under which number, what the user can do; UTF-8.
    virtual std::string leaveQuestion() const = 0;
    // The user left anyway: the numbers go to the log.
    virtual void leftUnsettled() = 0;

protected:
    ~JobLeaveGuard() = default;
};
