// The upgrade's choice of installer: which URLs it downloads from, where the file lands and what it
// starts. The input's first byte: bit 0 the URL check alone (the rest: the installer URL, NUL, the
// API server's URL), else the version call on a loopback fake answering with the rest (see
// ReplyPeer), through the manual check or (bit 1) the automatic loop, the user's answer to an
// optional version (bits 2-3: closed, yes, no) and whether the installer starts (bit 4). "@BASE"
// in the rest stands for the fake's own URL, whose port the system picks.
// An accepted URL is one that curl, which downloads it, reads with the API server's scheme, host
// and port and no user; its file is a plain name in the package folder. Only what was downloaded
// there is started, quietly for the manual check, with the program folder after "/D".
#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Alarm.h"
#include "Files.h"
#include "ReplyPeer.h"
#include "RunFolder.h"
#include "core/CStatusData.h"
#include "core/CUpgradeMgr.h"

namespace {

const char* const kProgramDir = "/opt/vrk";

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

std::string lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string part(CURLU* u, CURLUPart what, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(u, what, &text, flags) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// The origin as curl reads the URL; nothing when it does not, or when it carries a user.
std::optional<Origin> curlOrigin(const std::string& url)
{
    CURLU* u = curl_url();
    std::optional<Origin> origin;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK && part(u, CURLUPART_USER).empty())
        origin = Origin{lower(part(u, CURLUPART_SCHEME)), lower(part(u, CURLUPART_HOST)),
                        part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    curl_url_cleanup(u);
    return origin;
}

const std::string& packageDir()
{
    static const std::string dir = [] {
        const std::string run = fuzzsupport::runFolder("upgrade_fuzz");
        setenv("XDG_DATA_HOME", run.c_str(), 1);
        return run + "/pkg";
    }();
    return dir;
}

bool plainFileIn(const std::string& path)
{
    const std::string head = packageDir() + "/";
    if (path.compare(0, head.size(), head) != 0) return false;
    const std::string name = path.substr(head.size());
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

void checkUrl(const std::string& url, const std::string& base)
{
    const std::optional<std::string> path = CUpgradeMgr::installerFile(url, base, packageDir());
    if (!path) return;
    if (!plainFileIn(*path)) std::abort();
    const std::optional<Origin> from = curlOrigin(url);
    const std::optional<Origin> api = curlOrigin(base);
    if (!from || (api && !(*from == *api))) std::abort();
}

void upgrade(unsigned char flags)
{
    const std::string base = ReplyPeer::instance().baseUrl();
    std::vector<std::string> downloaded;
    bool started = false;
    CUpgradeMgr::Deps deps;
    deps.baseUrl = base;
    deps.version = "1.0.0";
    deps.programDir = kProgramDir;
    deps.packageDir = packageDir();
    int sleeps = 0;
    deps.sleep = [&sleeps](std::chrono::milliseconds) { return sleeps++ == 0; };
    const MsgResult answers[] = {MsgResult::Closed, MsgResult::Yes, MsgResult::No, MsgResult::Yes};
    deps.askOptional = [answer = answers[flags / 4 % 4]](const std::string&) { return answer; };
    deps.download = [&](const std::string& url, const std::string& path) {
        if (!plainFileIn(path) || !(curlOrigin(url) == curlOrigin(base))) std::abort();
        downloaded.push_back(path);
        fuzzsupport::writeFile(path, "MZ");
        return true;
    };
    const bool manual = !(flags & 2);
    deps.launch = [&](const std::string& path, const std::vector<std::string>& args) {
        const std::vector<std::string> quietArgs = {"/S", "/D", kProgramDir}, pagesArgs = {"/D", kProgramDir};
        if (downloaded.empty() || path != downloaded.back() || (args != quietArgs && (manual || args != pagesArgs)))
            std::abort();
        started = true;
        return (flags & 16) != 0;
    };
    CUpgradeMgr upgrade(deps);
    if (manual) {
        if (upgrade.checkUpgradeManually() == CUpgradeMgr::ManualResult::Launched && !started) std::abort();
        return;
    }
    (void)upgrade.run();
    // A version the user is asked about starts only after a yes.
    if (started && upgrade.packageType() == 1 && answers[flags / 4 % 4] != MsgResult::Yes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    fuzzsupport::alarmToFuzzingThread();
    packageDir();
    const std::string base = ReplyPeer::instance().baseUrl();
    const std::string body =
        fuzzsupport::replaceAll(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), "@BASE", base);
    if (data[0] & 1) {
        const std::vector<std::string> cut = fuzzsupport::splitAtNul(body);
        checkUrl(cut[0], cut.size() > 1 ? cut[1] : base);
        return 0;
    }
    ReplyPeer::instance().answer(body);
    upgrade(data[0]);
    // What the status store keeps of answers, and the downloads, go with the input.
    CStatusData::instance()->setString("skip_package", "");
    CStatusData::instance()->setString("upgrade_package", "");
    CUpgradeMgr::resetPackageDir(packageDir());
    return 0;
}
