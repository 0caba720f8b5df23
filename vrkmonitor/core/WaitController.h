#pragma once
// The process-wide wait window ("please wait" with moving dots), driven from any thread.
// Callers open it, change its text, ask it to close and watch whether it is still open; the
// window itself lives on the GUI thread and reads the shared state once a second.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class WaitController {
public:
    // Puts a window for the given session on screen; called with no lock held.
    using ShowWindow = std::function<void(WaitController&, std::uint64_t session)>;

    explicit WaitController(ShowWindow show);
    WaitController(const WaitController&) = delete;
    WaitController& operator=(const WaitController&) = delete;

    // The program's wait windows. The window layer installs its maker once at start; until then
    // (modes and tests without windows) a controller of installed windows shows nothing.
    using WindowMaker = void (*)(WaitController&, std::uint64_t session);
    static void installWindows(WindowMaker maker);
    // Shows the session through the installed maker: the ShowWindow of controllers whose windows
    // are the program's own.
    static void showInstalledWindow(WaitController& controller, std::uint64_t session);
    // The one process-wide instance, with the installed windows.
    static WaitController& instance();

    // Opens the window with a message; while one is up it takes the new message instead and
    // forgets an earlier close request, so one window serves one caller at a time.
    void open(const std::string& message);
    // A window of the caller's own: a window still up for someone else is replaced (it closes at
    // its next tick). The session then scopes the calls below, so one caller never changes or
    // closes another's window.
    std::uint64_t openOwn(const std::string& message);
    void setText(std::uint64_t session, const std::string& message);
    void close(std::uint64_t session);
    bool isOpen(std::uint64_t session) const;
    // Replaces the message of an open window; it shows at the next tick.
    void setText(const std::string& message);
    // Asks an open window to close at its next tick (within a second).
    void close();
    bool isOpen() const;

    // Window side. The session's message when it is current.
    std::optional<std::string> message(std::uint64_t session) const;
    struct Tick {
        std::string text;  // message plus 1 to 3 ". " groups
        bool close;
    };
    // One timer tick: advances the shared dot counter. Empty when the session is over; a tick
    // that tells the window to close ends the session.
    std::optional<Tick> tick(std::uint64_t session);
    // Whether the window should go now: the session is over or its close was asked for (which
    // ends the session). Checked more often than the ticks, so a window never outlives its wait.
    bool closeDue(std::uint64_t session);
    // The window is gone (close request or the user's close box).
    void windowClosed(std::uint64_t session);

private:
    static std::atomic<WindowMaker> s_maker;

    std::uint64_t begin(const std::string& message, bool joinOpenWindow);

    ShowWindow m_show;
    mutable std::mutex m_mutex;
    std::uint64_t m_session = 0;  // current session, 0 when no window is up
    std::uint64_t m_lastSession = 0;
    std::string m_message;
    bool m_closeRequested = false;
    int m_dots = 0;  // shared by every window of the process
};
