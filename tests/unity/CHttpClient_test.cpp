/*
 * Tests for CHttpClient and the callApi wrapper: how appendQuery and buildHeaders turn maps into a
 * query string and curl header lines, how transfers behave against a FakeHttpServer (content type,
 * error pages, time-outs, refused connections, non-HTTP schemes), and how TLS peers are checked
 * with certificates from TestPki. setHttpCaFile changes state shared by later calls, so the TLS
 * fixture resets it after each test.
 */
#include "CHttpClient.h"

#include <gtest/gtest.h>

#include "FakeHttpServer.h"
#include "TestHome.h"
#include "TestPki.h"
#include "httpapi.h"

using fakes::FakeHttpServer;
using fakes::Reply;
using Map = CHttpClient::StringMap;

// Each parameter is written as key=value followed by '&', the last one included. Keys come in byte
// order, and bytes outside the unreserved set become %XX of their UTF-8 bytes. For example {b: "x
// y", a: "1"} gives "?a=1&b=x%20y&", and a URL that already has a query gets its pairs after one
// '&'.
TEST(CHttpClientQuery, AppendsEncodedQueryInKeyOrder)
{
    struct Case {
        std::string url;
        Map params;
        std::string expected;
    } cases[] = {
        {"http://h/p", {}, "http://h/p"},
        {"http://h/p?x=1", {}, "http://h/p?x=1"},
        {"http://h/p", {{"b", "x y"}, {"a", "1"}}, "http://h/p?a=1&b=x%20y&"},
        {"http://h/p?x=1", {{"a", "1"}}, "http://h/p?x=1&a=1&"},
        {"http://h/p", {{"k", "+&=/?#%"}}, "http://h/p?k=%2B%26%3D%2F%3F%23%25&"},
        {"http://h/p", {{"k", "AZaz09-._~"}}, "http://h/p?k=AZaz09-._~&"},
        {"http://h/p", {{"名 k", "\xe4\xb8\xad"}}, "http://h/p?%E5%90%8D%20k=%E4%B8%AD&"},
        {"http://h/p", {{"B", "1"}, {"a", "2"}}, "http://h/p?B=1&a=2&"},  // byte order: upper case first
    };
    for (const auto& c : cases) {
        std::string url = c.url;
        CHttpClient::appendQuery(&c.params, url);
        EXPECT_EQ(url, c.expected);
    }
    std::string url = "http://h/p";
    // A null map leaves the URL untouched.
    CHttpClient::appendQuery(nullptr, url);
    EXPECT_EQ(url, "http://h/p");
}

TEST(CHttpClientQuery, HeaderLinesJoinKeyAndValueWithColon)
{
    CHttpClient::HeaderList list;
    CHttpClient::buildHeaders({{"X-B", "2"}, {"Content-Type", "application/json"}}, list);
    std::vector<std::string> lines;
    // The curl_slist holds one "Name:value" line per header, in key byte order, so Content-Type
    // comes before X-B.
    for (curl_slist* l = list.get(); l; l = l->next) lines.push_back(l->data);
    EXPECT_EQ(lines, (std::vector<std::string>{"Content-Type:application/json", "X-B:2"}));
}

// A valid header "A" comes first, so a refusal must also discard what was already built. The list
// then stays null and bad names the refused header. Tabs and non-ASCII bytes pass, while CR, LF,
// NUL, DEL and ESC are refused, as are names that are empty or hold a space or colon.
TEST(CHttpClientQuery, AHeaderThatWouldNotStayOneLineIsRefused)
{
    const struct {
        std::string name, value;
        bool ok;
    } cases[] = {
        {"X-T", "tok\tand 文字", true},
        {"X-T", "", true},
        {"X-T", "tok\r\nX-Injected: 1", false},
        {"X-T", "tok\nHost: evil", false},
        {"X-T", "tok\r", false},
        {"X-T", std::string("t\0k", 3), false},
        {"X-T", "t\x7f", false},
        {"X-T", "t\x1b[2J", false},
        {"X T", "v", false},
        {"X:T", "v", false},
        {"", "v", false},
    };
    for (const auto& c : cases) {
        CHttpClient::HeaderList list;
        std::string bad;
        EXPECT_EQ(CHttpClient::buildHeaders({{"A", "1"}, {c.name, c.value}}, list, &bad), c.ok) << c.name << c.value;
        EXPECT_EQ(list.get() != nullptr, c.ok);
        EXPECT_EQ(bad, c.ok ? "" : c.name);
    }

    // Such a request never leaves.
    FakeHttpServer server;
    server.reply("/h", Reply::ok());
    std::string reply;
    const Map headers{{"X-Token", "t\r\nX-Injected: 1"}};
    // The bad header makes get return nonzero before any connection, so the server counts no
    // request.
    EXPECT_NE(CHttpClient().get(nullptr, &headers, reply, server.baseUrl() + "/h"), 0);
    EXPECT_EQ(server.requestCount("/h"), 0u);
}

TEST(CHttpClientTransfer, PostJsonSendsOneContentTypeUnlessTheCallerSetOne)
{
    FakeHttpServer server;
    server.reply("/j", Reply::ok());
    CHttpClient client;
    Json::Value body;
    body["n"] = 1;
    body["s"] = "文";
    std::string reply;
    Map params{{"q", "1 2"}};
    // Without caller headers postJson adds a single application/json Content-Type. In the second
    // call the caller's own Content-Type takes its place rather than being joined to it.
    ASSERT_EQ(client.postJson(&params, body, nullptr, reply, server.baseUrl() + "/j"), 0);
    Map own{{"Content-Type", "text/plain"}, {"X-Extra", "e"}};
    ASSERT_EQ(client.postJson(nullptr, body, &own, reply, server.baseUrl() + "/j"), 0);

    auto got = server.requests("/j");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].rawQuery, "q=1%202&");
    EXPECT_EQ(got[0].headerCount("Content-Type"), 1u);
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_EQ(got[0].json(), body);
    EXPECT_EQ(got[1].headerCount("Content-Type"), 1u);
    EXPECT_EQ(got[1].header("Content-Type"), "text/plain");
    EXPECT_EQ(got[1].header("X-Extra"), "e");
    EXPECT_EQ(got[1].rawQuery, "");
}

TEST(CHttpClientTransfer, ErrorStatusBodyIsReturnedLikeAnyOther)
{
    FakeHttpServer server;
    server.reply("/e", Reply::htmlError());
    std::string reply;
    // An HTML error page still returns 0 with its body in reply, since the result code reports
    // curl's transfer and not the HTTP status.
    EXPECT_EQ(CHttpClient{}.get(nullptr, nullptr, reply, server.baseUrl() + "/e"), 0);
    EXPECT_EQ(reply.rfind("<!DOCTYPE html>", 0), 0u);
}

TEST(CHttpClientTransfer, TimeOutAndRefusedConnectionReportCurlErrors)
{
    FakeHttpServer server;
    server.reply("/slow", Reply::ok().after(std::chrono::seconds(60)));  // far beyond the time-out
    CHttpClient client{false, 1000, 200};
    std::string reply;
    // The reply waits 60 seconds, so the transfer times out and reply stays empty. Once the server
    // stops, the same URL is refused.
    EXPECT_EQ(client.get(nullptr, nullptr, reply, server.baseUrl() + "/slow"), CURLE_OPERATION_TIMEDOUT);
    EXPECT_TRUE(reply.empty());
    server.stop();
    EXPECT_EQ(client.get(nullptr, nullptr, reply, server.baseUrl() + "/slow"), CURLE_COULDNT_CONNECT);
}

TEST(CHttpClientTransfer, OnlyHttpAndHttpsUrlsAreFetched)
{
    TestHome home;
    TestHome::writeFile(home / "secret.txt", "local file");
    std::string reply;
    EXPECT_NE(CHttpClient{}.get(nullptr, nullptr, reply, "file://" + (home / "secret.txt").string()), 0);
    EXPECT_TRUE(reply.empty());
}

// TLS: the peer and its host name are verified; a configured CA is trusted beside the system's.
struct CHttpClientTls : ::testing::Test {
    TestHome home;
    fakes::TestPki pki{home.path()};
    // Clearing the CA file keeps one test's trusted CA from reaching the next.
    void TearDown() override { setHttpCaFile(""); }
};

TEST_F(CHttpClientTls, UntrustedCertificateIsRefusedAndTheConfiguredCaAccepted)
{
    ASSERT_TRUE(pki.ok());
    auto tls = pki.issueServerCert("server");
    ASSERT_FALSE(tls.certFile.empty());
    FakeHttpServer server(tls);
    server.reply("/v", Reply::ok());

    // callApi reports a failed transfer as curl_error_code -1; here the test CA is not trusted
    // yet.
    EXPECT_EQ(callApi(server.baseUrl(), "/v", {}, "get", 60000)["curl_error_code"], -1);
    setHttpCaFile(pki.caFile());
    Json::Value ok = callApi(server.baseUrl(), "/v", {}, "get", 60000);
    EXPECT_EQ(ok["curl_error_code"], 0);
    EXPECT_EQ(ok["code"], 0);
    EXPECT_EQ(server.requestCount("/v"), 1u);
}

TEST_F(CHttpClientTls, CertificateForAnotherHostIsRefusedEvenWithTheCa)
{
    ASSERT_TRUE(pki.ok());
    // The certificate comes from the trusted CA but names other.invalid, so host name checking
    // refuses it before any request arrives.
    auto tls = pki.issueServerCert("other", "DNS:other.invalid");
    ASSERT_FALSE(tls.certFile.empty());
    FakeHttpServer server(tls);
    server.reply("/v", Reply::ok());
    setHttpCaFile(pki.caFile());
    EXPECT_EQ(callApi(server.baseUrl(), "/v", {}, "get", 60000)["curl_error_code"], -1);
    EXPECT_EQ(server.requestCount("/v"), 0u);
}
