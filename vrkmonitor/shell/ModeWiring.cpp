#include "ModeWiring.h"

#include <filesystem>

#include "InstanceEnder.h"
#include "core/UpgradeLoop.h"
#include "core/WaitController.h"
#include "jobs/DiscoveryService.h"
#include "jobs/JobPipeline.h"
#include "jobs/JobSend.h"
#include "jobs/KeptJobFiles.h"
#include "cloud/JobResume.h"
#include "ui/CCloudModeDlg_LargeFile.h"
#include "ui/CLoginDlg.h"
#include "ui/CMainDialog.h"
#include "ui/CSettingPopDialog.h"
#include "ui/CShareDialog.h"
#include "ui/CUpgradeSilenceDlg.h"
#include "ui/MailOrderSubmitFlow.h"
#include "ui/StartPicture.h"

namespace {

constexpr const char* kCheckingKept = "正在查询上次未完成的支付";

// The look at the job window's money: one for the program, so an entry it holds stays its own
// between its looks (after a login, and every minute on its own thread).
JobResume& moneyLook()
{
    static JobResume look(JobResume::Deps::fromApp());
    return look;
}

std::unique_ptr<AppService> startJobPipeline(AppContext& context)
{
    ChargeWindows windows = chargeWindows();
    JobCatchConfig catchConfig;
    catchConfig.openWait = [](const std::string& text) { WaitController::instance().open(text); };
    catchConfig.closeWait = [] { WaitController::instance().close(); };
    return JobPipeline::start(context, std::move(windows), std::make_unique<JobSend>(JobSend::uiEnv(context.ui)), std::move(catchConfig));
}

// "cloudprint": the QR login, then the mail-order window with a fresh job record, or with the
// order a former run of this user left unsettled.
void runCloudPrint(AppContext&)
{
    const StartPicture picture;  // until the login or the mail-order window is on screen
    const LoginOutcome outcome = runLoginDialog();
    if (!outcome.loggedIn) return;
    _tagPrintJobInfo job;
    CCloudModeDlg_LargeFile dlg(MailOrderController::Deps::fromApp(outcome.user), job);
    MailOrderSubmitFlow::install(dlg)->resume();
    dlg.exec();
}

}  // namespace

ChargeWindows chargeWindows()
{
    ChargeWindows windows;
    windows.login = []() -> std::optional<UserInfo> {
        LoginOutcome outcome = runLoginDialog();
        if (!outcome.loggedIn) return std::nullopt;
        return outcome.user;
    };
    windows.jobWindow = [](const UserInfo& user, const PrintJobPtr& job) {
        MainDialogPages pages;
        pages.makeSharePanel = [user, job](QWidget* parent) { return CShareDialog::create(user, job, parent); };
        pages.makeSettingsPage = settingsPageFactory();
        runMainDialog(user, job, std::move(pages));
    };
    windows.quietJob = [](const UserInfo& user, const PrintJobPtr& job) {
        ShareController::decideQuietJob(ShareController::Deps::fromApp(), user, job);
    };
    // Asking the service about a former run's payments takes seconds between the login and the
    // job window: a wait window says what for (it shows only when the check lasts).
    windows.resumed = [](const UserInfo& user, const ChargeWindows::Notify& notify) {
        WaitController& wait = WaitController::instance();
        const std::uint64_t session = wait.openOwn(kCheckingKept);
        const ChargeWindows::Notify told = [&wait, session, &notify](const std::string& text) {
            wait.close(session);  // the notice says the rest
            return notify(text);
        };
        std::vector<PrintJobPtr> jobs = moneyLook().jobsOf(user, told);
        wait.close(session);
        return jobs;
    };
    windows.watch = [](const UserInfo& user, const ChargeWindows::Notify& notify) {
        return moneyLook().watch(user, notify);
    };
    // Kept job files, an entry of the job window (its files may be gone: it is told), or a
    // record of the older kind, wait for the login.
    windows.anyKept = [] {
        std::error_code ec;
        return KeptJobFiles().any() || MoneyJournal().holdsAny(MoneyJournal::kVrkMonitor) ||
               std::filesystem::exists(OpenPayments::recordPath(), ec);
    };
    return windows;
}

ModeHooks buildModeHooks()
{
    ModeHooks hooks;
    hooks.startDiscovery = DiscoveryService::start;
    hooks.startPipeline = startJobPipeline;
    hooks.uninstallPrinters = uninstallPrinters;
    hooks.startUpgradeLoop = UpgradeLoop::start;
    hooks.runSetting = [](AppContext& context) { runSettingWindow(context.requestQuit, endNormalInstance); };
    hooks.runUpgradeNotice = [](AppContext&) { runUpgradeNotice(); };
    hooks.runCloudPrint = runCloudPrint;
    return hooks;
}
