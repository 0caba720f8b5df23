// The upgrade manager against the fake version service and its installer script, on a clock
// that never really waits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "FakeHttpServer.h"
#include "FakeUpgradeService.h"
#include "TestHome.h"
#include "core/CStatusData.h"
#include "core/CUpgradeMgr.h"
#include "core/UpgradeLoop.h"
#include "httpapi.h"
#include "log.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::Reply;
using fakes::UpgradeOffer;

namespace {

// One call to the injected launch function: the installer path and its arguments.
struct Launch {
    std::string path;
    std::vector<std::string> args;
};

class UpgradeTest : public ::testing::Test {
protected:
    // Each test starts with a status store in home/config holding a uuid and an OS type, which the
    // version request sends as client_id and os_type.
    void SetUp() override
    {
        fs::create_directories(home / "config");
        ASSERT_TRUE(status->init((home / "config").string()));
        status->setSystemUuid("uuid-1");
        status->setSystemOsType("Debian 12");
        status->save();
    }

    // Records each start; the script itself is run only where a test says so.
    CUpgradeMgr::Deps deps(int sleeps = 3, const std::string& version = "1.2.0")
    {
        // Starts from the real dependencies, then swaps in the fake server, a fixed running
        // version, directories under the test home, and recording versions of sleep, the
        // optional-version question and launch.
        CUpgradeMgr::Deps d = CUpgradeMgr::Deps::fromApp();
        d.baseUrl = server.baseUrl();
        d.version = version;
        d.programDir = (home / "prog").string();
        d.packageDir = (home / "data/pkg").string();
        // Records each period and returns true for the first `sleeps` calls, then false. run ends
        // its loop on false, so deps(4) allows four sleeps and the fifth call ends it.
        d.sleep = [this, sleeps](std::chrono::milliseconds period) {
            periods.push_back(period);
            return static_cast<int>(periods.size()) <= sleeps;
        };
        // Records the version asked about and returns whatever answer the test has set.
        d.askOptional = [this](const std::string& version) {
            asked.push_back(version);
            return answer;
        };
        // Records the start and returns launchOk, so a test can make the start fail without
        // running anything.
        d.launch = [this](const std::string& path, const std::vector<std::string>& args) {
            launches.push_back({path, args});
            return launchOk;
        };
        return d;
    }

    // The default patchMin of 9.9.9 is above every running version used here, so the full package
    // is chosen unless a test lowers it.
    void offer(const std::string& version, int type = 0, const std::string& patchMin = "9.9.9",
               const std::string& packageUrl = "")
    {
        UpgradeOffer o;
        o.version = version;
        o.type = type;
        o.patchMin = patchMin;
        o.packageUrl = packageUrl;
        service.offer(o);
    }

    size_t versionRequests() const { return server.requestCount(fakes::FakeUpgradeService::kVersionPath); }
    // Full-package and patch requests are counted together, so a test can check that nothing at
    // all was fetched.
    size_t downloads() const
    {
        return server.requestCount(fakes::FakeUpgradeService::kPackagePath) +
               server.requestCount(fakes::FakeUpgradeService::kPatchPath);
    }
    std::string pkg(const std::string& name) const { return (home / "data/pkg" / name).string(); }
    std::string marker() const { return (home / "installer-ran").string(); }

    TestHome home;
    CStatusData* status = CStatusData::instance();
    fakes::FakeHttpServer server;
    fakes::FakeUpgradeService service{server, marker()};
    std::vector<std::chrono::milliseconds> periods;
    std::vector<std::string> asked;
    std::vector<Launch> launches;
    MsgResult answer = MsgResult::Yes;
    bool launchOk = true;
};

}  // namespace

namespace {

// The levels of the loop's start line, in order.
std::vector<std::string> g_levels;
void levelSink(const char* level, const std::string& message)
{
    // Only the loop's start line is kept, along with its level.
    if (message.find("CUpgradeMgr::run started.") != std::string::npos) g_levels.push_back(level);
}

}  // namespace

TEST_F(UpgradeTest, AnUpToDateAnswerEndsTheQuestionsForThisProcess)
{
    // The offered version equals the running 1.2.0.
    offer("1.2.0", 0);
    CUpgradeMgr manager(deps(4));
    g_levels.clear();
    setLogSink(levelSink);
    // run returns false when nothing was launched.
    EXPECT_FALSE(manager.run());
    setLogSink(nullptr);
    EXPECT_EQ(g_levels, std::vector<std::string>{"[INFO]"});  // the loop starting is no warning
    EXPECT_EQ(versionRequests(), 1u);  // only 30-minute sleeps after the one answer
    EXPECT_EQ(downloads(), 0u);
    // deps(4): the fifth call to sleep returns false, giving five periods.
    ASSERT_EQ(periods.size(), 5u);
    EXPECT_EQ(periods.front(), std::chrono::milliseconds(30min));
    EXPECT_TRUE(launches.empty());

    const auto request = server.requests(fakes::FakeUpgradeService::kVersionPath).front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.param("client_id"), "uuid-1");
    EXPECT_EQ(request.param("client_version"), "1.2.0");
    EXPECT_EQ(request.param("os_type"), "Debian 12");
    EXPECT_EQ(request.param("os_time").size(), 20u);  // "YYYY-MM-DD hh:mm:ss " with its blank
    EXPECT_EQ(request.param("os_time").back(), ' ');
    // The trailing blank of os_time is sent encoded as %20 just before the next parameter.
    EXPECT_NE(request.rawQuery.find("%20&"), std::string::npos);
}

TEST_F(UpgradeTest, AFailedRequestIsRetriedAfterEachPeriodUntilOneAnswers)
{
    fakes::FakeHttpServer bare;
    // Six scripted replies: empty, refused, null data, an object missing its members, one with
    // package_type as a string, and finally one with proper types. Each of the first five counts
    // as a failed request and is retried after a period.
    bare.script(CUpgradeMgr::kVersionPath,
                {Reply::empty(), Reply::refused(5, "busy"), Reply::nullData(),
                 Reply::ok(Json::Value(Json::objectValue)),  // members missing
                 Reply::ok([] {
                     Json::Value d;
                     d["package_version"] = "1.2.0";
                     d["package_url"] = "u";
                     d["package_type"] = "0";  // a text where a number belongs
                     d["patch_url"] = "p";
                     d["patch_min_supported_ver"] = "1.0.0";
                     return d;
                 }()),
                 Reply::ok([] {
                     Json::Value d;
                     d["package_version"] = "1.1.9";
                     d["package_url"] = "u";
                     d["package_type"] = 0;
                     d["patch_url"] = "p";
                     d["patch_min_supported_ver"] = "1.0.0";
                     return d;
                 }())});
    auto d = deps(9);
    d.baseUrl = bare.baseUrl();
    CUpgradeMgr manager(d);
    EXPECT_FALSE(manager.run());
    // One request per reply, so all five failures were retried. 1.1.9 is older than the running
    // 1.2.0, so nothing is fetched.
    EXPECT_EQ(bare.requestCount(CUpgradeMgr::kVersionPath), 6u);
    EXPECT_EQ(manager.packageVersion(), "1.1.9");

    CUpgradeMgr manual(d);
    // An HTML error reply makes the manual check report CheckFailed rather than up to date.
    bare.script(CUpgradeMgr::kVersionPath, {Reply::htmlError()});
    EXPECT_EQ(manual.checkUpgradeManually(), CUpgradeMgr::ManualResult::CheckFailed);
}

TEST_F(UpgradeTest, ANewerQuietPackageIsDownloadedAndStartedSilently)
{
    offer("1.3.0", 0);
    // An older skip entry; a successful start clears skip_package, as checked below.
    status->setSkipPackage("1.1.0");
    status->save();
    CUpgradeMgr manager(deps());
    ASSERT_TRUE(manager.run());
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].path, pkg("qvr-setup.sh"));
    // Type 0 starts the installer with /S /D and the program directory.
    EXPECT_EQ(launches[0].args, (std::vector<std::string>{"/S", "/D", (home / "prog").string()}));
    // The launched file is exactly the script the service served.
    EXPECT_EQ(TestHome::readFile(pkg("qvr-setup.sh")), fakes::FakeUpgradeService::installerScript(marker()));
    EXPECT_EQ(status->getString("upgrade_package_path"), pkg("qvr-setup.sh"));
    EXPECT_EQ(status->getString("skip_package"), "");
    struct stat st {};
    ASSERT_EQ(::stat((home / "data/pkg").c_str(), &st), 0);
    // The package folder is created with owner-only access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UpgradeTest, PackageTypesDecideQuestionSilenceAndTheInstallerPath)
{
    struct Case {
        int type;
        std::vector<std::string> leadingArgs;
        bool pathRecorded;
    } cases[] = {{0, {"/S", "/D"}, true}, {2, {"/D"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        launches.clear();
        // Cleared each round, so the second case cannot see the path left by the first.
        status->setUpgradePackagePath("");
        offer("1.3.0", c.type);
        CUpgradeMgr manager(deps());
        ASSERT_TRUE(manager.run());
        EXPECT_TRUE(asked.empty());
        auto expected = c.leadingArgs;
        expected.push_back((home / "prog").string());
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].args, expected);
        EXPECT_EQ(status->getString("upgrade_package_path").empty(), !c.pathRecorded);
    }
}

TEST_F(UpgradeTest, AnOptionalVersionDeclinedIsSkippedByWholeEntryNextTime)
{
    // Type 1 is optional: the user is asked, and a No records the version in skip_package and
    // downloads nothing.
    offer("1.3.0", 1);
    answer = MsgResult::No;
    {
        CUpgradeMgr manager(deps());
        EXPECT_FALSE(manager.run());
    }
    EXPECT_EQ(asked, std::vector<std::string>{"1.3.0"});
    EXPECT_EQ(status->getString("skip_package"), "1.3.0;");
    EXPECT_EQ(downloads(), 0u);

    // The next start: declined before, so not asked again.
    periods.clear();
    {
        CUpgradeMgr manager(deps());
        EXPECT_FALSE(manager.run());
    }
    EXPECT_EQ(asked.size(), 1u);

    // Entries are compared whole; a longer version with the same start hides nothing.
    struct Case {
        const char* skip;
        bool asks;
    } cases[] = {{"1.3.01;", true}, {"11.3.0;1.3.0x;", true}, {"1.2.9;1.3.0;", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skip);
        status->setString("skip_package", c.skip);
        asked.clear();
        periods.clear();
        CUpgradeMgr manager(deps());
        manager.run();
        EXPECT_EQ(asked.size(), c.asks ? 1u : 0u);
    }
}

TEST_F(UpgradeTest, AnAcceptedVersionIsRememberedAndStartedWithItsOwnPages)
{
    offer("1.3.0", 1);
    answer = MsgResult::Closed;  // the program ends while the question is up: nothing is recorded
    {
        CUpgradeMgr manager(deps());
        EXPECT_FALSE(manager.run());
    }
    EXPECT_EQ(status->getString("skip_package"), "");
    EXPECT_EQ(status->getString("upgrade_package"), "");

    answer = MsgResult::Yes;
    launchOk = false;  // accepted, but the start fails: the acceptance stays for the next start
    asked.clear();
    periods.clear();
    {
        CUpgradeMgr manager(deps());
        EXPECT_FALSE(manager.run());
    }
    // Asked exactly once; the start failed, so run returned false.
    EXPECT_EQ(asked.size(), 1u);

    // With upgrade_package set to the offered version, the next run starts it with /D alone
    // without asking, and clears it once launched.
    status->setString("upgrade_package", "1.3.0");
    launchOk = true;
    asked.clear();
    periods.clear();
    CUpgradeMgr manager(deps());
    ASSERT_TRUE(manager.run());
    EXPECT_TRUE(asked.empty());
    // Two launches: the failed one above and this one.
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches.back().args, (std::vector<std::string>{"/D", (home / "prog").string()}));
    EXPECT_EQ(status->getString("upgrade_package"), "");
}

TEST_F(UpgradeTest, ThePatchIsTakenWhenTheRunningVersionIsRecentEnough)
{
    struct Case {
        const char* patchMin;
        const char* file;
    } cases[] = {{"1.1.0", "qvr-setup.sh"}, {"1.0.0", "qvr-patch.sh"}, {"1.0.5", "qvr-patch.sh"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patchMin);
        launches.clear();
        // Running version 1.0.5: a patch minimum of 1.1.0 is above it, so the full setup is
        // fetched; 1.0.0, and 1.0.5 itself, allow the patch.
        offer("1.3.0", 0, c.patchMin);
        CUpgradeMgr manager(deps(3, "1.0.5"));
        ASSERT_TRUE(manager.run());
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].path, pkg(c.file));
    }
}

TEST_F(UpgradeTest, AFailedDownloadRunsNothingAndLeavesNoPartFile)
{
    offer("1.3.0", 0);
    // A 4096-byte body cut off after 100 bytes, tried alongside a plain 404.
    Reply cut = Reply::text(std::string(4096, 'x'), 200, "application/octet-stream");
    cut.truncateTo = 100;
    for (const Reply& bad : {Reply::text("gone", 404), cut}) {
        SCOPED_TRACE(bad.status);
        service.failDownloads(bad);
        periods.clear();
        CUpgradeMgr manager(deps());
        EXPECT_FALSE(manager.run());
        EXPECT_TRUE(launches.empty());
        // Neither failure leaves a partial file in the package folder, whether from the loop or
        // from the manual check.
        EXPECT_TRUE(fs::is_empty(home / "data/pkg"));
        EXPECT_EQ(CUpgradeMgr(deps()).checkUpgradeManually(), CUpgradeMgr::ManualResult::DownloadFailed);
        EXPECT_TRUE(fs::is_empty(home / "data/pkg"));
    }
}

TEST_F(UpgradeTest, InstallersFromAnotherOriginOrWithoutAPlainNameAreRefused)
{
    // Only a URL sharing scheme, host, port and a plain file name with the fake server is
    // accepted; each entry below changes exactly one of these.
    const std::string port = std::to_string(server.port());
    const std::string bad[] = {
        "http://127.0.0.2:" + port + "/download/qvr-setup.sh",       // another host
        "http://localhost:" + port + "/download/qvr-setup.sh",       // another name, same machine
        "http://127.0.0.1:1/download/qvr-setup.sh",                  // another port
        "https://127.0.0.1:" + port + "/download/qvr-setup.sh",      // another scheme
        "file:///bin/sh",                                            //
        "http://user@127.0.0.1:" + port + "/download/qvr-setup.sh",  // credentials
        "http://127.0.0.1:" + port + "/download/",                   // no name
        "http://127.0.0.1:" + port + "/download/..",                 //
        "http://127.0.0.1:" + port + "/download/.profile",           //
        "http://127.0.0.1:" + port + "/download/a%2F..%2Fx",         // a slash once decoded
    };
    for (const auto& url : bad) {
        SCOPED_TRACE(url);
        offer("1.3.0", 0, "9.9.9", url);
        periods.clear();
        CUpgradeMgr manager(deps());
        EXPECT_FALSE(manager.run());
        EXPECT_EQ(CUpgradeMgr(deps()).checkUpgradeManually(), CUpgradeMgr::ManualResult::DownloadFailed);
    }
    // Every URL is refused before any request, so no download reaches the server and nothing
    // starts.
    EXPECT_EQ(downloads(), 0u);
    EXPECT_TRUE(launches.empty());
}

TEST(UpgradeInstallerSource, AnInstallerRunsOnlyWhenItComesOverHttpsOrFromThisMachine)
{
    // Decided on the URL alone, before any download: nothing here is ever contacted.
    const struct {
        const char* server;
        const char* url;
        bool taken;
    } cases[] = {
        {"https://print.example.com", "https://print.example.com/download/setup.sh", true},
        {"https://print.example.com:8443/", "https://print.example.com:8443/pkg/setup.sh", true},
        {"http://print.example.com", "http://print.example.com/download/setup.sh", false},
        {"http://10.20.30.40:8080", "http://10.20.30.40:8080/download/setup.sh", false},
        {"http://127.0.0.1.example.com", "http://127.0.0.1.example.com/setup.sh", false},
        {"http://127.0.0.1:18080", "http://127.0.0.1:18080/download/setup.sh", true},
        {"http://127.8.9.10:18080", "http://127.8.9.10:18080/download/setup.sh", true},
        {"http://localhost:18080", "http://localhost:18080/download/setup.sh", true},
        {"http://[::1]:18080", "http://[::1]:18080/download/setup.sh", true},
    };
    // A URL is taken only over https, or over plain http to a loopback host; a host name that
    // merely begins with loopback digits is refused. The result is the package directory joined
    // with the URL's file name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto path = CUpgradeMgr::installerFile(c.url, c.server, "/data/pkg");
        EXPECT_EQ(path.has_value(), c.taken);
        if (path) EXPECT_EQ(*path, "/data/pkg/setup.sh");
    }
}

TEST_F(UpgradeTest, TheManualCheckStartsEveryTypeQuietlyWithoutAsking)
{
    offer("1.2.0", 0);
    // Same version as the running one: UpToDate.
    EXPECT_EQ(CUpgradeMgr(deps()).checkUpgradeManually(), CUpgradeMgr::ManualResult::UpToDate);

    offer("1.3.0", 1);
    // Both a skip entry and an accepted entry exist for 1.3.0. The manual path still finds the
    // version, and clears upgrade_package once the installer starts.
    status->setSkipPackage("1.3.0");
    status->setString("upgrade_package", "1.3.0");
    std::vector<std::string> waits;
    auto d = deps();
    d.openWait = [&](const std::string& text) { waits.push_back(text); };
    d.closeWait = [&] { waits.push_back("closed"); };
    // Step callbacks and wait-window calls go into one list, so their order can be checked.
    d.onManualStep = [&](CUpgradeMgr::ManualStep step) {
        waits.push_back(step == CUpgradeMgr::ManualStep::Downloading ? "step: downloading" : "step: starting");
    };
    CUpgradeMgr manual(d);
    // Found first, with nothing fetched yet, so the caller can ask before the program ends for it.
    EXPECT_EQ(manual.findManually(), CUpgradeMgr::ManualResult::NewVersion);
    EXPECT_EQ(manual.packageVersion(), "1.3.0");
    EXPECT_EQ(downloads(), 0u);
    EXPECT_TRUE(waits.empty());
    // installManually downloads under a wait window, closes it, then starts with /S /D even for
    // type 1, and asks nothing.
    EXPECT_EQ(manual.installManually(), CUpgradeMgr::ManualResult::Launched);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(waits, (std::vector<std::string>{"step: downloading", "升级包下载中", "closed", "step: starting"}));
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].args, (std::vector<std::string>{"/S", "/D", (home / "prog").string()}));
    EXPECT_EQ(status->getString("upgrade_package"), "");
    EXPECT_EQ(status->getString("upgrade_package_path"), pkg("qvr-setup.sh"));

    // The file is there now: started again without a download or a wait window.
    launchOk = false;
    waits.clear();
    EXPECT_EQ(CUpgradeMgr(d).checkUpgradeManually(), CUpgradeMgr::ManualResult::LaunchFailed);
    // The download count stays at 1: the earlier file is reused and no wait window opens.
    EXPECT_EQ(downloads(), 1u);
    EXPECT_EQ(waits, (std::vector<std::string>{"step: downloading", "step: starting"}));
}

TEST_F(UpgradeTest, TheLoopStopsPromptlyInItsThirtyMinuteWait)
{
    auto d = deps();
    d.sleep = nullptr;  // the real wait
    std::atomic<bool> quit{false};
    auto started = std::chrono::steady_clock::now();
    {
        // The loop runs from construction and must not have sent a version request within 50 ms.
        // stop must end the half-hour wait long before it expires.
        UpgradeLoop loop(d, [&] { quit = true; });
        std::this_thread::sleep_for(50ms);
        loop.stop();
        EXPECT_FALSE(loop.launched());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);  // wide: far below the half hour
    // The quit callback runs only after a launch, and none happened.
    EXPECT_FALSE(quit);
    EXPECT_EQ(versionRequests(), 0u);
}

TEST_F(UpgradeTest, EndToEndTheServedInstallerRunsAndTheProgramIsAskedToQuit)
{
    offer("1.3.0", 0);
    auto d = deps(100);
    // Only launch is real here: the downloaded script runs and writes its arguments to the marker
    // file.
    d.launch = CUpgradeMgr::Deps::fromApp().launch;  // the real start of the downloaded script
    std::atomic<bool> quit{false};
    UpgradeLoop loop(d, [&] { quit = true; });
    // Polls for up to about a minute until quit is set and the marker is non-empty.
    for (int i = 0; i < 6000 && !(quit && fs::exists(marker()) && !TestHome::readFile(marker()).empty()); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(quit);
    EXPECT_TRUE(loop.launched());
    // The marker holds the arguments the installer received, separated by blanks and ending in a
    // newline.
    EXPECT_EQ(TestHome::readFile(marker()), "/S /D " + (home / "prog").string() + "\n");
    loop.stop();
}
