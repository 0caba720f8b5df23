/*
 * Checks how ConfigMgr reads config/config.json below a home folder: defaults for missing, null or
 * mistyped members, values derived from the API address, rejection of bad files and the warnings
 * it logs. ConfigMgr is one shared instance, so each load replaces the state the last one left;
 * the bad-file test relies on this to show that a failed init keeps the former values. The logging
 * tests send lines to a log file or to a sink function and search their text.
 */
#include "core/ConfigMgr.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestHome.h"
#include "log.h"

namespace fs = std::filesystem;

class ConfigMgrTest : public ::testing::Test {
protected:
    // Writes config/config.json below the home and reads it.
    bool load(const std::string& json)
    {
        fs::create_directories(home / "config");
        TestHome::writeFile(home / "config/config.json", json);
        return config->init(home.path().string());
    }

    TestHome home;
    ConfigMgr* config = ConfigMgr::instance();
};

TEST_F(ConfigMgrTest, EnvironmentSuffixFollowsTheApiAddress)
{
    // A host under api.dev gives " - devlop" and one under api.test gives " - test";
    // api.dev.test.example shows the dev match winning. Other, missing or null addresses give no
    // suffix.
    struct Case {
        const char* json;
        const char* suffix;
    } cases[] = {
        {R"({"https_server": "http://api.dev.example"})", " - devlop"},
        {R"({"https_server": "http://api.dev.test.example"})", " - devlop"},
        {R"({"https_server": "http://api.test.example"})", " - test"},
        {R"({"https_server": "http://127.0.0.1:18080"})", ""},
        {R"({})", ""},
        {R"({"https_server": null})", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.json)) << c.json;
        EXPECT_EQ(config->getEnvSuffix(), c.suffix) << c.json;
    }
}

TEST_F(ConfigMgrTest, MissingNullOrWronglyTypedMembersGiveDefaults)
{
    // Each member has the wrong type or range: the port given as the text "9200" and the port
    // 70000 fall back to defaults, while 8080.0 is read as 8080.
    ASSERT_TRUE(load(R"({"https_server": null, "log_server": ["x"], "version": {"a": 1},
                         "raw_port": "9200", "produce_port": 70000, "box_http_port": 8080.0,
                         "discovery_subnet": 5})"));
    EXPECT_EQ(config->getHttpsServer(), "http://127.0.0.1:18080");
    EXPECT_EQ(config->getLogServer(), "http://127.0.0.1:18080");
    EXPECT_EQ(config->getVersion(), "1.0.0");
    // The window title is the given text, a space, "v" and the version.
    EXPECT_EQ(config->windowTitle("登录"), "登录 v1.0.0");
    EXPECT_EQ(config->getRawPort(), 9100);
    EXPECT_EQ(config->getProducePort(), 19878);
    EXPECT_EQ(config->getBoxHttpPort(), 8080);
    EXPECT_EQ(config->getRawPortAlt(), 19879);
    EXPECT_EQ(config->getDiscoveryPort(), 20417);
    EXPECT_EQ(config->getDiscoverySubnet(), "auto");
    EXPECT_EQ(config->getProduceListen(), "127.0.0.1");
    EXPECT_EQ(config->getUploadServiceUrl(), "http://127.0.0.1:20080");
    EXPECT_EQ(config->getGsProgram(), "gs");
    EXPECT_EQ(config->getPcl2pdfProgram(), "");
    EXPECT_EQ(config->getCaFile(), "");
    EXPECT_EQ(config->getLogSignKey(), "");
    EXPECT_EQ(config->getDeviceCount(), 0);
}

TEST_F(ConfigMgrTest, ConfiguredValuesAreUsed)
{
    ASSERT_TRUE(load(R"({"https_server": "http://127.0.0.1:18081", "log_server": "http://127.0.0.1:18082",
                         "version": "2.3.4", "device_list": [1, 2, 3], "discovery_subnet": "127.0.0.0/28",
                         "box_sign_key": "k1", "ws_sign_key_dev": "k2", "sharp_account_number": "42"})"));
    EXPECT_EQ(config->getHttpsServer(), "http://127.0.0.1:18081");
    EXPECT_EQ(config->getLogServer(), "http://127.0.0.1:18082");
    EXPECT_EQ(config->windowTitle("设置"), "设置 v2.3.4");
    // The device count is the length of device_list: three entries give 3.
    EXPECT_EQ(config->getDeviceCount(), 3);
    EXPECT_EQ(config->getDiscoverySubnet(), "127.0.0.0/28");
    EXPECT_EQ(config->getBoxSignKey(), "k1");
    EXPECT_EQ(config->getWsSignKeyDev(), "k2");
    EXPECT_EQ(config->getSharpAccountNumber(), "42");
}

TEST_F(ConfigMgrTest, WebsocketAddressDerivesFromTheApiAddressUnlessSet)
{
    // An https address becomes wss on port 443 with the /wss path; an explicit ws_url is used as
    // written.
    ASSERT_TRUE(load(R"({"https_server": "https://api.example"})"));
    EXPECT_EQ(config->getWsUrl(), "wss://api.example:443/wss");
    ASSERT_TRUE(load(R"({"https_server": "http://127.0.0.1:18080"})"));
    EXPECT_EQ(config->getWsUrl(), "wss://127.0.0.1:18080:443/wss");
    ASSERT_TRUE(load(R"({"https_server": "http://127.0.0.1:18080", "ws_url": "ws://127.0.0.1:18083/wss"})"));
    EXPECT_EQ(config->getWsUrl(), "ws://127.0.0.1:18083/wss");
}

TEST_F(ConfigMgrTest, BadFilesFailAndKeepTheFormerConfiguration)
{
    ASSERT_TRUE(load(R"({"https_server": "http://api.test.example", "version": "3.0.0"})"));
    // Opens 5000 nested arrays and never closes them.
    const std::string deep = "{\"a\":" + std::string(5000, '[');
    // Empty text, text that is not JSON, an array, a bare string and the deep nesting each fail,
    // and the values of the last good load stay in place.
    for (const std::string& bad : {std::string(), std::string("not json"), std::string("[1, 2]"),
                                   std::string("\"text\""), deep}) {
        EXPECT_FALSE(load(bad)) << bad.substr(0, 20);
        EXPECT_EQ(config->getVersion(), "3.0.0");
        EXPECT_EQ(config->getEnvSuffix(), " - test");
    }
    // A missing file and an empty home path fail the same way.
    fs::remove(home / "config/config.json");
    EXPECT_FALSE(config->init(home.path().string()));
    EXPECT_FALSE(config->init(""));
    EXPECT_EQ(config->getVersion(), "3.0.0");
}

TEST_F(ConfigMgrTest, NumericVersionReadsAsItsText)
{
    // A numeric version keeps its text as written: 2.10 stays "2.10" rather than 2.1, and 1.0e1 is
    // not turned into 10. Without a version, 1.0.0 applies.
    const struct {
        const char* json;
        const char* version;
    } cases[] = {
        {R"({"version": 2.10})", "2.10"},
        {R"({"version":3})", "3"},
        {R"({"version": 1.0e1, "x": 1})", "1.0e1"},
        {R"({"version": "2.1.0"})", "2.1.0"},
        {R"({"other": 1})", "1.0.0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(load(c.json)) << c.json;
        EXPECT_EQ(config->getVersion(), c.version) << c.json;
    }
}

TEST_F(ConfigMgrTest, FailureReasonNamesTheFileAndTheFault)
{
    // lastError names the file and the kind of fault, and a successful load empties it.
    EXPECT_FALSE(load("{\"a\": "));
    EXPECT_NE(config->lastError().find("config.json is not valid JSON"), std::string::npos) << config->lastError();
    EXPECT_FALSE(load("[]"));
    EXPECT_NE(config->lastError().find("not an object"), std::string::npos) << config->lastError();
    fs::remove(home / "config/config.json");
    EXPECT_FALSE(config->init(home.path().string()));
    EXPECT_NE(config->lastError().find("missing"), std::string::npos) << config->lastError();
    ASSERT_TRUE(load("{}"));
    EXPECT_EQ(config->lastError(), "");
}

TEST_F(ConfigMgrTest, KeysAndTokensNeverReachTheLog)
{
    ASSERT_TRUE(initLog((home / "log").string()));
    // Each key and the token hold values containing SECRET; the log must show the configuration
    // and its version but none of them.
    ASSERT_TRUE(load(R"({"version": "9.9.9", "box_sign_key": "SECRET-A", "log_sign_key": "SECRET-B",
                         "produce_sign_key": "SECRET-C", "ws_sign_key": "SECRET-D", "ws_sign_key_dev": "SECRET-E",
                         "sharp_account_number": "SECRET-F", "token": "SECRET-G"})"));
    EXPECT_EQ(config->getBoxSignKey(), "SECRET-A");
    std::string log = TestHome::readFile(home / "log/log.txt");
    EXPECT_NE(log.find("Configure is"), std::string::npos) << log;
    EXPECT_NE(log.find("9.9.9"), std::string::npos) << log;
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

// The sink lambdas capture nothing and append each line's level and message here.
std::string g_logged;  // lines the log sink took

TEST_F(ConfigMgrTest, SigningKeysInAFileOtherUsersCanReadAreWarnedAboutOnce)
{
    g_logged.clear();
    setLogSink([](const char* level, const std::string& message) { g_logged += std::string(level) + message + "\n"; });
    // Counts how often the warning text occurs in everything logged so far.
    const auto warnings = [&] {
        size_t count = 0;
        for (size_t at = 0; (at = g_logged.find("other users can read", at)) != std::string::npos; ++at) ++count;
        return count;
    };
    const struct {
        fs::perms mode;
        const char* json;
        size_t warned;
    } cases[] = {
        {fs::perms(0644), R"({"produce_sign_key": "SECRET-P"})", 1},
        {fs::perms(0640), R"({"box_sign_key": "SECRET-B", "ws_sign_key": "SECRET-W"})", 1},
        {fs::perms(0600), R"({"produce_sign_key": "SECRET-P"})", 0},
        {fs::perms(0644), R"({"produce_sign_key": "", "version": "1.2.3"})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        fs::create_directories(home / "config");
        TestHome::writeFile(home / "config/config.json", c.json);
        fs::permissions(home / "config/config.json", c.mode);
        const size_t before = warnings();
        ASSERT_TRUE(config->init(home.path().string()));
        // Start-up reads the keys it uses; the warning comes with the first of them, once.
        config->getLogSignKey();
        config->getProduceSignKey();
        // Both getters run after each init, yet the count rises by at most one.
        EXPECT_EQ(warnings() - before, c.warned);
    }
    setLogSink(nullptr);
    // The warning is logged at warning level, joins two key names with a comma and shows the mode
    // in octal, without the key values.
    EXPECT_NE(g_logged.find("[WARNING]"), std::string::npos) << g_logged;
    EXPECT_NE(g_logged.find("produce_sign_key"), std::string::npos) << g_logged;
    EXPECT_NE(g_logged.find("box_sign_key, ws_sign_key"), std::string::npos) << g_logged;
    EXPECT_NE(g_logged.find("(mode 0644)"), std::string::npos) << g_logged;
    EXPECT_EQ(g_logged.find("SECRET"), std::string::npos) << g_logged;
}

TEST_F(ConfigMgrTest, AConfigFolderOtherUsersCanWriteIntoIsWarnedAboutOnce)
{
    g_logged.clear();
    setLogSink([](const char* level, const std::string& message) { g_logged += std::string(level) + message + "\n"; });
    const std::string warning = "The folder " + (home / "config").string() + ": other users can change (mode ";
    const struct {
        fs::perms mode;
        const char* shown;  // the mode the warning names; null: no warning
    } cases[] = {{fs::perms(0777), "0777"}, {fs::perms(0775), "0775"}, {fs::perms(01777), "1777"},
                 {fs::perms(0755), nullptr}, {fs::perms(0700), nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        g_logged.clear();
        ASSERT_TRUE(load(R"({"version": "1.2.3"})"));  // no keys: the folder counts all the same
        // The mode changes after load, so the following init and both warnAboutExposedConfig calls
        // see it.
        fs::permissions(home / "config", c.mode);
        ASSERT_TRUE(config->init(home.path().string()));
        config->warnAboutExposedConfig();
        config->warnAboutExposedConfig();
        const size_t at = g_logged.find(warning);
        EXPECT_EQ(at != std::string::npos, c.shown != nullptr) << g_logged;
        if (!c.shown) continue;
        EXPECT_EQ(g_logged.compare(at + warning.size(), 4, c.shown), 0) << g_logged;
        // The warning starts its own line with the level, so the nearest [WARNING] before it
        // begins right after the previous newline.
        EXPECT_EQ(g_logged.rfind("[WARNING]", at), g_logged.rfind('\n', at) + 1) << g_logged;
        // Two calls log it once.
        EXPECT_EQ(g_logged.find(warning, at + 1), std::string::npos) << "once: " << g_logged;
    }
    // Returns the folder to owner-only access before the sink is removed.
    fs::permissions(home / "config", fs::perms(0700));
    setLogSink(nullptr);
}
