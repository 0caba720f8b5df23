/*
 * Checks LAN discovery of boxes. Ipv4Subnet parses addresses and CIDR settings, gives the first
 * and last address to probe, and picks the adapter whose subnet is scanned. BoxProber::parseReply
 * turns a reply into JSON with a result-code. The CScanDevice singleton probes every address of
 * the configured range, keeps the boxes whose replies fit this environment, and completes them
 * from the server's device list. The fixture runs fake responders on loopback addresses that share
 * one port, and writes a box configuration that points scans at them; since the scanner is one
 * shared instance, its results carry over between scans and tests.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "BoxTestConfig.h"
#include "FakeDiscoveryResponder.h"
#include "FakeHttpServer.h"
#include "TestHome.h"
#include "jobs/BoxProber.h"
#include "jobs/CScanDevice.h"
#include "jobs/Ipv4Subnet.h"

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using fakes::FakeDiscoveryResponder;
using Behaviour = FakeDiscoveryResponder::Behaviour;

// Every literal passed here is a valid dotted address.
uint32_t ip(const std::string& dotted)
{
    return *Ipv4Subnet::parseAddress(dotted);
}

TEST(Ipv4SubnetTest, RangeCoversHostsUpToTheBroadcastAddress)
{
    // A /24 built from a host address: the range leaves out the network address .0 and includes
    // the broadcast address .255.
    const Ipv4Subnet s{ip("192.168.1.20"), ip("255.255.255.0")};
    EXPECT_EQ(Ipv4Subnet::toDotted(s.first()), "192.168.1.1");
    EXPECT_EQ(Ipv4Subnet::toDotted(s.last()), "192.168.1.255");
    EXPECT_TRUE(s.contains("192.168.1.200"));
    EXPECT_FALSE(s.contains("192.168.2.1"));
    // Three parts are not an address, and neither is the empty string.
    EXPECT_FALSE(s.contains("192.168.1"));
    EXPECT_FALSE(s.contains(""));

    // A whole /8 is narrowed to the 4096 addresses around the local one.
    const Ipv4Subnet wide = Ipv4Subnet{ip("10.1.2.3"), 0xFF000000u}.bounded(4096);
    EXPECT_EQ(Ipv4Subnet::toDotted(wide.first()), "10.1.0.1");
    EXPECT_EQ(Ipv4Subnet::toDotted(wide.last()), "10.1.15.255");
}

TEST(Ipv4SubnetTest, CidrSettings)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.0/28", true}, {"127.1.2.0/24", true}, {"10.0.0.1/32", true},   {"0.0.0.0/0", true},
        {"auto", false},        {"127.0.0.0", false},   {"127.0.0.0/33", false}, {"127.0.0.0/2x", false},
        {"127.0.0/24", false},  {"host/24", false},     {"127.0.0.0/", false},   {"/24", false},
    };
    // A valid setting is a four-part dotted address, a slash, and a prefix of digits from 0 to 32;
    // a missing part on either side fails.
    for (const auto& [text, ok] : cases) EXPECT_EQ(Ipv4Subnet::parseCidr(text).has_value(), ok) << text;
    const auto s = Ipv4Subnet::parseCidr("127.0.0.0/28");
    EXPECT_EQ(Ipv4Subnet::toDotted(s->first()), "127.0.0.1");
    // A /28 holds 16 addresses: hosts .1 to .15, with the network address left out.
    EXPECT_EQ(Ipv4Subnet::toDotted(s->last()), "127.0.0.15");
    const auto one = Ipv4Subnet::parseCidr("127.0.0.9/32");
    // A /32 is a single address that is both first and last, not skipped as a network address.
    EXPECT_EQ(one->first(), one->last());
}

TEST(Ipv4SubnetTest, AdapterChoice)
{
    using A = Ipv4Subnet::Adapter;
    const uint32_t m24 = ip("255.255.255.0");
    // Adapter fields as these cases use them: name, address, mask, whether it is up, and whether
    // it is loopback.
    const A lo{"lo", ip("127.0.0.1"), ip("255.0.0.0"), true, true};
    const A docker{"docker0", ip("172.17.0.1"), ip("255.255.0.0"), true, false};
    const A ten{"eth0", ip("10.0.0.5"), m24, true, false};
    const A ten2{"eth2", ip("10.2.0.5"), m24, true, false};
    const A home{"wlan0", ip("192.168.0.9"), m24, true, false};
    const A down{"eth1", ip("192.168.5.5"), m24, false, false};
    const A noAddress{"eth3", 0, 0, true, false};

    auto pick = [](std::vector<A> list) {
        const auto s = Ipv4Subnet::pickAdapter(list);
        return s ? Ipv4Subnet::toDotted(s->address) : std::string("none");
    };
    // In these cases lo and docker0 are never picked, wlan0 wins over eth0, the first of two eth
    // adapters is taken, and down or address-0 adapters are skipped; with nothing left the result
    // is none.
    EXPECT_EQ(pick({lo, docker, ten, home}), "192.168.0.9");
    EXPECT_EQ(pick({lo, ten, ten2}), "10.0.0.5");
    EXPECT_EQ(pick({down, noAddress, ten2}), "10.2.0.5");
    EXPECT_EQ(pick({lo, docker, down, noAddress}), "none");
}

TEST(BoxProberTest, RepliesThatAreNotOneJsonObjectFail)
{
    // A kilobyte of "[" from any host of the subnet once ended the program.
    const std::vector<std::string> bad = {"", std::string("\0{}", 3), "not json", "[1]", "{\"a\":",
                                          std::string(1024, '['), std::string(BoxProber::kReplyBytes, '{')};
    for (const auto& b : bad) EXPECT_EQ(BoxProber::parseReply(b.data(), b.size(), "x")["result-code"], -1) << b;
    // A 19-byte object followed by a NUL and 7 bytes of garbage, 27 bytes in all, still parses.
    const std::string good = std::string("{\"device_code\":\"A\"}\0garbage", 27);
    const Json::Value v = BoxProber::parseReply(good.data(), good.size(), "127.0.0.2");
    EXPECT_EQ(v["result-code"], 0);
    // ip-remote comes from the third argument, the address that was probed.
    EXPECT_EQ(v["ip-remote"], "127.0.0.2");
    EXPECT_EQ(v["device_code"], "A");
}

class ScanDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first responder takes a free port; every other one binds that same port on its own
        // loopback address, so one discovery_port reaches them all.
        first = std::make_unique<FakeDiscoveryResponder>("127.0.0.2", 0);
        ASSERT_TRUE(first->ok());
        // The /28 makes scans probe loopback hosts .1 to .15.
        configure("http://127.0.0.1:1", "127.0.0.0/28");
    }

    void configure(const std::string& server, const std::string& subnet)
    {
        Json::Value cfg;
        cfg["https_server"] = server;
        cfg["discovery_port"] = first->port();
        cfg["discovery_subnet"] = subnet;
        ASSERT_TRUE(loadBoxConfig(home, cfg));
    }

    FakeDiscoveryResponder& at(const std::string& address)
    {
        // Responders live until the fixture ends, so they stay reachable through the whole test.
        others.push_back(std::make_unique<FakeDiscoveryResponder>(address, first->port()));
        EXPECT_TRUE(others.back()->ok()) << address;
        return *others.back();
    }

    TestHome home;
    std::unique_ptr<FakeDiscoveryResponder> first;
    std::vector<std::unique_ptr<FakeDiscoveryResponder>> others;
    // getInstance returns one shared scanner, so found devices can carry over between tests.
    CScanDevice* scanner = CScanDevice::getInstance();
};

TEST_F(ScanDeviceTest, KeepsTheBoxesOfThisEnvironmentFirstComeFirstKept)
{
    first->setReply(FakeDiscoveryResponder::boxReply("正式", "127.0.0.2", "A1"));
    // The claimed ip lies outside the range, yet the box is kept under the address it was reached
    // at.
    at("127.0.0.3").setReply(FakeDiscoveryResponder::boxReply("正式", "10.0.0.99", "B2"));       // ip outside
    at("127.0.0.4").setReply(FakeDiscoveryResponder::boxReply("正式", "127.0.0.4", "A1"), 100);  // duplicate
    at("127.0.0.5").setReply(FakeDiscoveryResponder::boxReply("开发", "127.0.0.5", "D4"));
    at("127.0.0.6").setReply("garbage");
    at("127.0.0.7").setReply("[\"正式\"]");
    at("127.0.0.8").setBehaviour(Behaviour::Silent);
    at("127.0.0.9").setBehaviour(Behaviour::CloseAtOnce);
    at("127.0.0.10").setReply(FakeDiscoveryResponder::boxReply("正式", "127.0.0.10", ""));
    at("127.0.0.11").setReply(R"({"ip":"127.0.0.11","device_code":"E5"})");
    at("127.0.0.12").setReply(R"({"run_mode":"正式","ip":"127.0.0.12","device_code":7})");
    at("127.0.0.13").setReply(FakeDiscoveryResponder::boxReply("正式", "127.0.0.13", "F6"), 600);  // too slow

    // Kept: A1 from the first responder, and B2. Dropped: the later A1 duplicate, the other run
    // mode, garbage, an array, silence, a closed connection, an empty or numeric device_code, a
    // missing run_mode, and the reply held past the wait.
    ASSERT_TRUE(scanner->scan(20));
    EXPECT_FALSE(scanner->isScanning());
    const auto found = scanner->foundDevices();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.at("A1").strIP, "127.0.0.2");
    EXPECT_EQ(found.at("B2").strIP, "127.0.0.3");  // the probed address, not the one it claimed
    for (const auto& [code, info] : found) {
        EXPECT_EQ(info.strCode, code);
        EXPECT_TRUE(info.isLan);
        EXPECT_EQ(info.nDeviceStatus, 0);
    }
    // Every address of the range was probed, the broadcast address included.
    EXPECT_EQ(first->connections(), 1);
    EXPECT_EQ(others.back()->connections(), 1);
    // .15 is the broadcast address of the /28, and a responder added there gets one probe in the
    // next scan.
    at("127.0.0.15");
    ASSERT_TRUE(scanner->scan(20));
    EXPECT_EQ(others.back()->connections(), 1);
}

TEST_F(ScanDeviceTest, DevelopmentClientKeepsDevelopmentBoxes)
{
    // With this server setting only the box with run mode 开发 is kept and the 正式 one is dropped,
    // the reverse of the test above.
    configure("http://api.dev.example:1", "127.0.0.0/28");
    first->setReply(FakeDiscoveryResponder::boxReply("正式", "127.0.0.2", "A1"));
    at("127.0.0.5").setReply(FakeDiscoveryResponder::boxReply("开发", "127.0.0.5", "D4"));
    ASSERT_TRUE(scanner->scan(20));
    const auto found = scanner->foundDevices();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->first, "D4");
}

TEST_F(ScanDeviceTest, ASecondScanWhileOneRunsReturnsAtOnce)
{
    first->setReply(FakeDiscoveryResponder::boxReply("正式", "127.0.0.2", "A1"));
    at("127.0.0.3").setBehaviour(Behaviour::Silent);  // holds the scan for the reply wait
    // The first scan lasts only the reply wait, which a loaded machine may spend before the
    // second call returns: such a round tells nothing, and another is tried. A second call that
    // waited for the first never returns while the first still runs.
    bool returnedDuringTheFirst = false;
    for (int round = 0; round < 20 && !returnedDuringTheFirst; ++round) {
        const int probes = first->connections();
        auto running = std::async(std::launch::async, [&] { return scanner->scan(20); });
        // Waits until the first scan has begun or already ended, so the second call cannot start
        // before it.
        while (!scanner->isScanning() && running.wait_for(0s) != std::future_status::ready)
            std::this_thread::sleep_for(milliseconds(1));
        // The second call reports true without scanning.
        EXPECT_TRUE(scanner->scan(20));
        returnedDuringTheFirst = scanner->isScanning();
        EXPECT_TRUE(running.get());
        // One new probe of the first responder per round shows that only one of the two calls
        // scanned.
        EXPECT_EQ(first->connections(), probes + 1) << "the second call scanned too";
        EXPECT_EQ(scanner->foundDevices().size(), 1u);
    }
    EXPECT_TRUE(returnedDuringTheFirst);
}

TEST_F(ScanDeviceTest, NoSubnetKeepsTheLastResults)
{
    first->setReply(FakeDiscoveryResponder::boxReply("正式", "127.0.0.2", "A1"));
    ASSERT_TRUE(scanner->scan(20));
    configure("http://127.0.0.1:1", "not a range");
    // An unparsable range makes scan report false and start nothing; the device found earlier is
    // still listed.
    EXPECT_FALSE(scanner->scan(20));
    EXPECT_FALSE(scanner->isScanning());
    EXPECT_EQ(scanner->foundDevices().size(), 1u);
}

TEST_F(ScanDeviceTest, AutoScanRunsAtOnceAndStopsPromptly)
{
    first->setReply(FakeDiscoveryResponder::boxReply("正式", "127.0.0.2", "Z9"));
    scanner->startAutoScan();
    // Polls up to 6000 times every 10 ms, 60 s in all, for the first automatic scan to find Z9.
    for (int i = 0; i < 6000 && !scanner->foundDevices().count("Z9"); ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(scanner->foundDevices().count("Z9"), 1u);
    // It now sleeps for half an hour; stopping must not wait for that (the bound is wide, far
    // below the half hour).
    while (scanner->isScanning()) std::this_thread::sleep_for(milliseconds(5));
    const auto start = steady_clock::now();
    // The scan has ended by now, so the stop finds the loop waiting before its next round.
    scanner->stopAutoScan();
    EXPECT_LT(steady_clock::now() - start, seconds(60));
}

TEST_F(ScanDeviceTest, DeviceListCompletesOnlyTheFoundCodes)
{
    // A fake server answers the device list request, and configure points the scanner at it.
    fakes::FakeHttpServer server;
    configure(server.baseUrl(), "127.0.0.0/28");
    Json::Value data;
    Json::Value a1;
    a1["device_id"] = 11;
    a1["device_code"] = "A1";
    a1["device_nickname"] = "前台";
    a1["brand"] = "Ricoh";
    a1["model"] = "MP 2555";
    a1["size"] = "A3";
    a1["color"] = "color";
    a1["device_status"] = 12;
    Json::Value c3 = a1;
    c3["device_code"] = "C3";
    data["device_list"].append(a1);
    data["device_list"].append(c3);
    // The reply lists A1 and C3, but C3 was never found locally.
    server.reply("/w1/Device/deviceList", fakes::Reply::ok(data));

    std::map<std::string, PrinterInfo> devices;
    devices["A1"].strIP = "127.0.0.2";
    devices["A1"].isLan = true;
    devices["B2"].strIP = "127.0.0.3";
    // Only codes already in the map are sent and completed: C3 is not added, and B2, missing from
    // the reply, keeps nID 0.
    ASSERT_TRUE(scanner->getDeviceList("tok", devices));
    const auto req = server.requests("/w1/Device/deviceList").at(0);
    // local_device joins the map's keys with commas, in key order.
    EXPECT_EQ(req.param("local_device"), "A1,B2");
    EXPECT_EQ(req.param("run_mode"), "0");
    EXPECT_EQ(req.param("token"), "tok");
    ASSERT_EQ(devices.size(), 2u);
    const PrinterInfo& d = devices.at("A1");
    EXPECT_EQ(d.nID, 11);
    // The nickname comes back as a UTF-16 string.
    EXPECT_EQ(d.strNickname, u"前台");
    EXPECT_EQ(d.strModel, "MP 2555");
    EXPECT_EQ(d.nDisplayState, 3);
    // ip and isLan, which came from the scan, survive the completion.
    EXPECT_EQ(d.strIP, "127.0.0.2");
    EXPECT_TRUE(d.isLan);
    EXPECT_EQ(devices.at("B2").nID, 0);

    // A refused reply, a body that is not JSON, and a null data each make the call report false.
    for (auto reply : {fakes::Reply::refused(5, "no"), fakes::Reply::notJson(), fakes::Reply::nullData()}) {
        server.reply("/w1/Device/deviceList", reply);
        EXPECT_FALSE(scanner->getDeviceList("tok", devices));
    }
    // A "data" of another shape holds no list: nothing is completed, nothing breaks.
    Json::Value array(Json::arrayValue);
    array.append(a1);
    for (const Json::Value& odd : {Json::Value("x"), array, Json::Value(3)}) {
        server.reply("/w1/Device/deviceList", fakes::Reply::ok(odd));
        // nID is reset each round, so any completion would show.
        devices.at("A1").nID = 0;
        EXPECT_TRUE(scanner->getDeviceList("tok", devices));
        EXPECT_EQ(devices.at("A1").nID, 0);
    }
}

}  // namespace
