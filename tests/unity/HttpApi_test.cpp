/*
 * Tests httpapi's calls against a FakeHttpServer: httpRequest, and callApi and callApiJson, which
 * fold every reply into an object carrying curl_error_code. That code is 0 for a parsed object, -1
 * for empty, failed or over-cap transfers, and -2 for bodies that are not parseable objects.
 * CHECK_API_REPLY sorts those objects into Failed, Refused, NoData or Ok and logs each failure at
 * its caller's line with tokens masked. Signing and downloadFile are covered last; deadBaseUrl
 * supplies an address where nothing listens.
 */
#include "httpapi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "FakeHttpServer.h"
#include "LoggedLines.h"
#include "TestHome.h"
#include "platform/JsonFields.h"

namespace fs = std::filesystem;
using fakes::FakeHttpServer;
using fakes::Reply;
using namespace std::chrono_literals;

namespace {

Json::Value object(const std::string& text)
{
    // The parse result is ignored; text that does not parse leaves v as a default Json::Value.
    Json::Value v;
    jsonfields::parse(text, v);
    return v;
}

// A port that nothing listens on: a server that has been stopped.
std::string deadBaseUrl()
{
    FakeHttpServer gone;
    std::string url = gone.baseUrl();
    gone.stop();
    return url;
}

}  // namespace

TEST(HttpRequest, MethodSelectsGetOrBodilessPostAndParamsAlwaysTravelInTheQuery)
{
    FakeHttpServer server;
    server.reply("/m", Reply::text("hello"));
    std::map<std::string, std::string> params{{"b", "x y"}, {"a", "1"}};
    // "post" sends no body, only a zero Content-Length, with the parameters in the query.
    EXPECT_EQ(httpRequest(server.baseUrl(), "/m", params, "post", 60000), "hello");
    EXPECT_EQ(httpRequest(server.baseUrl(), "/m", params, "get", 60000), "hello");
    // Matching is case-sensitive: only lowercase "get" and "post" send anything; others return ""
    // without a request.
    for (const char* unknown : {"POST", "GET", "put", ""})
        EXPECT_EQ(httpRequest(server.baseUrl(), "/m", params, unknown, 5000), "");

    auto got = server.requests("/m");
    ASSERT_EQ(got.size(), 2u);  // the unknown methods sent nothing
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].body, "");
    EXPECT_EQ(got[0].header("Content-Length"), "0");
    EXPECT_EQ(got[1].method, "GET");
    for (const auto& r : got) {
        // Parameters follow std::map key order, spaces become %20 and each pair ends with '&':
        // {b:"x y", a:"1"} gives "a=1&b=x%20y&".
        EXPECT_EQ(r.rawQuery, "a=1&b=x%20y&");
        EXPECT_EQ(r.param("b"), "x y");
    }
}

TEST(CallApi, ReplyShapesGiveCurlErrorCode)
{
    FakeHttpServer server;
    std::string deep;
    // 5000 unclosed nested objects, deeper than the parser accepts, must give -2 rather than a
    // crash.
    for (int i = 0; i < 5000; ++i) deep += "{\"a\":";
    struct Case {
        const char* name;
        Reply reply;
        int expected;
        bool onlyMember;  // the value holds nothing but "curl_error_code"
    } cases[] = {
        {"ok", Reply::ok(), 0, false},
        {"error status with JSON", Reply::json(object(R"({"code":7,"msg":"m"})"), 500), 0, false},
        {"empty", Reply::empty(), -1, true},
        {"not JSON", Reply::notJson(), -2, true},
        {"HTML error page", Reply::htmlError(), -2, true},
        {"array", Reply::text("[1,2]"), -2, true},
        {"number", Reply::text("42"), -2, true},
        {"nested past the parser's limit", Reply::text(deep), -2, true},
        {"past the reply cap", Reply::wideJson(2u << 20), -1, true},
        {"within the cap, past the parse budget", Reply::wideJson(1000u << 10), -2, true},
    };
    // Each case is tried through both the plain call and the JSON call, which must classify the
    // reply alike.
    for (const auto& c : cases) {
        server.reply("/r", c.reply);
        for (bool json : {false, true}) {
            Json::Value v = json ? callApiJson(server.baseUrl(), "/r", {}, Json::Value(Json::objectValue))
                                 : callApi(server.baseUrl(), "/r", {}, "get", 60000);
            SCOPED_TRACE(std::string(c.name) + (json ? " (JSON call)" : ""));
            ASSERT_TRUE(v.isObject());
            EXPECT_EQ(v["curl_error_code"], c.expected);
            // Failed replies carry only curl_error_code; parsed ones keep their own members beside
            // it.
            EXPECT_EQ(v.size() == 1, c.onlyMember);
        }
    }
    server.reply("/r", Reply::ok());
    Json::Value ok = callApi(server.baseUrl(), "/r", {}, "get", 60000);
    EXPECT_EQ(ok["code"], 0);
    // An error HTTP status with a JSON body still gives code 0 above: only the body decides.
    EXPECT_EQ(ok["data"], Json::Value(Json::objectValue));
}

TEST(CallApi, TransportFailuresAreEmptyReplies)
{
    FakeHttpServer server;
    // The 60 s delay is far beyond the 200 ms time-outs below, so those transfers time out.
    server.reply("/slow", Reply::ok().after(60s));  // far beyond the time-outs
    EXPECT_EQ(callApi(deadBaseUrl(), "/x", {}, "get", 2000)["curl_error_code"], -1);
    EXPECT_EQ(callApi(server.baseUrl(), "/slow", {}, "get", 200)["curl_error_code"], -1);
    // An unknown method fails before any transfer, yet still reports -1.
    EXPECT_EQ(callApi(server.baseUrl(), "/slow", {}, "put", 200)["curl_error_code"], -1);
    EXPECT_EQ(callApiJson(deadBaseUrl(), "/x", {}, Json::Value())["curl_error_code"], -1);
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(CallApi, AFailedTransferLogsItsAddressWithoutTheQueryAndCurlsWords)
{
    LoggedLines logged;
    const std::string dead = deadBaseUrl();
    // The token and merchant_id query values must not appear in the logged address.
    callApi(dead, "/c3/print_config/getConfig", {{"token", "tk-789"}, {"merchant_id", "5"}}, "get", 2000);
    const std::string line = logged.last("call http api failed.");
    // 7 is curl's couldn't-connect code, shown with curl's own description.
    EXPECT_TRUE(endsWith(line, "return code is 7 (Couldn't connect to server), url = " + dead +
                                   "/c3/print_config/getConfig"))
        << line;

    // A base URL's own user, query and fragment are left out too.
    const std::string host = dead.substr(std::string("http://").size());
    // The logged address keeps scheme, host, port and the base path, dropping the user, password,
    // query, fragment and appended path.
    callApiJson("http://user:pw-1@" + host + "/v1?token=tk-790#part", "/p", {{"sign", "s-791"}}, Json::Value());
    const std::string json = logged.last("call http api failed.");
    EXPECT_TRUE(endsWith(json, "(Couldn't connect to server), url = http://" + host + "/v1")) << json;

    callApi(dead, "/x", {}, "put", 2000);
    EXPECT_TRUE(endsWith(logged.last("call http api failed."),
                         "return code is -1 (no request made: the method is neither get nor post), url = " + dead + "/x"));
    for (const char* secret : {"tk-789", "tk-790", "pw-1", "s-791", "part"}) EXPECT_FALSE(logged.any(secret)) << secret;
}

TEST(CallApi, JsonCallPostsTheBodyWithParamsInTheQuery)
{
    FakeHttpServer server;
    server.reply("/j", Reply::ok());
    Json::Value body = object(R"({"list":[1,2],"name":"名"})");
    EXPECT_EQ(callApiJson(server.baseUrl(), "/j", {{"k", "v w"}}, body)["curl_error_code"], 0);
    auto got = server.requests("/j");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    // The query carries the parameters even though the body is JSON.
    EXPECT_EQ(got[0].rawQuery, "k=v%20w&");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    // Compared as parsed JSON, so key order and spacing in the sent body do not matter.
    EXPECT_EQ(got[0].json(), body);
}

TEST(ApiReplyChecks, FourChecksInOrder)
{
    struct Case {
        const char* reply;
        bool needData;
        ApiReply expected;
    } cases[] = {
        {R"({"curl_error_code":-1})", true, ApiReply::Failed},
        {R"({"curl_error_code":-2})", false, ApiReply::Failed},
        {R"({"curl_error_code":0,"msg":"no code"})", true, ApiReply::Failed},
        {R"({"curl_error_code":0,"code":"0","data":{}})", true, ApiReply::Failed},
        {R"({"curl_error_code":0,"code":1.5,"data":{}})", true, ApiReply::Failed},
        {R"({"curl_error_code":-1,"code":0,"data":{}})", true, ApiReply::Failed},
        {R"({"curl_error_code":0,"code":3,"msg":"busy","data":{}})", true, ApiReply::Refused},
        {R"({"curl_error_code":0,"code":0,"data":null})", true, ApiReply::NoData},
        {R"({"curl_error_code":0,"code":0})", true, ApiReply::NoData},
        {R"({"curl_error_code":0,"code":0})", false, ApiReply::Ok},
        {R"({"curl_error_code":0,"code":0,"data":{}})", true, ApiReply::Ok},
        {R"([1])", false, ApiReply::Failed},
    };
    // Checks run in order: transport code 0, then an integer code, then code 0 (otherwise
    // Refused), then non-null data when needData is set; so "0" and 1.5 fail, and -1 fails despite
    // code 0.
    for (const auto& c : cases) EXPECT_EQ(CHECK_API_REPLY(object(c.reply), c.needData), c.expected) << c.reply;
}

// The only test that opens the process-wide log: its lines carry the caller's place and no secrets.
TEST(ApiReplyChecks, LogLinesCarryTheCallersLineAndNoSecrets)
{
    TestHome home;
    ASSERT_TRUE(initLog((home / "log").string()));
    FakeHttpServer server;
    std::string html = "<!DOCTYPE html>" + std::string(200, 'h') + "TAIL";
    server.script("/p", {Reply::text("token=tk-123&x=1"), Reply::text(html)});

    callApi(server.baseUrl(), "/p", {}, "get", 60000);
    callApiJson(server.baseUrl(), "/p", {}, Json::Value());
    callApi(server.baseUrl(), "/p", {}, "PUT", 60000);
    Json::Value refused =
        object(R"({"curl_error_code":0,"code":9,"msg":"nope","data":{"token":"tk-456","sign":"s1"}})");
    Json::Value noCode = object(R"({"curl_error_code":0,"msg":"bad password=pw1"})");
    Json::Value noData = object(R"({"curl_error_code":0,"code":0,"data":null})");
    // Captures the number of the next line so each logged FILE= place can be matched to its
    // CHECK_API_REPLY call.
    int line = __LINE__ + 1;
    CHECK_API_REPLY(refused, true);
    CHECK_API_REPLY(noCode, true);
    CHECK_API_REPLY(noData, true);

    std::string log = TestHome::readFile(home / "log" / "log.txt");
    for (const char* secret : {"tk-123", "tk-456", "\"s1\"", "pw1"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_NE(log.find("[ERROR] FILE=httpapi.cpp:"), std::string::npos);
    // The token value in a non-JSON reply is masked as ***.
    EXPECT_NE(log.find("-- Response = token=***&x=1\n"), std::string::npos) << log;
    // The page is 15 + 200 + 4 = 219 bytes; the first 100 are logged, leaving 119 and dropping
    // TAIL.
    EXPECT_NE(log.find("-- Response = " + html.substr(0, 100) + "...(119 more bytes)\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("TAIL"), std::string::npos);
    // The uppercase PUT sends nothing, so its failure line is followed by "Response is empty".
    EXPECT_TRUE(std::regex_search(log, std::regex("call http api failed. return code is -1 \\(.*\\), url = "
                                                  "http://127.0.0.1:[0-9]+/p\n.*Response is empty\n")));
    const std::string at = "FILE=HttpApi_test.cpp:";
    // A refused reply logs both the whole reply and its msg from the same caller line.
    EXPECT_NE(log.find(at + std::to_string(line) + " -- Get bind type failed.rsp = {"), std::string::npos) << log;
    EXPECT_NE(log.find(at + std::to_string(line) + " -- call remote api failed. msg = nope\n"), std::string::npos);
    EXPECT_NE(log.find(at + std::to_string(line + 1) + " -- call remote api failed. rsp = {"), std::string::npos);
    EXPECT_NE(log.find(at + std::to_string(line + 1) + " -- call remote api failed. msg = bad password=***\n"),
              std::string::npos);
    EXPECT_NE(log.find(at + std::to_string(line + 2) + " -- Get data null = {"), std::string::npos);
}

TEST(Signing, Md5OfKeysAndValuesInOrderThenTheKey)
{
    // md5("cmdopenport9100K3y"), computed by hand with md5sum.
    EXPECT_EQ(makeSign({{"port", "9100"}, {"cmd", "open"}}, "K3y"), "7e9cdb0494b23bc85769f1d2a13aca92");
    EXPECT_EQ(md5HexOf("a", "bc"), "900150983cd24fb0d6963f7d28e17f72");
    // The digest of empty input, the standard MD5 of zero bytes.
    EXPECT_EQ(md5HexOf("", ""), "d41d8cd98f00b204e9800998ecf8427e");
}

struct DownloadFile : ::testing::Test {
    TestHome home;
    FakeHttpServer server;
    fs::path target = home / "pkg.bin";
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
    // A leftover .part file next to the target means an unfinished download was not cleaned up.
    bool noPartFile() const { return !fs::exists(target.string() + ".part"); }
};

TEST_F(DownloadFile, WholeTwoHundredReplyIsWritten)
{
    std::string payload(300000, '\0');
    // i * 7 narrowed to char cycles through every byte value, NUL included, so binary data must
    // pass through intact.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    server.reply("/f", Reply::text(payload, 200, "application/octet-stream"));
    // Longer old content shows the target is replaced, not overwritten in place with a stale tail.
    TestHome::writeFile(target, "older and longer content that must be replaced");
    ASSERT_TRUE(downloadFile(url("/f"), target.string()));
    EXPECT_EQ(TestHome::readFile(target), payload);
    EXPECT_TRUE(noPartFile());
}

TEST_F(DownloadFile, FailuresLeaveNoFileAndKeepAnOldOne)
{
    server.reply("/missing", Reply::text("<html>404</html>", 404, "text/html"));
    std::string body(100000, 'x');
    Reply cut = Reply::text(body, 200, "application/octet-stream");
    // The server stops after 1000 of 100000 bytes, so a short transfer must count as failure.
    cut.truncateTo = 1000;
    server.reply("/cut", cut);

    EXPECT_FALSE(downloadFile(url("/missing"), target.string()));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(downloadFile(url("/cut"), target.string()));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(downloadFile(deadBaseUrl() + "/f", target.string()));
    EXPECT_TRUE(noPartFile());

    TestHome::writeFile(target, "old");
    EXPECT_FALSE(downloadFile(url("/cut"), target.string()));
    // A failed download leaves an existing target exactly as it was.
    EXPECT_EQ(TestHome::readFile(target), "old");
    EXPECT_TRUE(noPartFile());
}

TEST_F(DownloadFile, EmptyUrlOrPathSendsNothing)
{
    server.reply("/f", Reply::text("data"));
    EXPECT_FALSE(downloadFile(url("/f"), ""));
    EXPECT_FALSE(downloadFile("", target.string()));
    // Empty arguments are refused before any request reaches the server.
    EXPECT_EQ(server.requests().size(), 0u);
    // A target whose folders do not exist fails, since downloadFile does not create them.
    EXPECT_FALSE(downloadFile(url("/f"), (home / "no" / "such" / "dir" / "f").string()));
}
