// A partner's signed quiet "/produce" request: Ghostscript turns the PDF into PCL XL, the job goes
// through the charge and send steps to a fake print box's printer, and the reply names the printer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>

#include "../vrkmonitor/jobs/BoxTestConfig.h"
#include "../vrkmonitor/jobs/JobTestSupport.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "httpapi.h"
#include "jobs/HttpServer.h"
#include "jobs/JobClear.h"
#include "jobs/JobRun.h"
#include "jobs/JobSend.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// The same key goes into the config as produce_sign_key and signs every request below, so the two
// must stay equal.
const char* const kProduceKey = "e2e-produce-key-0020";

// Builds the request body from nine fields in a fixed order, then signs it with md5HexOf of the
// values joined in that order together with the key. For a file /h/order.pdf the joined string is
// "P-100BOX1/h/order.pdf01A41-101".
Json::Value signedRequest(const std::string& file)
{
    Json::Value r;
    const char* keys[] = {"orderid", "device", "file", "color", "copies", "size", "range", "duplex", "quiet"};
    const char* values[] = {"P-100", "BOX1", nullptr, "0", "1", "A4", "1-1", "0", "1"};
    std::string joined;
    for (size_t i = 0; i < std::size(keys); ++i) {
        // A null value marks the file slot, which takes the path passed in.
        r[keys[i]] = values[i] ? values[i] : file;
        joined += r[keys[i]].asString();
    }
    r["sign"] = md5HexOf(joined, kProduceKey);
    return r;
}

TEST(ProduceEndToEnd, SignedQuietRequestIsPrintedThroughTheBox)
{
    TestHome home;
    BoxAndPrinter net;
    ASSERT_TRUE(net.ok());
    auto& box = net.box;
    auto& printer = net.printer;
    Json::Value cfg = net.config();
    cfg["produce_sign_key"] = kProduceKey;
    ASSERT_TRUE(loadBoxConfig(home, cfg));
    const std::string pdf = makeTextPdf(home.path(), "order", 1);
    ASSERT_FALSE(pdf.empty());

    // The quiet job's device comes from its code; the panel reports the device's address.
    ScriptedGateway gateway;
    ChargeWindows windows;
    windows.login = [] { return std::optional<UserInfo>(UserInfo{"token", "42", u"partner"}); };
    // No window is shown here: the callback checks that the device code came through and fills in
    // the printer address that the reply returns as printer_ip.
    windows.jobWindow = [](const UserInfo&, const PrintJobPtr& job) {
        ASSERT_EQ(job->oPrinterInfo.strCode, "BOX1");
        job->oPrinterInfo.strIP = "127.0.0.1";
        job->oPrinterInfo.strBrand = "RICOH";
        job->oPrinterInfo.strModel = "MP 2555";
        job->strPrinterIp = job->oPrinterInfo.strIP;
    };
    JobSend::Env env;
    // The send step's waits return at once, so any pause it takes costs no time.
    env.sleep = [](milliseconds) {};
    env.runMode = [] { return 2u; };
    FakeTime fast;
    JobClear clear(fast.clock());
    JobSend send(env);
    // The stages are chained run, then send, then clear, before any of them starts, and they are
    // started downstream first.
    JobRun run(gateway, windows);
    run.m_next = &send;
    send.m_next = &clear;
    ASSERT_TRUE(clear.start() && send.start() && run.start());

    HttpServerConfig serverConfig = HttpServer::configFromSettings();
    // Port 0 lets the system pick a free port, which server.port() then reports.
    serverConfig.port = 0;
    HttpServer server(&run, serverConfig);
    ASSERT_TRUE(server.listening());
    httplib::Client client("127.0.0.1", server.port());
    // The reply waits for the Ghostscript conversion and the send, so the timeout is long.
    client.set_read_timeout(120, 0);
    auto post = [&](const std::string& path, const Json::Value& body) {
        auto res = client.Post(path.c_str(), body.toStyledString(), "application/json");
        EXPECT_TRUE(res);
        Json::Value reply;
        // If the request fails, the lambda returns status 0 and a null reply.
        if (res) std::istringstream(res->body) >> reply;
        return std::make_pair(res ? res->status : 0, reply);
    };

    auto [status, reply] = post("/produce", signedRequest(pdf));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply["code"].asInt(), 0) << reply.toStyledString();
    EXPECT_EQ(reply["msg"].asString(), "success");
    EXPECT_EQ(reply["printer_ip"].asString(), "127.0.0.1");
    printer.waitClosed(1);
    bool gotJob = false;  // the stream Ghostscript wrote, as the printer received it
    // This text appears in the header of the PCL XL stream that Ghostscript writes.
    for (const auto& c : printer.connections()) gotJob |= c.find(") HP-PCL XL;") != std::string::npos;
    EXPECT_TRUE(gotJob);
    EXPECT_EQ(box.order().front(), "printerinfo");
    EXPECT_EQ(box.order().back(), "portControl close");

    // The same signed request again: the first answer, and the printer sees nothing more.
    const size_t connections = printer.connections().size();
    const size_t boxRequests = box.order().size();
    auto [againStatus, again] = post("/produce", signedRequest(pdf));
    EXPECT_EQ(againStatus, 200);
    // The repeated order gets the stored answer, with no new printer connection and no new box
    // request.
    EXPECT_EQ(again, reply);
    EXPECT_EQ(printer.connections().size(), connections);
    EXPECT_EQ(box.order().size(), boxRequests);

    Json::Value badSign = signedRequest(pdf);
    // A well-formed MD5 hex string that does not match the body.
    badSign["sign"] = std::string(32, 'f');
    EXPECT_EQ(post("/produce", badSign).second["msg"].asString(), "param error");
    // Correctly signed, but the file path does not exist.
    EXPECT_EQ(post("/produce", signedRequest((home / "gone.pdf").string())).second["msg"].asString(), "file lost");
    auto res = client.Get("/nothing");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);

    // The server stops first so that no new request arrives, then the stages stop in their chain
    // order.
    server.stopAndWait();
    run.stopAndWait();
    send.stopAndWait();
    clear.stopAndWait();
}

}  // namespace
