#pragma once
// Self-upgrade: asks the service for the latest version, decides whether and how to upgrade
// (quiet, asked, or with the installer's own pages), downloads the installer into the private
// package folder and starts it. The automatic loop (run) and the settings page's manual check
// share one object type; both use the status store's upgrade bookkeeping.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UiGateway.h"

class CUpgradeMgr {
public:
    enum class ManualStep { Downloading, Starting };
    static constexpr std::chrono::minutes kPeriod{30};
    static constexpr const char* kVersionPath = "/w1/upgrade/getLastVersionInfo";

    struct Deps {
        std::string baseUrl;     // the API server; installers come only from its origin
        std::string version;     // the running version
        std::string programDir;  // handed to the installer after "/D"
        std::string packageDir;  // private folder the installers are downloaded into
        // Waits one period; false once the loop is to end.
        std::function<bool(std::chrono::milliseconds)> sleep;
        // The question for an optional version: Yes, No, or Closed when nobody can answer.
        std::function<MsgResult(const std::string& version)> askOptional;
        std::function<bool(const std::string& url, const std::string& path)> download;
        // Starts the installer as a child that keeps running; false when it could not start.
        std::function<bool(const std::string& path, const std::vector<std::string>& args)> launch;
        std::function<void(const std::string& text)> openWait;
        std::function<void()> closeWait;
        // What the manual install is doing now; called on its thread.
        std::function<void(ManualStep step)> onManualStep;

        // Configuration, folders, the real download and start; sleep and askOptional are the
        // caller's (the manual check needs neither).
        static Deps fromApp();
    };

    // NewVersion: found and not installed yet (packageVersion() names it).
    enum class ManualResult { CheckFailed, UpToDate, NewVersion, DownloadFailed, LaunchFailed, Launched };

    // Client id and operating system are read from the status store here.
    explicit CUpgradeMgr(Deps deps);

    static std::string defaultPackageDir();
    // The local file for an installer URL: a plain file name, from the API server's origin, over
    // HTTPS (plain http only from this machine); nothing when refused.
    static std::optional<std::string> installerFile(const std::string& url, const std::string& baseUrl,
                                                    const std::string& packageDir);
    // Makes the package folder private and empty.
    static void resetPackageDir(const std::string& dir);

    // One version request; true when the reply filled every field.
    bool getUpgradeVersion();
    // Sleeps, asks and acts until an installer was started (true) or sleep said stop (false).
    bool run();
    // Asks once, downloads and starts the installer quietly, whatever the package type.
    ManualResult checkUpgradeManually();
    // The same in two steps, so that the caller can ask between them: the question to the service
    // (CheckFailed, UpToDate or NewVersion), then, after NewVersion, the download and the start.
    ManualResult findManually();
    ManualResult installManually();

    const std::string& packageVersion() const { return m_packageVersion; }
    int packageType() const { return m_packageType; }

private:
    struct Installer {
        std::string url;
        std::string path;
    };

    bool declined() const;
    bool askedAndAccepted();
    std::optional<Installer> chooseInstaller() const;
    bool fetch(const Installer& installer, bool showWait);
    bool start(const std::string& path, bool quiet);
    void logNewVersion() const;

    Deps m_deps;
    std::string m_packageVersion;
    int m_packageType = -1;
    std::string m_packageUrl;
    std::string m_patchUrl;
    std::string m_patchMinVersion;
    std::string m_clientId;
    std::string m_osType;
    bool m_versionKnown = false;  // set by the first successful request of run(); never cleared
};
