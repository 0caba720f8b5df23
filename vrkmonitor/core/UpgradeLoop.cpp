/*
 * Wires the upgrade manager into normal mode. start() prepares its dependencies and a yes/no
 * question that goes through the UI gateway. The constructor runs the manager on a thread whose
 * every wait goes through sleepFor(), and stop() raises the stop flag, wakes that wait and joins
 * the thread.
 */
#include "UpgradeLoop.h"

#include "log.h"

std::unique_ptr<AppService> UpgradeLoop::start(AppContext& context)
{
    CUpgradeMgr::Deps deps = CUpgradeMgr::Deps::fromApp();
    CUpgradeMgr::resetPackageDir(deps.packageDir);
    UiGateway& ui = context.ui;
    // The lambda holds a reference to the gateway, so the gateway has to outlive the loop's
    // thread; the question's answer is the message box result.
    deps.askOptional = [&ui](const std::string& version) {
        return ui.showMessage("Qivora - 升级提示",
                              "检查到新版本：" + version +
                                  "。\n该版本发布了重要特性（可选升级）。\n请选择是否升级该版本。\n是 —— "
                                  "立马升级到该版本\n否 —— 跳过该版本\n",
                              MsgButtons::YesNo, MsgIcon::Question);
    };
    return std::make_unique<UpgradeLoop>(std::move(deps), context.requestQuit);
}

UpgradeLoop::UpgradeLoop(CUpgradeMgr::Deps deps, std::function<void()> onLaunched)
    : m_innerSleep(std::move(deps.sleep))
{
    // m_innerSleep has already taken the caller's sleep, so the manager's every wait now runs
    // through sleepFor() and can be cut short by stop().
    deps.sleep = [this](std::chrono::milliseconds period) { return sleepFor(period); };
    m_thread = std::thread([this, deps = std::move(deps), onLaunched = std::move(onLaunched)]() mutable {
        CUpgradeMgr manager(std::move(deps));
        // A false run() ends the thread without marking a launch or asking the application to
        // quit.
        if (!manager.run()) return;
        {
            std::lock_guard lock(m_mutex);
            m_launched = true;
        }
        LOG_INFO("Installer started: the program ends for the upgrade.");
        if (onLaunched) onLaunched();
    });
}

bool UpgradeLoop::sleepFor(std::chrono::milliseconds period)
{
    if (m_innerSleep) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) return false;
        }
        // The injected sleep runs without the lock; a stop() raised during it still makes the
        // result false.
        const bool slept = m_innerSleep(period);
        std::lock_guard lock(m_mutex);
        return slept && !m_stopping;
    }
    std::unique_lock lock(m_mutex);
    // Returns false when stop() wakes the wait before the period ends.
    return !m_wake.wait_for(lock, period, [this] { return m_stopping; });
}

void UpgradeLoop::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool UpgradeLoop::launched() const
{
    std::lock_guard lock(m_mutex);
    return m_launched;
}
