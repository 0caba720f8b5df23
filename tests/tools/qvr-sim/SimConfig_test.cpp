/*
 * Tests how SimConfig turns JSON into simulator settings. fromJson either returns a config or
 * returns nothing and writes a reason into error. loopbackHttpPort and boxAddressIn are the checks
 * it applies to server URLs and to the discovery subnet. load adds reading the file.
 */
#include "SimConfig.h"

#include "platform/JsonFields.h"

#include <gtest/gtest.h>

#include "TestHome.h"

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value v;
    // A parse failure is recorded with its text but does not stop the test, so the caller still
    // gets v back.
    EXPECT_TRUE(jsonfields::parse(text, v)) << text;
    return v;
}

TEST(SimConfig, ReadsThePortsVrkMonitorUsesWithItsDefaults)
{
    std::string error;
    // Only discovery_subnet, box_sign_key and box_http_port are valid here; the API, log, storage
    // and push ports come from defaults.
    const auto c = SimConfig::fromJson(parse(R"({"discovery_subnet": "127.0.0.16/28", "box_sign_key": "k",
        "raw_port": 70000, "raw_port_alt": "19000", "discovery_port": 2.5, "box_http_port": 18081})"),
                                       error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->apiPort, 18080);
    EXPECT_EQ(c->logPort, 18080);
    EXPECT_EQ(c->ossPort, 18083);
    EXPECT_EQ(c->boxAddress, "127.0.0.17");
    EXPECT_EQ(c->boxHttpPort, 18081);
    // Values VrkMonitor would not take fall back to its defaults here too.
    EXPECT_EQ(c->rawPort, 9100);
    EXPECT_EQ(c->rawPortAlt, 19879);
    EXPECT_EQ(c->discoveryPort, 20417);
    EXPECT_EQ(c->boxSignKey, "k");
    EXPECT_EQ(c->wsPort, 18082);
}

TEST(SimConfig, ServesOnlyLoopbackOrigins)
{
    const struct {
        std::string server;
        std::optional<int> port;
    } cases[] = {
        {"http://127.0.0.1:18080", 18080}, {"http://127.0.0.1:18080/", 18080},  {"http://localhost:9000", 9000},
        {"http://127.0.0.1", 80},          {"https://127.0.0.1:18080", {}},     {"http://127.0.0.2:18080", {}},
        {"http://api.example.com:80", {}}, {"http://127.0.0.1:0", {}},          {"http://127.0.0.1:65536", {}},
        {"http://127.0.0.1:80x", {}},      {"http://127.0.0.1.example:80", {}}, {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SimConfig::loopbackHttpPort(c.server), c.port) << c.server;

    std::string error;
    // A server off loopback fails the whole config, and the error names the key.
    EXPECT_FALSE(SimConfig::fromJson(
        parse(R"({"https_server": "http://10.1.2.3", "discovery_subnet": "127.0.0.0/28"})"), error));
    EXPECT_NE(error.find("https_server"), std::string::npos) << error;
    const auto split = SimConfig::fromJson(
        parse(R"({"log_server": "http://127.0.0.1:18090/", "discovery_subnet": "127.0.0.0/28"})"), error);
    ASSERT_TRUE(split) << error;
    EXPECT_EQ(split->logPort, 18090);

    const struct {
        std::string url;
        std::optional<int> port;
    } pushes[] = {
        {"ws://127.0.0.1:19000/wss", 19000}, {"ws://localhost:19001", 19001}, {"wss://127.0.0.1:19000/wss", {}},
        {"ws://10.0.0.1:19000/wss", {}},     {"http://127.0.0.1:19000", {}},
    };
    for (const auto& c : pushes) {
        Json::Value doc = parse(R"({"discovery_subnet": "127.0.0.0/28"})");
        doc["ws_url"] = c.url;
        const auto config = SimConfig::fromJson(doc, error);
        EXPECT_EQ(config ? std::optional<int>(config->wsPort) : std::nullopt, c.port) << c.url;
    }
}

TEST(SimConfig, PutsTheBoxInsideALoopbackSubnet)
{
    const struct {
        std::string cidr;
        std::optional<std::string> box;
    } cases[] = {
        {"127.0.0.16/28", "127.0.0.17"},
        {"127.0.0.20/28", "127.0.0.17"},
        {"127.0.0.5/32", "127.0.0.5"},
        {"127.0.0.4/31", "127.0.0.4"},
        {"127.0.0.0/8", "127.0.0.1"},
        {"auto", {}},
        {"10.0.0.0/24", {}},
        {"0.0.0.0/0", {}},
        {"127.0.0.0/7", {}},
        {"127.0.0.0/33", {}},
        {"127.0.0.0/", {}},
        {"127.0.0.16", {}},
        {"127.0.0.300/28", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SimConfig::boxAddressIn(c.cidr), c.box) << c.cidr;

    std::string error;
    EXPECT_FALSE(SimConfig::fromJson(parse("{}"), error));  // "auto" scans the real network
    EXPECT_NE(error.find("discovery_subnet"), std::string::npos) << error;
}

TEST(SimConfig, LoadReportsUnreadableAndBrokenFiles)
{
    TestHome home;
    std::string error;
    EXPECT_FALSE(SimConfig::load((home / "missing.json").string(), error));
    EXPECT_NE(error.find("missing.json"), std::string::npos);
    for (const std::string text : {std::string("{not json"), std::string("[1, 2]"), std::string(5000, '[')}) {
        TestHome::writeFile(home / "bad.json", text);
        // Cleared so each pass checks only its own message.
        error.clear();
        EXPECT_FALSE(SimConfig::load((home / "bad.json").string(), error)) << text.substr(0, 20);
        EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
    }
}

}  // namespace
