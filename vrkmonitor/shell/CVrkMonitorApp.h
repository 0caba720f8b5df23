#pragma once
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "core/ModeHooks.h"
#include "platform/InstanceLock.h"

class OrderlyEnd;
class QCoreApplication;
class QtUiGateway;
class RemoteLogUploader;

// VrkMonitor's application: picks the mode from the command line, keeps one instance per
// mode, prepares configuration, folders and log, runs the mode and ends in order.
class CVrkMonitorApp {
public:
    explicit CVrkMonitorApp(ModeHooks hooks);
    ~CVrkMonitorApp();
    CVrkMonitorApp(const CVrkMonitorApp&) = delete;
    CVrkMonitorApp& operator=(const CVrkMonitorApp&) = delete;

    // The whole life of the program; returns the process exit code (0 also when another
    // instance of the mode runs, 1 when start-up failed, the reason on stderr).
    int run(int& argc, char** argv);

    // Ends the program in order (money in flight answered, what stays in doubt recorded), then
    // closes the UI gateway and ends the event loop; any thread.
    void requestQuit();

private:
    void quitNow();
    bool startCommon();
    bool startQt(int& argc, char** argv);
    bool runMode();
    bool runNormal();
    bool runSetting();
    bool runUpgrade();
    bool runUninstall();
    bool runCloudPrint();
    bool initSettingStore(bool readOnly);
    void initStatusStore();
    void runModeHook(const ModeHooks::ModeRunner& hook, const char* what);
    void startService(const ModeHooks::ServiceStarter& starter, const char* what);
    void stopServices();
    void reportEarlierCrash();
    void commonEnd();

    ModeHooks m_hooks;
    CommandLine m_commandLine;
    AppMode m_mode = AppMode::Normal;
    platform::InstanceLock m_lock;
    std::string m_dataDir;
    std::unique_ptr<QCoreApplication> m_qapp;
    std::unique_ptr<QtUiGateway> m_gateway;
    OrderlyEnd* m_end = nullptr;  // child of the application object
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<RemoteLogUploader> m_logUploader;
    std::vector<std::unique_ptr<AppService>> m_services;
};
