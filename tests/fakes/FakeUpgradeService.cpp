/*
 * Serves a version offer and a shell script installer from one FakeHttpServer; the offer and an
 * optional download failure are swapped under a mutex by test calls while server threads read
 * them.
 */
#include "FakeUpgradeService.h"

namespace fakes {

namespace {

std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    // Each quote becomes '\'' (close the quoted run, an escaped quote, reopen it): a'b is written
    // as 'a'\''b'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

FakeUpgradeService::FakeUpgradeService(FakeHttpServer& server, std::string markerPath)
    : m_server(server), m_marker(std::move(markerPath)), m_paths(server)
{
    m_paths.handle(kVersionPath, [this](const RecordedRequest&) { return versionInfo(); });
    m_paths.handle(kPackagePath, [this](const RecordedRequest&) { return installer(); });
    m_paths.handle(kPatchPath, [this](const RecordedRequest&) { return installer(); });
}

void FakeUpgradeService::offer(UpgradeOffer offer)
{
    std::lock_guard lock(m_mutex);
    m_offer = std::move(offer);
}

void FakeUpgradeService::failDownloads(Reply reply)
{
    std::lock_guard lock(m_mutex);
    m_downloadFailure = std::move(reply);
}

std::string FakeUpgradeService::installerScript(const std::string& markerPath)
{
    // The marker path is quoted so spaces or quotes in it reach printf's redirection as one word.
    return "#!/bin/sh\n"
           "# Stands in for an installer: records how it was started.\n"
           "if [ \"$1\" = \"/S\" ] && [ \"$2\" = \"/D\" ] && [ -n \"$3\" ]; then\n"
           "  printf '%s\\n' \"$*\" > " +
           shellQuoted(markerPath) +
           "\n"
           "  exit 0\n"
           "fi\n"
           "exit 2\n";
}

Reply FakeUpgradeService::versionInfo() const
{
    std::lock_guard lock(m_mutex);
    Json::Value data(Json::objectValue);
    data["package_version"] = m_offer.version;
    data["package_type"] = m_offer.type;
    // An empty URL points at this same server, so the installer download is also answered by
    // installer().
    data["package_url"] = m_offer.packageUrl.empty() ? m_server.baseUrl() + kPackagePath : m_offer.packageUrl;
    data["patch_url"] = m_offer.patchUrl.empty() ? m_server.baseUrl() + kPatchPath : m_offer.patchUrl;
    data["patch_min_supported_ver"] = m_offer.patchMin;
    return Reply::ok(data);
}

Reply FakeUpgradeService::installer() const
{
    std::lock_guard lock(m_mutex);
    // The failure reply replaces both the package and the patch download.
    if (m_downloadFailure) return *m_downloadFailure;
    return Reply::text(installerScript(m_marker), 200, "application/octet-stream");
}

}  // namespace fakes
