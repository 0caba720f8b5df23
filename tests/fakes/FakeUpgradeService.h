#pragma once
// The version check of the service API on a FakeHttpServer, with the installers it names served
// from the same server. Each installer is a small shell script that, run with "/S /D DIR", writes
// its arguments into a marker file; run any other way it exits 2 and writes nothing.
#include <mutex>
#include <string>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

struct UpgradeOffer {
    std::string version = "1.0.1";
    int type = 0;                   // 0 quiet, 1 asked, other: the installer's own pages
    std::string patchMin = "9.9.9"; // above every running version: the full package is taken
    // Empty: the package and patch served here.
    std::string packageUrl;
    std::string patchUrl;
};

class FakeUpgradeService {
public:
    static constexpr const char* kVersionPath = "/w1/upgrade/getLastVersionInfo";
    static constexpr const char* kPackagePath = "/download/qvr-setup.sh";
    static constexpr const char* kPatchPath = "/download/qvr-patch.sh";

    FakeUpgradeService(FakeHttpServer& server, std::string markerPath);
    FakeUpgradeService(const FakeUpgradeService&) = delete;
    FakeUpgradeService& operator=(const FakeUpgradeService&) = delete;

    void offer(UpgradeOffer offer);
    // Installer downloads get this reply instead of the script (a 404, a cut-off body).
    void failDownloads(Reply reply);

    static std::string installerScript(const std::string& markerPath);

private:
    Reply versionInfo() const;
    Reply installer() const;

    FakeHttpServer& m_server;
    const std::string m_marker;
    mutable std::mutex m_mutex;
    UpgradeOffer m_offer;
    std::optional<Reply> m_downloadFailure;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
