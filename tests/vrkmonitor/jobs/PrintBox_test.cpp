/*
 * Drives the print-box client calls (status check, printer info, port open and close) and the
 * device keep-alive against a local fake box, then checks what reached the box: the path, the
 * sorted parameter keys, the signature and how each reply is read. Each test gets a fresh home
 * whose config points the client at the fake box's port, so SetUp must finish before any call is
 * made. Bad, missing or unreachable replies turn into fixed texts or codes. The keep-alive runs in
 * virtual time, so its twenty-second interval passes in far less real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BoxTestConfig.h"
#include "FakePrintBox.h"
#include "TestHome.h"
#include "jobs/CDeviceKeepAlive.h"
#include "jobs/JobSend.h"
#include "jobs/PrintBoxApi.h"

namespace {

using namespace std::chrono;
using fakes::FakePrintBox;

// Each test starts with a fresh home and a fresh fake box, so recorded calls and set results never
// carry over between tests.
class PrintBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(box.ok());
        Json::Value cfg;
        // Only the port is configured; every call below passes the box address itself, and the
        // fake listens on 127.0.0.1.
        cfg["box_http_port"] = box.port();
        ASSERT_TRUE(loadBoxConfig(home, cfg));
    }
    TestHome home;
    FakePrintBox box{kTestBoxKey, "127.0.0.1"};
    const std::string token = "AbCdEfGh12345678";
};

// Keys are expected in sorted order, and each request is checked against a signature the fake
// recomputes with the shared test key.
TEST_F(PrintBoxTest, RequestsCarrySignedParametersInKeyOrder)
{
    int tid = 0;
    std::string addr;
    isCanPrint("127.0.0.1", "DEV42", token);
    getPrinterInfo("127.0.0.1", token, tid, addr);
    EXPECT_TRUE(JobSend::openPort("127.0.0.1", token, "ORD-1", 12, false));
    EXPECT_TRUE(JobSend::closePort("127.0.0.1", token, "", 7, true));

    const auto calls = box.calls();
    ASSERT_EQ(calls.size(), 4u);
    using Keys = std::vector<std::string>;
    EXPECT_EQ(calls[0].path, "isCanPrint");
    EXPECT_EQ(calls[0].keys, (Keys{"code", "sign", "token", "ts"}));
    EXPECT_EQ(calls[0].param("code"), "DEV42");
    EXPECT_EQ(calls[1].path, "printerinfo");
    EXPECT_EQ(calls[1].keys, (Keys{"sign", "token", "ts"}));
    EXPECT_EQ(calls[2].keys, (Keys{"cmd", "orderid", "pages", "port", "sign", "token", "ts", "vistor"}));
    // The first 38 characters stop at the first digit of the port, 9100, before the ts and sign
    // parts, which change every run.
    EXPECT_EQ(calls[2].rawQuery.substr(0, 38), "cmd=open&orderid=ORD-1&pages=12&port=9");
    EXPECT_EQ(calls[3].param("cmd"), "close");
    EXPECT_EQ(calls[3].param("vistor"), "1");
    EXPECT_EQ(calls[3].param("pages"), "7");
    for (const auto& c : calls) {
        EXPECT_TRUE(c.signOk) << c.path;
        EXPECT_EQ(c.param("token"), token);
        // Only portControl requests carry a port; for the other paths param returns an empty
        // string.
        EXPECT_EQ(c.param("port"), c.path == "portControl" ? "9100" : "");
        const long ts = std::stol(c.param("ts"));
        EXPECT_NEAR(ts, static_cast<long>(std::time(nullptr)), 5);
    }
    // pages is not signed: the signature stays the same whatever the pages.
    auto params = calls[2].params;
    params["pages"] = "999";
    // The sign is recomputed with pages set to 999 and must still equal the sent one, which shows
    // pages is left out of what is signed.
    EXPECT_EQ(FakePrintBox::expectedSign(params, "portControl", kTestBoxKey), calls[2].param("sign"));
}

TEST_F(PrintBoxTest, CheckPrinterStatusTexts)
{
    const std::vector<std::pair<int, std::u16string>> cases = {
        {0, u""},
        {2201, u"打印机纸盒中无纸，请您补充纸张后重试"},
        {2208, u"打印机卡纸，请您根据屏幕提示取出卡纸后重试"},
        {2211, u"设备暂停使用，请您联系Qivora客服报修。"},
        {2212, u"当前设备正在使用中，请您稍后重试"},
        {1234, u""},
        {-3, u"-3"},
    };
    // Code 0 and the unknown code 1234 both give an empty text, while -3 comes back as the text of
    // the number.
    for (const auto& [code, text] : cases) {
        box.setResult("isCanPrint", code);
        EXPECT_EQ(checkPrinterStatus("127.0.0.1", "D1", token), text) << code;
    }
}

// Each reply body that cannot be read as a result code must give "-2", never the empty text that
// code 0 gives.
TEST_F(PrintBoxTest, BadRepliesAreNeverReady)
{
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {"<html>busy</html>", u"-2"},
        {"{}", u"-2"},                      // JSON without a result code
        {R"({"result-code":"0"})", u"-2"},  // not an integer
        {"[0]", u"-2"},
    };
    for (const auto& [body, text] : cases) {
        box.setRawReply("isCanPrint", body);
        EXPECT_EQ(checkPrinterStatus("127.0.0.1", "D1", token), text) << body;
    }
    box.setRawReply("printerinfo", "{}");
    int tid = 5;
    std::string addr = "x";
    // On a malformed reply both output values are cleared, so no earlier tid or address survives
    // the call.
    EXPECT_EQ(getPrinterInfo("127.0.0.1", token, tid, addr), printbox::kMalformedReply);
    EXPECT_EQ(tid, 0);
    EXPECT_EQ(addr, "");
    box.setRawReply("portControl", R"({"result":0})");
    EXPECT_FALSE(JobSend::openPort("127.0.0.1", token, "", 1, false));
}

TEST_F(PrintBoxTest, MissingOrUnreachableBox)
{
    // An empty address or an empty token gives the same network text without any request being
    // sent.
    EXPECT_EQ(checkPrinterStatus("", "D1", token), u"打印机4G联网，请检查打印机有线网络是否连接正常。");
    EXPECT_EQ(checkPrinterStatus("127.0.0.1", "D1", ""), u"打印机4G联网，请检查打印机有线网络是否连接正常。");
    int tid = 7;
    std::string addr = "keep";
    // With no address, -1 is returned and tid and addr keep their old values, unlike the
    // unreachable case below, which clears them.
    EXPECT_EQ(getPrinterInfo("", token, tid, addr), -1);
    EXPECT_EQ(tid, 7);
    EXPECT_EQ(addr, "keep");
    EXPECT_FALSE(JobSend::openPort("127.0.0.1", "", "", 1, false));
    // A host name never becomes a request.
    EXPECT_EQ(checkPrinterStatus("box.example", "D1", token), u"-1");
    // Checks that every call so far, the host-name one included, sent nothing to the box.
    EXPECT_TRUE(box.calls().empty());

    // Nobody listens on the box's port at this address.
    EXPECT_EQ(checkPrinterStatus("127.0.0.3", "D1", token), u"-1");
    // An address that cannot be reached still gives -1, but here tid and addr are reset to 0 and
    // empty.
    EXPECT_EQ(getPrinterInfo("127.0.0.3", token, tid, addr), -1);
    EXPECT_EQ(tid, 0);
    EXPECT_EQ(addr, "");
    EXPECT_FALSE(JobSend::openPort("127.0.0.3", token, "", 1, false));
    EXPECT_FALSE(JobSend::closePort("127.0.0.3", token, "", 1, false));
}

TEST_F(PrintBoxTest, PrinterInfoAndPortResults)
{
    box.setPrinterInfo(902, "127.0.0.9");
    int tid = 0;
    std::string addr;
    EXPECT_EQ(getPrinterInfo("127.0.0.1", token, tid, addr), 0);
    EXPECT_EQ(tid, 902);
    EXPECT_EQ(addr, "127.0.0.9");

    // A nonzero result from portControl makes both open and close report failure.
    box.setResult("portControl", 1);
    EXPECT_FALSE(JobSend::openPort("127.0.0.1", token, "", 1, false));
    EXPECT_FALSE(JobSend::closePort("127.0.0.1", token, "", 1, false));
}

// A keep-alive whose clock runs in virtual time: every poll advances it by the poll step.
class VirtualKeepAlive : public CDeviceKeepAlive {
public:
    VirtualKeepAlive(const std::string& ip, const std::string& token, milliseconds realStep)
        : CDeviceKeepAlive(ip, token)
    {
        // The keep-alive reads time from m_now; each sleep waits realStep of real time, then moves
        // m_now by the milliseconds asked for.
        setTimeSource([this] { return m_now.load(); },
                      [this, realStep](int64_t ms) {
                          std::this_thread::sleep_for(realStep);
                          m_now += ms;
                      });
    }
    ~VirtualKeepAlive() override { Stop(); }
    std::vector<int64_t> times()
    {
        std::lock_guard lock(m_mutex);
        return m_times;
    }

protected:
    // The virtual time is recorded before the real request, so times() shows when each keep-alive
    // was sent.
    void Process(int& item) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_times.push_back(m_now.load());
        }
        CDeviceKeepAlive::Process(item);
    }

private:
    // Virtual time starts at 20000 ms, so the first request is expected at exactly 20000.
    std::atomic<int64_t> m_now{20000};
    std::mutex m_mutex;
    std::vector<int64_t> m_times;
};

TEST_F(PrintBoxTest, KeepAliveEveryTwentySecondsWithOneTokenAndFreshSignatures)
{
    // 200 polls per interval at 6 ms each: the two requests lie more than a second apart.
    VirtualKeepAlive keepAlive("127.0.0.1", token, milliseconds(6));
    ASSERT_TRUE(keepAlive.Start());
    ASSERT_TRUE(box.waitForCalls("keepalive", 2, seconds(60)));
    keepAlive.Stop();
    const auto times = keepAlive.times();
    ASSERT_GE(times.size(), 2u);
    // The first request goes out before any sleep, and the second exactly one 20000 ms interval
    // later in virtual time.
    EXPECT_EQ(times[0], 20000);  // at once
    EXPECT_EQ(times[1] - times[0], 20000);

    const auto calls = box.calls("keepalive");
    EXPECT_EQ(calls[0].keys, (std::vector<std::string>{"sign", "token", "ts"}));
    EXPECT_EQ(calls[0].param("token"), token);
    EXPECT_EQ(calls[1].param("token"), token);
    // Each request gets a new ts, so its signature changes too, while the token stays the same.
    EXPECT_NE(calls[0].param("ts"), calls[1].param("ts"));
    EXPECT_NE(calls[0].param("sign"), calls[1].param("sign"));
    EXPECT_TRUE(calls[0].signOk && calls[1].signOk);
}

TEST_F(PrintBoxTest, KeepAliveFailuresNeverStopIt)
{
    box.setResult("keepalive", 5);
    // A real step of 0 lets virtual time run as fast as the loop allows, so three failing polls
    // arrive quickly.
    VirtualKeepAlive keepAlive("127.0.0.1", token, milliseconds(0));
    ASSERT_TRUE(keepAlive.Start());
    EXPECT_TRUE(box.waitForCalls("keepalive", 3, seconds(60)));
    EXPECT_TRUE(keepAlive.IsRunning());
    keepAlive.Stop();
    EXPECT_FALSE(keepAlive.IsRunning());

    // Without a box address or token nothing is sent.
    box.clear();
    // This keep-alive has a token but no box address, and box.clear() beforehand lets the check
    // below see only its calls.
    VirtualKeepAlive none("", token, milliseconds(0));
    none.Start();
    std::this_thread::sleep_for(milliseconds(50));
    none.Stop();
    EXPECT_TRUE(box.calls().empty());
}

}  // namespace
