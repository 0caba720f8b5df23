/*
 * Checks the API server for a newer client, then fetches and starts its installer, either from a
 * background loop or on a manual request. getUpgradeVersion fills the package members that both
 * paths share. chooseInstaller picks the patch or the full package, and installerFile vets its URL
 * and maps it to a file in the package folder. fetch downloads under a process-wide mutex, start
 * launches the installer with the program folder as target, and CStatusData records declined and
 * accepted versions and the installer path.
 */
#include "CUpgradeMgr.h"

#include <sys/stat.h>

#include <QHostAddress>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "AppHelpers.h"
#include "CStatusData.h"
#include "ConfigMgr.h"
#include "Redact.h"
#include "httpapi.h"
#include "platform/Folders.h"
#include "platform/JsonFields.h"
#include "platform/Process.h"
#include "toolkit.h"

namespace {

// The automatic loop and a manual check never download at the same time.
std::mutex g_downloadMutex;

// Two URLs count as the same server only when scheme, lower-cased host and effective port all
// match.
struct Origin {
    std::string scheme;
    std::string host;
    int port = -1;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) return std::nullopt;
    // A URL that carries user info is refused outright.
    if (!url.userInfo().isEmpty()) return std::nullopt;
    return Origin{scheme.toStdString(), url.host().toLower().toStdString(), url.port(scheme == "https" ? 443 : 80)};
}

// Plain http is only trusted from this machine: anyone on the path could swap what it carries.
bool isLoopbackHost(const std::string& host)
{
    QHostAddress address;
    if (address.setAddress(QString::fromStdString(host))) return address.isLoopback();
    return host == "localhost";
}

bool isPlainFileName(const std::string& name)
{
    // Empty names, names starting with a dot such as "..", and names over 255 bytes are refused;
    // the rest may hold only letters, digits, '_', '-' and '.', so no slash reaches the joined
    // path.
    if (name.empty() || name.front() == '.' || name.size() > 255) return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; });
}

bool fileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool launchInstaller(const std::string& path, const std::vector<std::string>& args)
{
    // The installer is made executable for the owner only; if chmod fails, nothing is launched.
    if (::chmod(path.c_str(), 0700) != 0) return false;
    platform::ProcessOptions options;
    // With no timeout and LeaveRunning, the installer keeps running after this returns, and only
    // whether it started is reported.
    options.timeoutMs = 0;
    options.onTimeout = platform::OnTimeout::LeaveRunning;
    return platform::runProcess(path, args, options).started;
}

}  // namespace

CUpgradeMgr::Deps CUpgradeMgr::Deps::fromApp()
{
    ConfigMgr* config = ConfigMgr::instance();
    Deps deps;
    deps.baseUrl = config->getHttpsServer();
    deps.version = config->getVersion();
    deps.programDir = getExeDir();
    deps.packageDir = defaultPackageDir();
    deps.download = [](const std::string& url, const std::string& path) { return downloadFile(url, path); };
    deps.launch = launchInstaller;
    return deps;
}

CUpgradeMgr::CUpgradeMgr(Deps deps) : m_deps(std::move(deps))
{
    CStatusData* status = CStatusData::instance();
    // Read once here, so values stored in CStatusData later are not seen by this manager.
    m_clientId = status->getSystemUuid();
    m_osType = status->getSystemOsType();
}

std::optional<std::string> CUpgradeMgr::installerFile(const std::string& url, const std::string& baseUrl,
                                                      const std::string& packageDir)
{
    // Strict parsing makes a malformed URL invalid, which originOf then rejects.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const auto origin = originOf(parsed);
    // A base URL that does not parse gives nullopt, which is unequal to any valid origin, so every
    // installer is refused then.
    if (!origin || origin != originOf(QUrl(QString::fromStdString(baseUrl)))) {
        LOG_WARNING("Installer refused: %s is not on the API server.", url.c_str());
        return std::nullopt;
    }
    if (origin->scheme != "https" && !isLoopbackHost(origin->host)) {
        LOG_WARNING("Installer refused: %s does not come over HTTPS.", url.c_str());
        return std::nullopt;
    }
    // Percent escapes are decoded before the name check, so an encoded character is judged as the
    // character it stands for.
    const std::string name = getFileName(parsed.path(QUrl::FullyDecoded).toStdString());
    if (!isPlainFileName(name)) {
        LOG_WARNING("Installer refused: %s has no plain file name.", url.c_str());
        return std::nullopt;
    }
    return packageDir + "/" + name;
}

std::string CUpgradeMgr::defaultPackageDir()
{
    const std::string data = platform::dataDir();
    // With no data folder this gives "", which resetPackageDir refuses.
    return data.empty() ? std::string() : data + "/pkg";
}

void CUpgradeMgr::resetPackageDir(const std::string& dir)
{
    if (dir.empty() || !platform::recreateEmptyPrivateDir(dir)) LOG_WARNING("Reset package folder %s failed.", dir.c_str());
}

bool CUpgradeMgr::getUpgradeVersion()
{
    const std::map<std::string, std::string> params = {{"client_id", m_clientId},
                                                       {"client_version", m_deps.version},
                                                       {"os_type", m_osType},
                                                       {"os_time", getLocalTimeString()}};
    Json::Value rsp = callApi(m_deps.baseUrl, kVersionPath, params, "post", 5000);
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return false;
    const Json::Value& data = rsp["data"];
    const Json::Value* version = jsonfields::member(data, "package_version");
    const Json::Value* url = jsonfields::member(data, "package_url");
    const Json::Value* type = jsonfields::member(data, "package_type");
    const Json::Value* patch = jsonfields::member(data, "patch_url");
    const Json::Value* patchMin = jsonfields::member(data, "patch_min_supported_ver");
    // All five members must be present with these types; otherwise the reply is logged in redacted
    // form and the earlier package values stay.
    if (!version || !version->isString() || !url || !url->isString() || !type || !type->isInt() || !patch ||
        !patch->isString() || !patchMin || !patchMin->isString()) {
        LOG_ERROR("call remote api failed. rsp = %s", redactForLog(data.toStyledString()).c_str());
        return false;
    }
    m_packageVersion = version->asString();
    m_packageUrl = url->asString();
    m_packageType = type->asInt();
    m_patchUrl = patch->asString();
    m_patchMinVersion = patchMin->asString();
    return true;
}

void CUpgradeMgr::logNewVersion() const
{
    LOG_INFO("new version: %s, %d, %s, %s, %s", m_packageVersion.c_str(), m_packageType, m_patchMinVersion.c_str(),
             m_patchUrl.c_str(), m_packageUrl.c_str());
}

bool CUpgradeMgr::declined() const
{
    // Whole entries: a declined "1.3.01" does not hide "1.3.0".
    for (const std::string& entry : split(CStatusData::instance()->getString("skip_package"), ';'))
        if (entry == m_packageVersion) return true;
    return false;
}

bool CUpgradeMgr::askedAndAccepted()
{
    CStatusData* status = CStatusData::instance();
    // A version accepted before is installed without asking again.
    if (status->isUpgradePackage(m_packageVersion)) return true;  // accepted before
    MsgResult answer = m_deps.askOptional ? m_deps.askOptional(m_packageVersion) : MsgResult::Closed;
    // Closed records nothing, so the question comes back at the next check; any other answer than
    // Yes declines the version for good through skip_package.
    if (answer == MsgResult::Closed) return false;  // shutting down: nobody answered
    if (answer != MsgResult::Yes) {
        status->setSkipPackage(m_packageVersion);
        status->save();
        return false;
    }
    status->setString("upgrade_package", m_packageVersion);
    status->save();
    return true;
}

std::optional<CUpgradeMgr::Installer> CUpgradeMgr::chooseInstaller() const
{
    // A running version older than the patch supports needs the full package.
    const bool full = compareVersion(m_deps.version, m_patchMinVersion) < 0;
    const std::string& url = full ? m_packageUrl : m_patchUrl;
    auto path = installerFile(url, m_deps.baseUrl, m_deps.packageDir);
    if (!path) return std::nullopt;
    return Installer{url, *path};
}

bool CUpgradeMgr::fetch(const Installer& installer, bool showWait)
{
    std::lock_guard lock(g_downloadMutex);
    // Any file already at the path counts as fetched and is reused without downloading.
    if (fileExists(installer.path)) return true;
    if (!platform::ensurePrivateDir(m_deps.packageDir)) return false;
    // The wait text is shown only when asked for, and only when both callbacks are set.
    if (showWait && m_deps.openWait) m_deps.openWait("升级包下载中");
    // The download's own result is not used; success is judged only by the file existing
    // afterwards.
    if (m_deps.download) m_deps.download(installer.url, installer.path);
    if (showWait && m_deps.closeWait) m_deps.closeWait();
    return fileExists(installer.path);
}

bool CUpgradeMgr::start(const std::string& path, bool quiet)
{
    std::vector<std::string> args;
    // A quiet start passes {"/S", "/D", programDir}; otherwise only "/D" and the folder are
    // passed.
    if (quiet) args.push_back("/S");
    args.push_back("/D");
    args.push_back(m_deps.programDir);
    if (m_deps.launch && m_deps.launch(path, args)) return true;
    LOG_ERROR("Start installer %s failed.", path.c_str());
    return false;
}

bool CUpgradeMgr::run()
{
    LOG_INFO("CUpgradeMgr::run started.");
    CStatusData* status = CStatusData::instance();
    for (;;) {
        do {
            // A missing sleep, or one that gives false, ends the loop with false. Before the first
            // parsed reply this waits one period per attempt; once m_versionKnown is true, the
            // inner loop only sleeps until sleep gives false, so no further check is made.
            if (!m_deps.sleep || !m_deps.sleep(kPeriod)) return false;
        } while (m_versionKnown);
        if (!getUpgradeVersion()) {
            LOG_WARNING("getUpgradeVersion failed.");
            // A failed check leaves m_versionKnown false, so the next period tries again.
            continue;
        }
        m_versionKnown = true;
        if (compareVersion(m_deps.version, m_packageVersion) >= 0) continue;
        logNewVersion();
        // Type 1 packages are installed only after the user says yes; every other type is
        // installed without asking.
        if (m_packageType == 1 && (declined() || !askedAndAccepted())) continue;
        const auto installer = chooseInstaller();
        if (!installer || !fetch(*installer, false)) {
            LOG_WARNING("package download failed.");
            continue;
        }
        // The compatibility entry of the other platform has nothing to stand for here.
        if (m_packageType == 0) status->setUpgradePackagePath(installer->path);
        // Skip and accept records are cleared before the installer starts, so any later version is
        // asked about afresh.
        status->setString("skip_package", "");
        status->clearUpgradePackage();
        status->save();
        LOG_INFO("Upgrade quiet to version : %s", m_packageVersion.c_str());
        // Only type 0 runs quietly; a failed start goes back to the loop, which then only sleeps,
        // as noted above.
        if (start(installer->path, m_packageType == 0)) return true;
    }
}

CUpgradeMgr::ManualResult CUpgradeMgr::checkUpgradeManually()
{
    const ManualResult found = findManually();
    // NewVersion goes straight to installing; any other result of the check is returned as it is.
    return found == ManualResult::NewVersion ? installManually() : found;
}

CUpgradeMgr::ManualResult CUpgradeMgr::findManually()
{
    if (!getUpgradeVersion()) {
        LOG_WARNING("getUpgradeVersion failed.");
        return ManualResult::CheckFailed;
    }
    if (compareVersion(m_deps.version, m_packageVersion) >= 0) return ManualResult::UpToDate;
    logNewVersion();
    return ManualResult::NewVersion;
}

CUpgradeMgr::ManualResult CUpgradeMgr::installManually()
{
    // A manual install skips the declined and accepted checks, shows the wait text and always
    // starts the installer quietly, whatever the package type.
    if (m_deps.onManualStep) m_deps.onManualStep(ManualStep::Downloading);
    const auto installer = chooseInstaller();
    if (!installer || !fetch(*installer, true)) {
        LOG_WARNING("package download failed.");
        return ManualResult::DownloadFailed;
    }
    CStatusData* status = CStatusData::instance();
    // The path is recorded for every package type here, and skip_package is left as it is.
    status->setUpgradePackagePath(installer->path);
    status->clearUpgradePackage();
    status->save();
    LOG_INFO("Upgrade to version : %s", m_packageVersion.c_str());
    if (m_deps.onManualStep) m_deps.onManualStep(ManualStep::Starting);
    return start(installer->path, true) ? ManualResult::Launched : ManualResult::LaunchFailed;
}
