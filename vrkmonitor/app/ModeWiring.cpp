#include "ModeWiring.h"

#include "jobs/JobPipeline.h"
#include "jobs/JobSend.h"
#include "ui/CLoginDlg.h"
#include "ui/WaitController.h"

namespace {

std::unique_ptr<AppService> startJobPipeline(AppContext& context)
{
    ChargeWindows windows;
    windows.login = []() -> std::optional<UserInfo> {
        CLoginDlg dialog;
        dialog.exec();
        if (!dialog.loggedIn()) return std::nullopt;
        return dialog.getUserInfo();
    };
    JobCatchConfig catchConfig;
    catchConfig.openWait = [](const std::string& text) { WaitController::instance().open(text); };
    catchConfig.closeWait = [] { WaitController::instance().close(); };
    return JobPipeline::start(context, std::move(windows), std::make_unique<JobSend>(), std::move(catchConfig));
}

}  // namespace

ModeHooks buildModeHooks()
{
    ModeHooks hooks;
    hooks.startPipeline = startJobPipeline;
    hooks.uninstallPrinters = uninstallPrinters;
    // Normal mode, in start order:
    //   hooks.startDiscovery   - the print-box discovery loop
    //   hooks.startPipeline    - JobCatch, JobRun, JobSend, JobClear, JobConvert (and HttpServer)
    //   hooks.startUpgradeLoop - CUpgradeMgr on its own thread
    // Other modes:
    //   hooks.runSetting, hooks.runUpgradeNotice, hooks.uninstallPrinters, hooks.runCloudPrint
    return hooks;
}
