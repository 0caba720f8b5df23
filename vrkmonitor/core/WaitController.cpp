/*
 * Keeps the wait window's shared state under one mutex. Callers open a session, and the window on
 * the GUI thread polls tick() and closeDue() with its session number, which stops matching once a
 * newer session starts or the current one ends. Sessions count up from 1, so 0 always means none.
 * The installed maker is read atomically on each show.
 */
#include "WaitController.h"

#include <utility>

std::atomic<WaitController::WindowMaker> WaitController::s_maker{nullptr};

void WaitController::installWindows(WindowMaker maker)
{
    s_maker.store(maker);
}

void WaitController::showInstalledWindow(WaitController& controller, std::uint64_t session)
{
    // Without an installed maker nothing appears, yet the session stays current until a window
    // call ends it.
    if (const WindowMaker maker = s_maker.load()) maker(controller, session);
}

WaitController& WaitController::instance()
{
    static WaitController controller(&showInstalledWindow);
    return controller;
}

WaitController::WaitController(ShowWindow show) : m_show(std::move(show)) {}

void WaitController::open(const std::string& message)
{
    begin(message, true);
}

std::uint64_t WaitController::openOwn(const std::string& message)
{
    return begin(message, false);
}

std::uint64_t WaitController::begin(const std::string& message, bool joinOpenWindow)
{
    std::uint64_t session = 0;
    {
        std::lock_guard lock(m_mutex);
        m_message = message;
        m_closeRequested = false;
        // Joining keeps the open session's number and window, only with the new message and with
        // any earlier close request cleared.
        if (joinOpenWindow && m_session != 0) return m_session;
        m_session = session = ++m_lastSession;
    }
    // Called after the lock is released, so a ShowWindow that calls back into the controller does
    // not deadlock on the mutex.
    m_show(*this, session);
    return session;
}

void WaitController::setText(std::uint64_t session, const std::string& message)
{
    std::lock_guard lock(m_mutex);
    if (session != 0 && session == m_session) m_message = message;
}

void WaitController::close(std::uint64_t session)
{
    std::lock_guard lock(m_mutex);
    if (session != 0 && session == m_session) m_closeRequested = true;
}

bool WaitController::isOpen(std::uint64_t session) const
{
    std::lock_guard lock(m_mutex);
    return session != 0 && session == m_session;
}

void WaitController::setText(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    if (m_session != 0) m_message = message;
}

void WaitController::close()
{
    std::lock_guard lock(m_mutex);
    if (m_session != 0) m_closeRequested = true;
}

bool WaitController::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_session != 0;
}

std::optional<std::string> WaitController::message(std::uint64_t session) const
{
    std::lock_guard lock(m_mutex);
    if (session == 0 || session != m_session) return std::nullopt;
    return m_message;
}

std::optional<WaitController::Tick> WaitController::tick(std::uint64_t session)
{
    std::lock_guard lock(m_mutex);
    if (session == 0 || session != m_session) return std::nullopt;
    // The counter cycles 1, 2, 0, which gives 2, 3, then 1 dot groups; one counter serves every
    // window.
    m_dots = (m_dots + 1) % 3;
    Tick tick{m_message, m_closeRequested};
    for (int i = 0; i <= m_dots; ++i) tick.text += ". ";
    // The window goes now: an open() from here on needs a window of its own, not this one.
    if (tick.close) m_session = 0;
    return tick;
}

bool WaitController::closeDue(std::uint64_t session)
{
    std::lock_guard lock(m_mutex);
    // A stale session has to close: its window was replaced or has already ended.
    if (session == 0 || session != m_session) return true;
    if (m_closeRequested) m_session = 0;
    return m_closeRequested;
}

void WaitController::windowClosed(std::uint64_t session)
{
    std::lock_guard lock(m_mutex);
    if (session != 0 && session == m_session) m_session = 0;
}
