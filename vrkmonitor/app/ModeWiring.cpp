/*
 * Fills this build's ModeHooks with the entries for discovery, the job pipeline, printer uninstall
 * and cloud print. It also builds the ChargeWindows the pipeline uses: asking for a login, opening
 * a job's main window, and deciding a job without showing a window. The pipeline's wait-window
 * callbacks open and close the WaitController singleton.
 */
#include "ModeWiring.h"

#include "cloud/CShareDialog.h"
#include "jobs/DiscoveryService.h"
#include "jobs/JobPipeline.h"
#include "jobs/JobSend.h"
#include "ui/CCloudModeDlg_LargeFile.h"
#include "ui/CLoginDlg.h"
#include "ui/CMainDialog.h"
#include "ui/WaitController.h"

namespace {

std::unique_ptr<AppService> startJobPipeline(AppContext& context)
{
    ChargeWindows windows = chargeWindows();
    JobCatchConfig catchConfig;
    catchConfig.openWait = [](const std::string& text) { WaitController::instance().open(text); };
    catchConfig.closeWait = [] { WaitController::instance().close(); };
    // The pipeline gets its own ChargeWindows from chargeWindows() and a JobSend bound to the
    // context's UI gateway.
    return JobPipeline::start(context, std::move(windows), std::make_unique<JobSend>(JobSend::uiEnv(context.ui)), std::move(catchConfig));
}

// "cloudprint": the QR login, then the mail-order window with a fresh job record.
void runCloudPrint(AppContext&)
{
    const LoginOutcome outcome = runLoginDialog();
    // When the login is cancelled or fails, the mode ends without opening the mail-order window.
    if (!outcome.loggedIn) return;
    _tagPrintJobInfo job;
    CCloudModeDlg_LargeFile dlg(MailOrderController::Deps::fromApp(outcome.user), job);
    dlg.exec();
}

}  // namespace

ChargeWindows chargeWindows()
{
    ChargeWindows windows;
    windows.login = []() -> std::optional<UserInfo> {
        LoginOutcome outcome = runLoginDialog();
        // nullopt tells the pipeline that no user logged in.
        if (!outcome.loggedIn) return std::nullopt;
        return outcome.user;
    };
    windows.jobWindow = [](const UserInfo& user, const PrintJobPtr& job) {
        MainDialogPages pages;
        // The panel factory captures copies of user and of the job pointer, so the main dialog can
        // build the share panel after this lambda has returned.
        pages.makeSharePanel = [user, job](QWidget* parent) { return CShareDialog::create(user, job, parent); };
        runMainDialog(user, job, std::move(pages));
    };
    windows.quietJob = [](const UserInfo& user, const PrintJobPtr& job) {
        ShareController::decideQuietJob(ShareController::Deps::fromApp(), user, job);
    };
    return windows;
}

ModeHooks buildModeHooks()
{
    ModeHooks hooks;
    hooks.startDiscovery = DiscoveryService::start;
    hooks.startPipeline = startJobPipeline;
    hooks.uninstallPrinters = uninstallPrinters;
    hooks.runCloudPrint = runCloudPrint;
    // Not part of this build yet: hooks.startUpgradeLoop (the upgrade loop on its own thread),
    // hooks.runSetting and hooks.runUpgradeNotice.
    return hooks;
}
