/*
 * Drives HttpServer end to end over loopback. A fixture starts a ScriptedCharge queue in place of
 * the charge step, builds a five-page PDF, and starts a server on a free port. Requests to
 * /produce, /brevantoa and /brevantoa_ip are then sent with an HTTP client or as raw bytes. A
 * /produce request is signed by joining nine fields in a fixed order and hashing them with the
 * shared key, which lets the server check the signature and recognise repeats. Tests restart the
 * server through startServer to swap in fake converter and page-counter scripts, a steady clock
 * the test controls for waits and log throttling, or a wall clock and file for remembered
 * requests.
 */
#include "jobs/HttpServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <future>
#include <thread>

#include "RawConnection.h"
#include "RawExchange.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "httpapi.h"
#include "log.h"

namespace fs = std::filesystem;

namespace {

// The same key is given to the server's signKey and to sign(), so requests signed here verify on
// the server.
const char* const kKey = "test-produce-key-20c";

// Stands in for the charge step: every job it takes ends with the scripted status.
class ScriptedCharge : public MThreadQueue<PrintJobPtr> {
public:
    // The status every taken job ends with; kJobNew leaves the job's status untouched, so the
    // server's wait never sees it end.
    std::atomic<int> finalStatus{kJobPrinted};
    std::atomic<bool> held{false};  // while set, a taken job waits before it ends
    // Appended on the queue's processing thread; the atomic taken lets tests poll for a new job
    // without reading the vector.
    std::vector<PrintJobPtr> seen;
    std::atomic<size_t> taken{0};
    // Stops the worker in the body, before the members that process() uses are destroyed.
    ~ScriptedCharge() override { stopAndWait(); }

protected:
    int process(PrintJobPtr& job) override
    {
        seen.push_back(job);
        ++taken;
        while (held && state() == kRunning) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Only a printed job gets a printer address, and the server returns that address as
        // printer_ip.
        if (finalStatus == kJobPrinted) job->strPrinterIp = "127.0.0.9";
        if (finalStatus != kJobNew) job->nStatus = finalStatus.load();
        return 0;
    }
};

// A valid print request carrying every signed field as a string; the range 1-3 fits inside the
// five-page test PDF.
Json::Value request(const std::string& file)
{
    Json::Value r;
    r["orderid"] = "o-1";
    r["device"] = "DEV1";
    r["file"] = file;
    r["color"] = "0";
    r["copies"] = "2";
    r["size"] = "A4";
    r["range"] = "1-3";
    r["duplex"] = "0";
    r["quiet"] = "1";
    return r;
}

void sign(Json::Value& r)
{
    std::string joined;
    // Values are joined with no separator, so moving characters from the end of one field to the
    // start of the next signs the same text, which a later test relies on.
    for (const char* k : {"orderid", "device", "file", "color", "copies", "size", "range", "duplex", "quiet"})
        joined += r[k].asString();
    r["sign"] = md5HexOf(joined, kKey);
}

// Fixture shared by the tests below; a test can change replaysFile, wallClock or
// pageCountTimeoutMs and call startServer again to apply them.
struct ProduceServerTest : ::testing::Test {
    TestHome home;
    ScriptedCharge charge;
    // Partner orders are checked with the same key as print requests.
    ProduceData orders{[] { return std::string(kKey); }};
    std::unique_ptr<HttpServer> server;
    std::string pdf;
    std::string replaysFile;  // "": signed requests are remembered in memory only
    ProduceReplays::WallClock wallClock = [] { return std::chrono::system_clock::now(); };
    int pageCountTimeoutMs = 60 * 1000;  // wide: a loaded machine may start qpdf slowly

    // The charge queue must be running before the server starts handing jobs to it from request
    // threads.
    void SetUp() override
    {
        ASSERT_TRUE(charge.start());
        pdf = makeTextPdf(home.path(), "report", 5);
        startServer("gs");
    }
    void startServer(const std::string& gs, WaitClock clock = WaitClock::system(),
                     const std::string& qpdf = "qpdf")
    {
        // The previous server is destroyed before its replacement is built, so only one server
        // feeds the charge queue and the replay file at a time.
        server.reset();
        HttpServerConfig c;
        // Port 0 lets the system choose a free port, and tests read the real one through port().
        c.port = 0;
        c.tempDir = (home / "temp").string();
        c.gsProgram = gs;
        c.qpdfProgram = qpdf;
        c.pageCountTimeoutMs = pageCountTimeoutMs;
        c.signKey = [] { return std::string(kKey); };
        c.clock = std::move(clock);
        c.replaysFile = replaysFile;
        c.wallClock = wallClock;
        server = std::make_unique<HttpServer>(&charge, c, orders);
        ASSERT_TRUE(server->listening());
    }
    // status is filled only when a response arrived; a failed connection records a test failure
    // and returns a null value.
    Json::Value post(const std::string& path, const std::string& body, int* status = nullptr)
    {
        httplib::Client client("127.0.0.1", server->port());
        // A long read timeout, because /produce answers only once the job ends or its wait runs
        // out.
        client.set_read_timeout(60, 0);
        auto res = client.Post(path.c_str(), body, "application/json");
        EXPECT_TRUE(res);
        if (!res) return {};
        if (status) *status = res->status;
        Json::Value v;
        std::istringstream(res->body) >> v;
        return v;
    }
    // withSign false lets a test send a signature it has already set or tampered with.
    Json::Value produce(Json::Value r, int* status = nullptr, bool withSign = true)
    {
        if (withSign) sign(r);
        return post("/produce", r.toStyledString(), status);
    }
};

TEST_F(ProduceServerTest, RefusedRequestsAnswerAtOnce)
{
    // The client's errors, each a 4xx with the reply's own words.
    struct Case {
        const char* what;
        // Each edit breaks one field of an otherwise valid request.
        std::function<void(Json::Value&)> edit;
        const char* msg;
    };
    const Case cases[] = {
        {"quiet missing", [](Json::Value& r) { r.removeMember("quiet"); }, "param error"},
        {"copies not a string", [](Json::Value& r) { r["copies"] = 2; }, "param error"},
        {"copies zero", [](Json::Value& r) { r["copies"] = "0"; }, "param error"},
        {"relative path", [](Json::Value& r) { r["file"] = "report.pdf"; }, "file lost"},
        {"missing file", [&](Json::Value& r) { r["file"] = (home / "none.pdf").string(); }, "file lost"},
        {"capital extension", [&](Json::Value& r) {
             // The copy is made inside the edit because the name must exist on disk; only the
             // upper-case extension sets it apart from a valid file.
             fs::copy_file(pdf, home / "upper.PDF");
             r["file"] = (home / "upper.PDF").string();
         }, "file lost"},
        {"8K paper", [](Json::Value& r) { r["size"] = "8K"; }, "convert failed"},
        {"range without hyphen", [](Json::Value& r) { r["range"] = "3"; }, "convert failed"},
        {"range backwards", [](Json::Value& r) { r["range"] = "4-2"; }, "convert failed"},
        {"range past the last page", [](Json::Value& r) { r["range"] = "7-9"; }, "convert failed"},
    };
    // Each case starts from a fresh valid request, so the single edit is the only cause of the
    // refusal.
    for (const auto& c : cases) {
        Json::Value r = request(pdf);
        c.edit(r);
        int status = 0;
        Json::Value reply = produce(r, &status);
        EXPECT_EQ(status, 400) << c.what;
        EXPECT_EQ(reply["code"].asInt(), 1) << c.what;
        EXPECT_EQ(reply["msg"].asString(), c.msg) << c.what;
    }
    // A correct signature overwritten with 32 zeros tests the signature check on its own; produce
    // is told not to sign again.
    Json::Value badSign = request(pdf);
    sign(badSign);
    badSign["sign"] = std::string(32, '0');
    int status = 0;
    EXPECT_EQ(produce(badSign, &status, false)["msg"].asString(), "param error");
    // A bad signature gets 403, unlike the 400 of a malformed field, though with the same "param
    // error" message.
    EXPECT_EQ(status, 403);
    // None of the refused requests reaches the charge step.
    EXPECT_TRUE(charge.seen.empty());
}

TEST_F(ProduceServerTest, PrintsThroughTheChargeStepAndReportsThePrinter)
{
    Json::Value r = request(pdf);
    // The range 3-99 on a five-page PDF is clamped to pages 3 to 5: 3 pages, and with 2 copies, 6
    // billed pages.
    r["range"] = "3-99";
    r["duplex"] = "2";
    int status = 0;
    Json::Value reply = produce(r, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply["code"].asInt(), 0);
    EXPECT_EQ(reply["msg"].asString(), "success");
    EXPECT_EQ(reply["printer_ip"].asString(), "127.0.0.9");
    ASSERT_EQ(charge.seen.size(), 1u);
    const auto& job = *charge.seen[0];
    // Job ids start at kFirstJobId and rise by one for each accepted print.
    EXPECT_EQ(job.nJobId, HttpServer::kFirstJobId);
    EXPECT_EQ(job.nPageNums, 3);
    EXPECT_EQ(job.nCopies, 2);
    EXPECT_EQ(job.nBillingPages, 6);
    EXPECT_EQ(job.nDuplexType, 1);
    EXPECT_TRUE(job.isDuplex && job.isProduce && job.isQuiet && job.isQuietSend && job.isConverted);
    EXPECT_EQ(job.oPrinterInfo.strCode, "DEV1");
    EXPECT_GT(fs::file_size(job.strPclPath), 0u);

    produce(request(pdf));
    ASSERT_EQ(charge.seen.size(), 2u);
    EXPECT_EQ(charge.seen[1]->nJobId, HttpServer::kFirstJobId + 1);
    EXPECT_NE(charge.seen[1]->strPclPath, job.strPclPath);  // same name, own file
}

TEST_F(ProduceServerTest, APercentInTheFileNameIsNoOutputPattern)
{
    // A percent sign in the input name must not turn into a page-numbering pattern for the
    // converter's output; both names must give one non-empty output file.
    for (const char* name : {"50%.pdf", "page%d.pdf"}) {
        fs::copy_file(pdf, home / name);
        Json::Value reply = produce(request((home / name).string()));
        EXPECT_EQ(reply["msg"].asString(), "success") << name;
        ASSERT_FALSE(charge.seen.empty());
        EXPECT_GT(fs::file_size(charge.seen.back()->strPclPath), 0u) << name;
    }
    EXPECT_EQ(charge.seen.size(), 2u);
}

std::string repeatedText(const std::string& text, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// A program that stands in for another and writes its output whatever it is given.
std::string fakeProgram(TestHome& home, const std::string& name, const std::string& script)
{
    // Writes a shell script and makes it executable, then returns its path to be used as the
    // converter or counter program.
    std::string path = (home / name).string();
    TestHome::writeFile(path, "#!/bin/sh\n" + script);
    // owner_all replaces every permission bit with read, write and execute for the owner only.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST_F(ProduceServerTest, PagesThatCannotBeCountedAreNeverBilledAsSent)
{
    // The fake converter finds the -sOutputFile= argument and writes one byte there, so conversion
    // always succeeds and only page counting is under test.
    std::string gs = fakeProgram(home, "fake-gs",
                                 "for a; do case \"$a\" in -sOutputFile=*) printf x > \"${a#-sOutputFile=}\";; esac; done\n");
    std::string broken = (home / "broken.pdf").string();
    // A PDF header followed by nothing usable, so the counter refuses the file itself.
    TestHome::writeFile(broken, "%PDF-1.4 cut short");
    // The counter that hangs would outlast the client's wait for the answer many times over:
    // an answer at all shows that the limit ended it.
    // The client's PDF refused is the client's error; a counter that failed is this side's.
    struct Case {
        const char* what;
        std::string file, qpdf;
        int limitMs;
        int status;
    } cases[] = {
        {"unreadable PDF", broken, "qpdf", 60 * 1000, 400},
        {"counter that hangs", pdf, fakeProgram(home, "slow-qpdf", "exec sleep 3600\n"), 1000, 500},
        {"counter that says nothing useful", pdf, fakeProgram(home, "odd-qpdf", "echo many\n"), 60 * 1000, 500},
        {"no counter", pdf, (home / "no-such-qpdf").string(), 60 * 1000, 500},
    };
    for (const Case& c : cases) {
        // Each case restarts the server, because the timeout and the counter program are fixed
        // when the server is built.
        pageCountTimeoutMs = c.limitMs;
        startServer(gs, WaitClock::system(), c.qpdf);
        Json::Value r = request(c.file);
        // A range reaching far past any real page count makes the server count pages, and that
        // count fails in every case.
        r["range"] = "1-999999999";
        int status = 0;
        EXPECT_EQ(produce(r, &status)["msg"].asString(), "convert failed") << c.what;
        // An unreadable client file is a 400; a counter that hangs, prints a non-number or does
        // not exist is a 500.
        EXPECT_EQ(status, c.status) << c.what;
    }
    EXPECT_TRUE(charge.seen.empty());
    pageCountTimeoutMs = 60 * 1000;

    // Counted: the range is clamped, and the billing of the largest job never overflows.
    startServer(gs, WaitClock::system(), fakeProgram(home, "big-qpdf", "echo 999999999\n"));
    // The fake counter reports 999999999 pages, so the range is clamped to exactly that count.
    Json::Value r = request(pdf);
    r["range"] = "1-999999999";
    r["copies"] = "9999";
    r["size"] = "A3";
    EXPECT_EQ(produce(r)["msg"].asString(), "success");
    ASSERT_EQ(charge.seen.size(), 1u);
    EXPECT_EQ(charge.seen[0]->nPageNums, 999999999);
    // 999999999 pages times 9999 copies is far above INT32_MAX, so billing must stop at that value
    // rather than wrap around.
    EXPECT_EQ(charge.seen[0]->nBillingPages, INT32_MAX);
}

TEST_F(ProduceServerTest, DeeplyNestedOrBrokenBodiesAreAnsweredAndTheServerStaysUp)
{
    const struct {
        const char* path;
        const char* msg;
    } paths[] = {{"/produce", "param error"}, {"/brevantoa", "param error"}, {"/brevantoa_ip", "error data"}};
    // A flat array of empty arrays that grows to just under kMaxBodyBytes, small enough to pass
    // the size check but with a very large number of elements.
    std::string wide = R"({"orderid":"x","a":[)";
    while (wide.size() < HttpServer::kMaxBodyBytes - 8) wide += "[],";
    wide += "[]]}";
    // Deeply nested brackets, deeply nested braces, a non-JSON byte sequence and the wide array;
    // each path must answer each of them with its own 400 reply.
    const std::string bodies[] = {std::string(1024, '['), R"({"a":)" + std::string(60000, '{'),
                                  std::string("\xff\x00{"), wide};
    for (const std::string& body : bodies)
        for (const auto& p : paths) {
            int status = 0;
            EXPECT_EQ(post(p.path, body, &status)["msg"].asString(), p.msg) << p.path;
            EXPECT_EQ(status, 400) << p.path;
        }
    // A normal print still succeeds afterwards, so none of these bodies took the server down.
    EXPECT_EQ(produce(request(pdf))["msg"].asString(), "success");
}

TEST_F(ProduceServerTest, ABodyOverTheLimitIsRefusedBeforeItIsSent)
{
    ASSERT_TRUE(initLog((home / "log").string()));
    std::string wide = R"({"orderid":"x","a":[)";
    while (wide.size() < 2000000) wide += "[],";
    wide += "[]]}";
    for (const char* path : {"/produce", "/brevantoa", "/brevantoa_ip"}) {
        auto head = [&](size_t length) {
            return std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
        };
        // Only the head goes out: the answer comes without the body.
        EXPECT_EQ(fakes::exchangeRaw(server->port(), head(HttpServer::kMaxBodyBytes + 1)).rfind("HTTP/1.1 413", 0), 0u)
            << path;
        // This time the whole oversized body is sent as well, and the answer must still be 413.
        EXPECT_EQ(fakes::exchangeRaw(server->port(), head(wide.size()) + wide).rfind("HTTP/1.1 413", 0), 0u) << path;
    }
    // Searching the log for HttpServer:: shows that no handler logged anything for the refused
    // bodies.
    EXPECT_EQ(TestHome::readFile(home / "log/log.txt").find("HttpServer::"), std::string::npos) << "nothing parsed";
    EXPECT_EQ(produce(request(pdf))["msg"].asString(), "success");
}

TEST_F(ProduceServerTest, ASignedRequestWithAChunkedBodyIsAskedForItsLength)
{
    Json::Value r = request(pdf);
    sign(r);
    const std::string body = r.toStyledString();
    char size[16];
    // The chunk-size line is the body length in hex, as chunked encoding requires.
    std::snprintf(size, sizeof size, "%zx", body.size());
    const std::string answer = fakes::exchangeRaw(
        server->port(), "POST /produce HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" +
                            body + "\r\n0\r\n\r\n");
    // A chunked body gets 411 Length Required even when it is correctly signed, and nothing is
    // printed.
    EXPECT_EQ(answer.rfind("HTTP/1.1 411", 0), 0u) << answer;
    EXPECT_TRUE(charge.seen.empty());
}

TEST_F(ProduceServerTest, ASignedRequestWhoseBodyComesLateOutlastsChurnedIdleConnections)
{
    // Nothing here runs out of time: the deadline only bounds a wait on a busy machine.
    server->setRequestDeadline(120 * 1000);
    Json::Value r = request(pdf);
    sign(r);
    const std::string body = r.toStyledString();
    // Only the head is sent now; the body follows after the idle connections have been churned.
    fakes::RawConnection split(server->port());
    ASSERT_TRUE(split.send("POST /produce HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));

    // Idle connections, twice as many as are read at once: the first half is pushed out.
    std::vector<std::unique_ptr<fakes::RawConnection>> idle;
    // Twice kMaxConnections idle sockets are opened while the split request is still waiting for
    // its body.
    for (size_t i = 0; i < 2 * MHttpServer::kMaxConnections; ++i)
        idle.push_back(std::make_unique<fakes::RawConnection>(server->port()));
    // Each pushed-out connection must get a 503 before it is closed; the connection that already
    // sent a head is not among them.
    for (size_t i = 0; i < MHttpServer::kMaxConnections; ++i)
        EXPECT_EQ(idle[i]->readAll(60 * 1000).rfind("HTTP/1.1 503", 0), 0u) << i;

    ASSERT_TRUE(split.send(body));
    // The late body still gets a 200 and exactly one print, so a request in progress is kept while
    // idle connections are dropped.
    const std::string answer = split.readAll(120 * 1000);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"("msg" : "success")"), std::string::npos) << answer;
    EXPECT_EQ(charge.seen.size(), 1u);
}

TEST_F(ProduceServerTest, TheLogGetsABoundedEscapedLineWithoutSecrets)
{
    ASSERT_TRUE(initLog((home / "log").string()));
    // A signature under an escaped name, a forged log line, and a large body.
    std::string body = R"({"\u0073ign":"SIGNATURE-1","pass\u0077ord":"PASSWORD-2","orderid":"o\n2026-01-01 00:00:00  )"
                       R"([ERROR] forged","file":"/x?token=TOKEN-3","pad":")" +
                       std::string(60000, 'p') + R"("})";
    // The body has no valid print fields, so both paths refuse it, and each refusal is logged.
    EXPECT_EQ(post("/produce", body)["msg"].asString(), "param error");
    EXPECT_EQ(post("/brevantoa", body)["msg"].asString(), "param error");
    std::string log = TestHome::readFile(home / "log/log.txt");
    // The signature, password and token values must not appear in the log, nor the raw newline
    // that would start a forged log line.
    for (const char* secret : {"SIGNATURE-1", "PASSWORD-2", "TOKEN-3", "\n2026-01-01 00:00:00  [ERROR] forged"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // The newline inside orderid appears as an escape with a doubled backslash, showing the value
    // was escaped before it was written.
    EXPECT_NE(log.find(R"(o\\n2026-01-01)"), std::string::npos);
    // The 60000-byte pad is cut short, so the whole log stays under 8000 bytes.
    EXPECT_LT(log.size(), 8000u);
}

TEST_F(ProduceServerTest, AFloodOfRefusedRequestsLogsAFewAMinuteAndThenACount)
{
    ASSERT_TRUE(initLog((home / "log").string()));
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    // now() returns the shared time point and each sleep advances it, so only the test moves time
    // for the throttle.
    startServer("gs", WaitClock{[now] { return *now; }, [now](std::chrono::milliseconds d) { *now += d; }});
    Json::Value unsigned_ = request(pdf);
    unsigned_["sign"] = std::string(32, '0');
    unsigned_["pad"] = std::string(4000, 'p');
    const std::string body = unsigned_.toStyledString();
    auto raw = [&](const char* path) {
        return std::string("POST ") + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    const int kEach = 200;
    // 200 rounds over three paths send 600 refused requests as raw bytes.
    for (int i = 0; i < kEach; ++i)
        for (const char* path : {"/produce", "/brevantoa", "/brevantoa_ip"})
            ASSERT_EQ(fakes::exchangeRaw(server->port(), raw(path)).rfind("HTTP/1.1 ", 0), 0u) << path << i;
    const auto flooded = fs::file_size(home / "log/log.txt");
    // Under 16 KiB for 600 refusals means most of them were not logged.
    EXPECT_LT(flooded, 16u * 1024) << "a line or more per refused request";

    // The next refusal after the minute brings the count of those held back.
    *now += std::chrono::seconds(61);
    // Once 61 s have passed on the fake clock, the next refusal writes the number held back.
    EXPECT_EQ(post("/produce", body)["msg"].asString(), "param error");
    const std::string log = TestHome::readFile(home / "log/log.txt");
    // 3 × 200 = 600 refusals, minus the ones the throttle let through in that minute.
    const int held = 3 * kEach - HttpServer::kLoggedRefusalsPerMinute;
    const std::string count = " more refused requests to the production server not logged in the last 61 s";
    EXPECT_NE(log.find(std::to_string(held) + count), std::string::npos) << log;
    EXPECT_EQ(charge.seen.size(), 0u);
}

TEST_F(ProduceServerTest, AHeadAnotherReaderCouldSplitDifferentlyIsRefusedAndLoggedWithinTheThrottle)
{
    ASSERT_TRUE(initLog((home / "log").string()));
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    startServer("gs", WaitClock{[now] { return *now; }, [now](std::chrono::milliseconds d) { *now += d; }});
    // Sent over raw sockets: no client library writes these heads. The body is 12 bytes.
    const std::string line = "POST /brevantoa_ip HTTP/1.1\r\n";
    const std::string body = R"({"sign":"s"})";
    // Content-Length 12 matches the 12-byte body exactly.
    const std::string whole = line + "Content-Length: 12\r\n\r\n" + body;
    using namespace std::string_literals;
    const struct {
        const char* what;
        std::string raw;
        const char* answer;  // how the status line begins
    } cases[] = {
        {"plain", whole, "HTTP/1.1 200"},
        {"an empty line before it", "\r\n" + whole, "HTTP/1.1 200"},
        {"a control character in a value", line + "X-A: a\x01\r\nContent-Length: 12\r\n\r\n" + body, "HTTP/1.1 400"},
        {"DEL in a value", line + "X-A: a\x7f\r\nContent-Length: 12\r\n\r\n" + body, "HTTP/1.1 400"},
        {"bare CR in a value", line + "X-A: a\rContent-Length: 99\r\nContent-Length: 12\r\n\r\n" + body, "HTTP/1.1 400"},
        {"lone LF ending a line", line + "X-A: a\nContent-Length: 12\r\n\r\n" + body, "HTTP/1.1 400"},
        {"lone LF everywhere", "POST /brevantoa_ip HTTP/1.1\nContent-Length: 12\n\n" + body, "HTTP/1.1 400"},
        {"NUL in a name", line + "X-\0A: a\r\nContent-Length: 12\r\n\r\n"s + body, "HTTP/1.1 400"},
        {"NUL in a value", line + "X-A: a\0b\r\nContent-Length: 12\r\n\r\n"s + body, "HTTP/1.1 400"},
        {"fold without a colon", line + "Content-Length: 12\r\n 0\r\n\r\n" + body, "HTTP/1.1 400"},
        {"fold with a colon", line + "X: 1\r\n Transfer-Encoding: chunked\r\nContent-Length: 12\r\n\r\n" + body,
         "HTTP/1.1 400"},
        {"a line without a colon", line + "Content-Length: 12\r\nX-A\r\n\r\n" + body, "HTTP/1.1 400"},
        {"CL.TE", line + "Content-Length: 12\r\nTransfer-Encoding: chunked\r\n\r\n" + body, "HTTP/1.1 400"},
        {"TE.CL", line + "Transfer-Encoding: chunked\r\nContent-Length: 12\r\n\r\n" + body, "HTTP/1.1 400"},
        {"chunked, identity", line + "Transfer-Encoding: chunked, identity\r\nContent-Length: 12\r\n\r\n" + body,
         "HTTP/1.1 400"},
        {"blank before a colon", line + "Transfer-Encoding : chunked\r\nContent-Length: 12\r\n\r\n" + body,
         "HTTP/1.1 400"},
        {"coding without a length", line + "Transfer-Encoding: chunked\r\n\r\nc\r\n" + body + "\r\n0\r\n\r\n",
         "HTTP/1.1 411"},
        {"two blanks in the request line", "POST  /brevantoa_ip HTTP/1.1\r\nContent-Length: 12\r\n\r\n" + body,
         "HTTP/1.1 400"},
        {"no version", "POST /brevantoa_ip\r\nContent-Length: 12\r\n\r\n" + body, "HTTP/1.1 400"},
        {"1 MB request line", "POST /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431"},
        {"unknown method", "FOO /brevantoa_ip HTTP/1.1\r\nContent-Length: 12\r\n\r\n" + body, "HTTP/1.1 501"},
    };
    // Every answer, accepted or refused, carries Connection: close, so no connection ever carries
    // a second request.
    for (const auto& c : cases) {
        const std::string answer = fakes::exchangeRaw(server->port(), c.raw);
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.what << ": " << answer;
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.what << ": " << answer;
    }
    // Two requests in one write get one answer: the second is never read as a request.
    const std::string pipelined = fakes::exchangeRaw(server->port(), whole + "GET /other HTTP/1.1\r\n\r\n");
    EXPECT_EQ(pipelined.rfind("HTTP/1.1 200", 0), 0u) << pipelined;
    // Searching from offset 1 finds no second status line, so the GET that followed the first
    // request was never answered.
    EXPECT_EQ(pipelined.find("HTTP/1.1", 1), std::string::npos) << pipelined;

    const std::string log = TestHome::readFile(home / "log/log.txt");
    // The bare-CR case logs its reason in this form.
    EXPECT_NE(log.find("production server: refused a request from 127.0.0.1 with 400: a CR without its LF"),
              std::string::npos)
        << log;
    // The plain request is refused by its handler, under the same throttle.
    size_t lines = 0;
    // Each logged refusal contains ": refused"; counting them shows the throttle capped the lines
    // at its per-minute limit.
    for (size_t at = log.find(": refused"); at != std::string::npos; at = log.find(": refused", at + 1)) ++lines;
    EXPECT_EQ(lines, size_t(HttpServer::kLoggedRefusalsPerMinute)) << log;
    *now += std::chrono::seconds(61);
    EXPECT_EQ(fakes::exchangeRaw(server->port(), "FOO / HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 501", 0), 0u);
    // The 21 cases were all refused, by the parser or by the handler; with the pipelined one that
    // makes 22, less the lines the throttle allowed.
    const size_t held = std::size(cases) + 1 - HttpServer::kLoggedRefusalsPerMinute;  // and the pipelined one
    const std::string after = TestHome::readFile(home / "log/log.txt");
    EXPECT_NE(after.find(std::to_string(held) + " more refused requests to the production server not logged"),
              std::string::npos)
        << after;
}

// Over raw sockets, as a client that is no library would send them: what the request line's
// grammar refuses is a 400 before any handler sees it, a client's error is a 4xx, and what works
// stays: the head table, one answer for two requests, empty lines before a request.
TEST_F(ProduceServerTest, EachRequestGetsTheStatusItsFormEarns)
{
    using namespace std::string_literals;
    // A sign that matches no order, so /brevantoa_ip answers 200 with "error data" once the
    // request passes parsing.
    const std::string ip = R"({"sign":"nobody's"})";
    const auto post = [](const std::string& target, const std::string& body) {
        return "POST " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    const auto get = [](const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: h\r\n\r\n"; };
    Json::Value unsigned_ = request(pdf);
    unsigned_["sign"] = std::string(32, '0');
    // A wide array just under the body limit: it passes the size check and is refused only as
    // JSON.
    std::string bomb = R"({"orderid":"x","a":[)";
    while (bomb.size() < HttpServer::kMaxBodyBytes - 8) bomb += "[],";
    bomb += "[]]}";
    const struct {
        const char* what;
        std::string raw;
        const char* status;  // the status line's beginning
    } cases[] = {
        // The target: visible ASCII of a URI's path and query only, in the path or the query.
        {"VT in the path", post("/brevantoa_ip\v", ip), "HTTP/1.1 400"},
        {"FF in the path", post("/brevantoa_ip\f", ip), "HTTP/1.1 400"},
        {"ESC in the path", post("/brevantoa_ip\x1b[2J", ip), "HTTP/1.1 400"},
        {"DEL in the path", post("/brevantoa_ip\x7f", ip), "HTTP/1.1 400"},
        {"tab in the path", post("/brevantoa_ip\t", ip), "HTTP/1.1 400"},
        {"0x01 in the path", post("/brevantoa_ip\x01", ip), "HTTP/1.1 400"},
        {"0x80 in the path", post("/brevantoa_ip\x80", ip), "HTTP/1.1 400"},
        {"UTF-8 in the path", post("/名字", ip), "HTTP/1.1 400"},
        {"VT in the query", post("/brevantoa_ip?a=\v", ip), "HTTP/1.1 400"},
        {"ESC in the query", post("/brevantoa_ip?a=\x1b", ip), "HTTP/1.1 400"},
        {"DEL in the query", post("/brevantoa_ip?a=\x7f", ip), "HTTP/1.1 400"},
        {"tab in the query", post("/brevantoa_ip?a=\tb", ip), "HTTP/1.1 400"},
        {"0xff in the query", post("/brevantoa_ip?a=\xff", ip), "HTTP/1.1 400"},
        {"UTF-8 in the query", post("/brevantoa_ip?a=名", ip), "HTTP/1.1 400"},
        {"a quote", post("/brevantoa_ip?a=\"", ip), "HTTP/1.1 400"},
        {"angle brackets", post("/brevantoa_ip?a=<b>", ip), "HTTP/1.1 400"},
        {"braces and a bar", post("/brevantoa_ip?a={|}", ip), "HTTP/1.1 400"},
        {"a backslash", post("/brevantoa_ip\\x", ip), "HTTP/1.1 400"},
        {"a fragment", post("/brevantoa_ip#x", ip), "HTTP/1.1 400"},
        {"a bare percent", post("/brevantoa_ip?a=%", ip), "HTTP/1.1 400"},
        {"a percent without hex", post("/brevantoa_ip?a=%4g", ip), "HTTP/1.1 400"},
        {"NUL in the path", post("/brevantoa_ip\0"s, ip), "HTTP/1.1 400"},
        {"every other character a target holds", post("/brevantoa_ip?x=%41+b&y=-._~!$'()*,;=:@/?", ip),
         "HTTP/1.1 200"},
        // A client's error is a 4xx; the reply's JSON stays.
        {"GET a print", get("/produce"), "HTTP/1.1 405"},
        {"GET a registration", get("/brevantoa"), "HTTP/1.1 405"},
        {"GET where a printer went", "GET" + post("/brevantoa_ip", ip).substr(4), "HTTP/1.1 200"},
        {"a print that is no JSON", post("/produce", "print!"), "HTTP/1.1 400"},
        {"a print as a 64 KiB JSON bomb", post("/produce", bomb), "HTTP/1.1 400"},
        {"a print too deep", post("/produce", std::string(1000, '[')), "HTTP/1.1 400"},
        {"a print without its quiet", post("/produce", [&] {
             // Signed after quiet is removed, so the 400 comes from the missing field and not from
             // the signature.
             Json::Value r = request(pdf);
             r.removeMember("quiet");
             sign(r);
             return r.toStyledString();
         }()), "HTTP/1.1 400"},
        {"a print signed wrong", post("/produce", unsigned_.toStyledString()), "HTTP/1.1 403"},
        {"a print of a file that is not there", post("/produce", [&] {
             // Signed, so the only thing wrong with the request is the absent file.
             Json::Value r = request((home / "gone.pdf").string());
             sign(r);
             return r.toStyledString();
         }()), "HTTP/1.1 400"},
        {"an unknown path", post("/other", ip), "HTTP/1.1 404"},
        // The head table.
        {"PUT", "PUT /produce HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 501"},
        {"chunked", "POST /produce HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 411"},
        {"a head over 64 KiB", "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431"},
        {"a body over its limit", "POST /produce HTTP/1.1\r\nContent-Length: 70000\r\n\r\n", "HTTP/1.1 413"},
        {"16 empty lines first", repeatedText("\r\n", 16) + post("/brevantoa_ip", ip), "HTTP/1.1 200"},
        {"17 empty lines first", repeatedText("\r\n", 17) + post("/brevantoa_ip", ip), "HTTP/1.1 400"},
    };
    for (const auto& c : cases) {
        const std::string answer = fakes::exchangeRaw(server->port(), c.raw);
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << c.what << ": " << answer;
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.what << ": " << answer;
        // Only 405 answers must name POST as the allowed method.
        if (answer.rfind("HTTP/1.1 405", 0) == 0) {
            EXPECT_NE(answer.find("\r\nAllow: POST\r\n"), std::string::npos) << c.what << ": " << answer;
        }
    }
    // Two requests in one write: one answer, the second never read as a request.
    const std::string two = fakes::exchangeRaw(server->port(), post("/brevantoa_ip", ip) + get("/produce"));
    EXPECT_EQ(two.rfind("HTTP/1.1 200", 0), 0u) << two;
    EXPECT_EQ(two.find("HTTP/1.1", 1), std::string::npos) << two;
    // None of these cases prints: every /produce body is refused, and the other paths never print.
    EXPECT_TRUE(charge.seen.empty());
}

TEST_F(ProduceServerTest, AnswersTheFinalStatusOrTimesOut)
{
    const struct {
        int status;
        int code;
        const char* msg;
    } cases[] = {{kJobFailed, 1, "failed"}, {kJobCancelled, 2, "cancel"}};
    for (const auto& c : cases) {
        // finalStatus applies to the next job taken: a failed job answers code 1, a cancelled one
        // code 2.
        charge.finalStatus = c.status;
        Json::Value r = request(pdf);
        r["orderid"] = c.msg;  // another order each time, not a repeat of the last one
        Json::Value reply = produce(r);
        EXPECT_EQ(reply["code"].asInt(), c.code);
        EXPECT_EQ(reply["msg"].asString(), c.msg);
    }

    // A job that never ends: the wait runs out on a clock that only moves when slept on.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    // A clock that advances only by the sleeps the server asks for, so a 5 s wait finishes at once
    // in real time.
    startServer("gs", WaitClock{[now] { return *now; }, [now](std::chrono::milliseconds d) { *now += d; }});
    // kJobNew leaves the job unfinished, so the server's wait has to run out.
    charge.finalStatus = kJobNew;
    Json::Value r = request(pdf);
    r["wait_time"] = 5;
    Json::Value reply = produce(r);
    // A timeout answers code -1 and carries no msg member.
    EXPECT_EQ(reply["code"].asInt(), -1);
    EXPECT_FALSE(reply.isMember("msg"));
    // The fake clock moved by at least the 5 s wait_time and by less than 7 s, which bounds how
    // far the sleeps overshoot.
    EXPECT_GE(*now - std::chrono::steady_clock::time_point(), std::chrono::seconds(5));
    EXPECT_LT(*now - std::chrono::steady_clock::time_point(), std::chrono::seconds(7));
}

TEST_F(ProduceServerTest, ARepeatedSignedRequestIsAnsweredAsTheFirstAndNotPrintedAgain)
{
    // A clock that only the test moves: however long the machine takes over the requests, no
    // time passes in the window until the test says so. Waits still sleep, in real time.
    auto shift = std::make_shared<std::atomic<int64_t>>(0);
    // now() is a fixed base plus shift seconds, so the replay window moves only when the test adds
    // to shift.
    startServer("gs", WaitClock{[shift] { return std::chrono::steady_clock::time_point(std::chrono::hours(1) +
                                                                                       std::chrono::seconds(*shift)); },
                                [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }});
    const Json::Value first = produce(request(pdf));
    EXPECT_EQ(first["msg"].asString(), "success");
    ASSERT_EQ(charge.seen.size(), 1u);

    // The same signed fields again, with an unsigned wait that differs: the first answer, no print.
    Json::Value again = request(pdf);
    again["wait_time"] = 1;
    charge.finalStatus = kJobFailed;
    // The repeat returns the first reply even though a new job would now fail, which shows the
    // request was not run again.
    EXPECT_EQ(produce(again), first);
    // Moving the border between two signed fields signs the same text: still the same request.
    Json::Value shifted = request(pdf);
    // "o-1" with "DEV1" and "o-1D" with "EV1" join to the same text, so the signature and the
    // replay match are the same.
    shifted["orderid"] = "o-1D";
    shifted["device"] = "EV1";
    EXPECT_EQ(produce(shifted), first);
    EXPECT_EQ(charge.seen.size(), 1u);

    // Another order prints.
    Json::Value other = request(pdf);
    other["orderid"] = "o-2";
    EXPECT_EQ(produce(other)["msg"].asString(), "failed");
    EXPECT_EQ(charge.seen.size(), 2u);

    // Ten minutes after the first, the same request is a new one.
    *shift += 9 * 60 + 59;
    // 9 min 59 s after the first request is still inside the ten-minute window, so the remembered
    // answer comes back.
    EXPECT_EQ(produce(request(pdf)), first);
    EXPECT_EQ(charge.seen.size(), 2u);
    *shift += 2;
    // Two more seconds leave the window, so the request prints again and, with finalStatus still
    // failed, answers "failed".
    EXPECT_EQ(produce(request(pdf))["msg"].asString(), "failed");
    EXPECT_EQ(charge.seen.size(), 3u);
}

TEST_F(ProduceServerTest, ARequestThatPrintedIsNotPrintedAgainAfterARestart)
{
    // The wall clock reads whole seconds from an atomic the test sets, so every restarted server
    // sees the time the test chose.
    auto wall = std::make_shared<std::atomic<int64_t>>(1'700'000'000);
    // With a replay file, remembered requests survive a restart of the server.
    replaysFile = (home / "data/produce_replays").string();
    wallClock = [wall] { return std::chrono::system_clock::time_point(std::chrono::seconds(wall->load())); };
    startServer("gs");
    EXPECT_EQ(produce(request(pdf))["msg"].asString(), "success");
    ASSERT_EQ(charge.seen.size(), 1u);

    // Nine minutes and a restart later: known, answered as not known to have ended, not printed.
    *wall += 9 * 60;
    // The new server loads the file: it knows the request but not how it ended, so it answers code
    // -1 and does not print.
    startServer("gs");
    const Json::Value repeat = produce(request(pdf));
    EXPECT_EQ(repeat["code"].asInt(), -1);
    EXPECT_FALSE(repeat.isMember("msg"));
    EXPECT_EQ(charge.seen.size(), 1u);

    // Ten minutes after the first sending it is a request of its own.
    *wall += 60;
    startServer("gs");
    // After ten minutes the entry is past its window, so the request prints again.
    EXPECT_EQ(produce(request(pdf))["msg"].asString(), "success");
    EXPECT_EQ(charge.seen.size(), 2u);
}

TEST_F(ProduceServerTest, ARepeatWhileTheFirstRunsWaitsForItsJob)
{
    // Both arrive while the first job is still printing: one print, both told how it ended.
    charge.held = true;
    // The first request blocks, because held keeps the charge step from finishing its job.
    auto firstReply = std::async(std::launch::async, [&] { return produce(request(pdf)); });
    while (charge.taken == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The repeat is sent only after the charge step has taken the first job, so it finds that job
    // still in flight.
    auto repeatReply = std::async(std::launch::async, [&] { return produce(request(pdf)); });
    // Gives the repeat time to reach the server before the job is released, so it is waiting on
    // the running job rather than arriving after it ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    charge.held = false;
    EXPECT_EQ(firstReply.get()["msg"].asString(), "success");
    EXPECT_EQ(repeatReply.get()["msg"].asString(), "success");
    EXPECT_EQ(charge.seen.size(), 1u);

    // A first request that ran out of time: its repeat reports how the same job ended since.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    // Each sleep advances the fake clock and also sleeps 1 ms in real time, so the wait ends
    // quickly while other threads still get to run.
    startServer("gs", WaitClock{[now] { return *now; }, [now](std::chrono::milliseconds d) {
                                    *now += d;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                }});
    charge.finalStatus = kJobNew;
    Json::Value r = request(pdf);
    r["orderid"] = "o-slow";
    r["wait_time"] = 2;
    // The 2 s wait on the fake clock runs out before the job ends.
    EXPECT_EQ(produce(r)["code"].asInt(), -1);
    // The wait ran out on the test's clock; the charge step may take the job later in real time.
    for (int i = 0; i < 6000 && charge.taken < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The slow request must have reached the charge step as its second job.
    ASSERT_EQ(charge.seen.size(), 2u);
    // The test finishes that job itself, as the charge step would, so the repeat can see a printed
    // outcome.
    charge.seen[1]->strPrinterIp = "127.0.0.9";
    charge.seen[1]->nStatus = kJobPrinted;
    // The repeat is answered from the same job's new status instead of being printed again.
    Json::Value later = produce(r);
    EXPECT_EQ(later["msg"].asString(), "success");
    EXPECT_EQ(later["printer_ip"].asString(), "127.0.0.9");
    EXPECT_EQ(charge.seen.size(), 2u);

    // A request refused before it printed anything is tried afresh: the file came later.
    Json::Value early = request((home / "late.pdf").string());
    // This first try is refused before anything prints, so it is not remembered as a repeat.
    EXPECT_EQ(produce(early)["msg"].asString(), "file lost");
    fs::copy_file(pdf, home / "late.pdf");
    charge.finalStatus = kJobPrinted;
    // Once the file exists, the same signed request prints.
    EXPECT_EQ(produce(early)["msg"].asString(), "success");
    EXPECT_EQ(charge.seen.size(), 3u);
}

TEST_F(ProduceServerTest, AConversionThatWritesNothingIsReported)
{
    int status = 0;
    // "true" exits 0 without writing any output, giving "pcl not exist"; "false" exits non-zero,
    // giving "convert failed"; both are 500s from this side.
    startServer("true");
    EXPECT_EQ(produce(request(pdf), &status)["msg"].asString(), "pcl not exist");
    EXPECT_EQ(status, 500);
    startServer("false");
    EXPECT_EQ(produce(request(pdf), &status)["msg"].asString(), "convert failed");
    EXPECT_EQ(status, 500);
}

TEST_F(ProduceServerTest, PartnerOrdersAndUnknownPaths)
{
    Json::Value order;
    order["orderid"] = "p-7";
    order["file"] = "报告(1)";
    order["color"] = "1";
    order["copies"] = "2";
    order["size"] = "A4";
    order["range"] = "1-3";
    order["duplex"] = "0";
    // Partner orders are signed over file, color, copies, size, range and duplex joined without
    // separators, with no orderid or device.
    order["sign"] = md5HexOf("报告(1)12A41-30", kKey);
    int status = 0;
    // Before the order is registered, its sign is unknown.
    Json::Value ip = post("/brevantoa_ip", R"({"sign":")" + order["sign"].asString() + R"("})");
    EXPECT_EQ(ip["msg"].asString(), "error data");
    EXPECT_EQ(post("/brevantoa", order.toStyledString(), &status)["msg"].asString(), "success");
    EXPECT_EQ(status, 200);
    // The order is registered but no printer is assigned yet, so the answer is code 1 with "wait
    // printer ip".
    ip = post("/brevantoa_ip", R"({"sign":")" + order["sign"].asString() + R"("})");
    EXPECT_EQ(ip["code"].asInt(), 1);
    EXPECT_EQ(ip["msg"].asString(), "wait printer ip");
    // The address is stored as given, even "-1", and returned as printer_ip.
    orders.setPrinterIp(order["sign"].asString(), "-1");
    ip = post("/brevantoa_ip", R"({"sign":")" + order["sign"].asString() + R"("})");
    EXPECT_EQ(ip["msg"].asString(), "success");
    EXPECT_EQ(ip["printer_ip"].asString(), "-1");
    // An unknown sign is an answer; a request without one to look up is not of the form.
    EXPECT_EQ(post("/brevantoa_ip", R"({"sign":"nobody's"})", &status)["msg"].asString(), "error data");
    EXPECT_EQ(status, 200);
    // A body with no string sign to look up is malformed and gets a 400, unlike the 200 for an
    // unknown sign.
    for (const char* body : {"not json", R"({"sign":[1]})", R"({"other":"x"})"}) {
        EXPECT_EQ(post("/brevantoa_ip", body, &status)["msg"].asString(), "error data") << body;
        EXPECT_EQ(status, 400) << body;
    }

    // A wrong sign gets 403 while a missing duplex gets 400, so signature errors and form errors
    // are kept apart.
    order["sign"] = std::string(32, 'a');
    EXPECT_EQ(post("/brevantoa", order.toStyledString(), &status)["msg"].asString(), "param error");
    EXPECT_EQ(status, 403);
    order.removeMember("duplex");
    EXPECT_EQ(post("/brevantoa", order.toStyledString(), &status)["msg"].asString(), "param error");
    EXPECT_EQ(status, 400);

    httplib::Client client("127.0.0.1", server->port());
    auto res = client.Get("/other");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->body, R"({"code":-1,"msg":"unsupport"})");
    // The 404 body is compact JSON of 29 bytes, and Content-Length matches it.
    EXPECT_EQ(res->get_header_value("Content-Length"), "29");
}

}  // namespace
