#pragma once
// Normal mode's upgrade loop on a thread of its own: the upgrade manager's run(), with a sleep
// that stop() cuts short. Once an installer was started the application is asked to quit.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "AppService.h"
#include "CUpgradeMgr.h"
#include "ModeHooks.h"

class UpgradeLoop : public AppService {
public:
    // Empties the package folder and starts the loop; the question for an optional version
    // goes through the UI gateway.
    static std::unique_ptr<AppService> start(AppContext& context);

    // deps.sleep, when set, stands in for the real wait (tests); it is still cut short by stop().
    UpgradeLoop(CUpgradeMgr::Deps deps, std::function<void()> onLaunched);
    ~UpgradeLoop() override { stop(); }
    UpgradeLoop(const UpgradeLoop&) = delete;
    UpgradeLoop& operator=(const UpgradeLoop&) = delete;

    void stop() override;
    // True once run() returned because an installer was started.
    bool launched() const;

private:
    bool sleepFor(std::chrono::milliseconds period);

    std::function<bool(std::chrono::milliseconds)> m_innerSleep;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_launched = false;
    std::thread m_thread;
};
