#include "CVrkMonitorApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "FrontWindows.h"
#include "OrderlyEnd.h"
#include "QtTranslations.h"
#include "QtUiGateway.h"
#include "RemoteLogUploader.h"
#include "SignalWatcher.h"
#include "StartupSteps.h"
#include "core/AppHelpers.h"
#include "core/CSettingData.h"
#include "core/CStatusData.h"
#include "core/ConfigMgr.h"
#include "core/UserData.h"
#include "core/WaitController.h"
#include "httpapi.h"
#include "log.h"
#include "platform/CrashHandler.h"
#include "platform/Folders.h"
#include "ui/CWaitDlg.h"

namespace {

std::string runningProgram()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string computeDeviceId()
{
    UserData* user = UserData::GetInstance();
    user->initDeviceId();
    return user->getValue("device");
}

// A start that fails says why where the user who started it looks (the log may not exist yet).
bool startFailed(const std::string& reason)
{
    std::fprintf(stderr, "VrkMonitor: %s\n", reason.c_str());
    LOG_ERROR("Start failed: %s", reason.c_str());
    return false;
}

// Names the mode: "VrkMonitor cloudprint is already running" beside a print monitor that runs.
void sayAlreadyRunning(AppMode mode, long pid)
{
    std::string name = "VrkMonitor";
    if (*modeWord(mode)) name.append(" ").append(modeWord(mode));
    if (pid > 0)
        std::fprintf(stderr, "%s is already running (pid %ld)\n", name.c_str(), pid);
    else
        std::fprintf(stderr, "%s is already running\n", name.c_str());
}

// The windows are plain widgets: loading the GL driver stack (a software renderer with its
// compiler) when the first window maps costs a good part of a second before it shows. A user's
// own choice stays.
void skipGlIntegration()
{
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
}

bool displayNamed(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return true;
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt ends the process with a fatal message when its platform cannot start (a display that
// does not answer): that is a failed start, not a crash to restart from.
QtMessageHandler g_qtHandler = nullptr;
void failStartOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        g_qtHandler(type, context, message);
        return;
    }
    startFailed("the windows cannot be shown: " + message.toStdString());
    std::_Exit(1);
}

}  // namespace

CVrkMonitorApp::CVrkMonitorApp(ModeHooks hooks) : m_hooks(std::move(hooks)) {}

CVrkMonitorApp::~CVrkMonitorApp() = default;

int CVrkMonitorApp::run(int& argc, char** argv)
{
    m_commandLine = {splitCommandLine(joinCommandLine(argc, argv)).programPath, modeParameters(argc, argv)};
    m_mode = chooseMode(m_commandLine.params);
    if (!m_lock.tryLock(modeLockName(m_mode))) {
        if (m_lock.error().empty()) {
            sayAlreadyRunning(m_mode, m_lock.holderPid());  // not logged: the log is the running one's
            return 1;
        }
        startFailed(m_lock.error());
        return 1;
    }
    if (!startCommon() || !startQt(argc, argv)) return 1;
    return runMode() ? 0 : 1;
}

bool CVrkMonitorApp::startCommon()
{
    ConfigMgr* config = ConfigMgr::instance();
    if (!config->init(getExeDir())) {
        LOG_ERROR("Init config manager failed.");
        return startFailed(config->lastError());
    }
    m_dataDir = platform::dataDir();
    if (m_dataDir.empty() || !platform::ensurePrivateDir(m_dataDir)) {
        LOG_ERROR("Get temp path failed.");
        return startFailed(m_dataDir.empty() ? "no data folder: neither XDG_DATA_HOME nor HOME is usable"
                                             : "the data folder " + m_dataDir +
                                                   " cannot be used: it must be a folder of this user");
    }
    initLog(m_dataDir + "/log");
    platform::ensurePrivateDir(m_dataDir + "/config");
    setHttpCaFile(config->getCaFile());
    logBlankLine();
    logBlankLine();
    logMessage("", "Starting Program...ver:%s, params:%s", config->getVersion().c_str(),
               m_commandLine.params.c_str());
    config->warnAboutExposedConfig();
    return true;
}

bool CVrkMonitorApp::startQt(int& argc, char** argv)
{
    if (m_mode == AppMode::Uninstall) {
        m_qapp = std::make_unique<QCoreApplication>(argc, argv);  // removing printers needs no display
    } else {
        if (!displayNamed(argc, argv))
            return startFailed("no display to show the windows on: DISPLAY and WAYLAND_DISPLAY are not set");
        g_qtHandler = qInstallMessageHandler(failStartOnFatal);
        skipGlIntegration();
        m_qapp = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(g_qtHandler);
        QApplication::setQuitOnLastWindowClosed(false);  // job windows come and go; only quit ends the loop
        installQtTranslations(*m_qapp);
        WaitController::installWindows(&CWaitDlg::showFor);
    }
    m_gateway = std::make_unique<QtUiGateway>();
    m_end = new OrderlyEnd(OpenPayments::instance(), [this] { quitNow(); }, m_qapp.get());
    auto* watcher = new SignalWatcher({SIGTERM, SIGINT, SIGHUP}, m_qapp.get());
    QObject::connect(watcher, &SignalWatcher::received, [this](int) { requestQuit(); });
    m_context = std::make_unique<AppContext>(AppContext{*m_gateway, m_commandLine.params, runningProgram(),
                                                        m_dataDir + "/config", "", "", [this] { requestQuit(); }});
    // Only once the platform is up: a start that fails before is no crash to restart from.
    if (m_mode != AppMode::Upgrade)  // an upgrade that crashes must not start itself again
        platform::CrashHandler::install({m_dataDir + "/log/log.txt", m_dataDir + "/crash_mark", runningProgram()});
    return true;
}

void CVrkMonitorApp::requestQuit()
{
    if (!m_qapp) return;
    QMetaObject::invokeMethod(
        m_qapp.get(), [this] { m_end->begin(); }, Qt::QueuedConnection);
}

void CVrkMonitorApp::quitNow()
{
    if (m_gateway) m_gateway->close();
    QCoreApplication::exit(0);
}

bool CVrkMonitorApp::runMode()
{
    bool ranToEnd = false;
    switch (m_mode) {
        case AppMode::Setting:
            ranToEnd = runSetting();
            break;
        case AppMode::Upgrade:
            ranToEnd = runUpgrade();
            break;
        case AppMode::Uninstall:
            ranToEnd = runUninstall();
            break;
        case AppMode::CloudPrint:
            ranToEnd = runCloudPrint();
            break;
        case AppMode::Normal:
            ranToEnd = runNormal();
            break;
    }
    m_gateway->close();
    stopServices();
    platform::CrashHandler::remove();  // a fault while ending must not start the program again
    if (ranToEnd) commonEnd();
    return ranToEnd;
}

bool CVrkMonitorApp::initSettingStore(bool readOnly)
{
    if (CSettingData::instance()->init(m_context->configDir, readOnly)) return true;
    LOG_ERROR("Init setting data failed.");
    return startFailed("the settings in " + m_context->configDir + " cannot be read (the log says why)");
}

void CVrkMonitorApp::initStatusStore()
{
    if (CStatusData::instance()->init(m_context->configDir)) return;
    LOG_ERROR("Init status data failed.");
    // The state is kept as stored (the store refuses to save over it); the session runs
    // without it rather than not at all.
    std::fprintf(stderr, "VrkMonitor: the saved state in %s cannot be read; it is left as it is (the log says why)\n",
                 m_context->configDir.c_str());
}

void CVrkMonitorApp::runModeHook(const ModeHooks::ModeRunner& hook, const char* what)
{
    if (hook)
        hook(*m_context);
    else
        LOG_WARNING("%s is not part of this build.", what);
}

void CVrkMonitorApp::startService(const ModeHooks::ServiceStarter& starter, const char* what)
{
    if (!starter) {
        LOG_WARNING("%s is not part of this build.", what);
        return;
    }
    if (auto service = starter(*m_context)) m_services.push_back(std::move(service));
}

void CVrkMonitorApp::stopServices()
{
    while (!m_services.empty()) {
        m_services.back()->stop();
        m_services.pop_back();
    }
    if (m_logUploader) {
        m_logUploader->stop();
        m_logUploader.reset();
    }
}

bool CVrkMonitorApp::runSetting()
{
    // The settings page clears the saved login when the run mode changes, so the status
    // store is opened here too.
    if (!initSettingStore(false)) return false;
    initStatusStore();
    FrontWindows::install(*m_qapp);  // started by the user, maybe beside a job window on top
    runModeHook(m_hooks.runSetting, "The settings window");
    return true;
}

bool CVrkMonitorApp::runUpgrade()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    initStatusStore();
    runModeHook(m_hooks.runUpgradeNotice, "The upgrade notice");
    return true;
}

bool CVrkMonitorApp::runUninstall()
{
    if (!initSettingStore(true)) return false;  // the printers to remove are listed there
    runModeHook(m_hooks.uninstallPrinters, "Printer removal");
    return true;
}

bool CVrkMonitorApp::runCloudPrint()
{
    if (!initSettingStore(true)) return false;
    initStatusStore();
    FrontWindows::install(*m_qapp);
    runModeHook(m_hooks.runCloudPrint, "Mail-order printing");
    return true;
}

bool CVrkMonitorApp::runNormal()
{
    if (!initSettingStore(true)) return false;
    CSettingData* settings = CSettingData::instance();
    setLogUpload(settings->getRunMode() == 0 || settings->getLogRemote() != 0);
    initStatusStore();
    CStatusData* status = CStatusData::instance();
    fillSystemIdentity(*status, computeDeviceId, getOsName,
                       [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });

    ConfigMgr* config = ConfigMgr::instance();
    // The log server refuses unsigned batches; without a key there is nothing worth sending.
    if (config->getLogSignKey().empty()) {
        LOG_WARNING("No log_sign_key configured: the log is not uploaded.");
    } else {
        m_logUploader = std::make_unique<RemoteLogUploader>(config->getLogServer(), status->getSystemUuid(),
                                                            config->getLogSignKey());
        m_logUploader->start();
    }

    m_context->portFilePath = platform::portFilePath();
    if (m_context->portFilePath.empty()) {
        LOG_ERROR("Get QvrPort file path failed.");
        return startFailed("no documents folder for the printer's port file");
    }
    m_context->jobDir = platform::jobDir();
    if (m_context->jobDir.empty() || !platform::recreateEmptyPrivateDir(m_context->jobDir)) {
        LOG_ERROR("Get system temporary path failed.");
        return startFailed("the job folder " + m_context->jobDir + " cannot be used: it must be a folder of this user");
    }
    reportEarlierCrash();

    LOG_INFO("Begin to start auto scan device thread.");
    startService(m_hooks.startDiscovery, "Print-box discovery");
    startService(m_hooks.startPipeline, "The print-job pipeline");
    startService(m_hooks.startUpgradeLoop, "The upgrade loop");
    QApplication::exec();
    return true;
}

void CVrkMonitorApp::reportEarlierCrash()
{
    if (!platform::CrashHandler::takeUnreportedCrash(m_dataDir + "/crash_mark")) return;
    QTimer::singleShot(0, [] {
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("错误"),
                                    QStringLiteral("打印程序运行过程中存在未知异常\n请联系售后技术支持！"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->open();
    });
}

void CVrkMonitorApp::commonEnd()
{
    logMessage("", "Stop Program. %s", m_commandLine.params.c_str());
    logBlankLine();
    logBlankLine();
}
