/*
 * Tests the HTTP layer. parseHttpRequest splits raw text into path, query, headers and body, and
 * buildHttpResponse writes a status line, headers and body. requestLineFault checks the request
 * line's grammar. HttpMessageReader gathers bytes until a whole request or a refusal state.
 * EchoServer, an MHttpServer on loopback, is driven over raw sockets by fakes::RawConnection and
 * fakes::exchangeRaw to check answers, deadlines, the connection limit and restarts.
 */
#include "MHttpServer.h"

#include "HttpMessageReader.h"
#include "RawConnection.h"
#include "RawExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One row holds the raw text, the expected return value and the outputs expected after parsing.
struct ParseCase {
    const char* raw;
    int result;
    const char* path;
    HttpFields query;
    HttpFields headers;
    const char* body;
};

// The rows show the rules. A repeated query or header name keeps its first value. Query values
// stay percent-encoded. A query part without '=' runs on into the next one, as "a&b" gets "c".
// Header values lose leading and trailing blanks and tabs. Lines with no colon, a blank in the
// name or an empty name are skipped. A head with no closing empty line returns -1 and fills
// nothing.
TEST(HttpMessage, ParsesRequests)
{
    const ParseCase cases[] = {
        {"GET /a?x=1&y=2&x=3 HTTP/1.1\r\n\r\n", 0, "/a", {{"x", "1"}, {"y", "2"}}, {}, ""},
        {"GET /a HTTP/1.1\r\nHost: h\r\n\r\n", 0, "/a", {}, {{"Host", "h"}}, ""},
        {"GET /a?x=%41+b HTTP/1.1\r\n\r\n", 0, "/a", {{"x", "%41+b"}}, {}, ""},
        {"GET /q?a&b=c HTTP/1.1\r\n\r\n", 0, "/q", {{"a&b", "c"}}, {}, ""},
        // White space around a value is optional; lines that are no header are passed over.
        {"GET / HTTP/1.1\r\nHost:example\r\nX: 1\r\n\r\n", 0, "/", {}, {{"Host", "example"}, {"X", "1"}}, ""},
        {"POST /p HTTP/1.1\r\nA: 1\r\nA: 2\r\nB:  two  \r\nC:\t3 4\t\r\nD:\r\n\r\n{\"k\":1}", 0, "/p", {},
         {{"A", "1"}, {"B", "two"}, {"C", "3 4"}, {"D", ""}}, "{\"k\":1}"},
        {"GET / HTTP/1.1\r\nno colon\r\nBad Name: x\r\n: empty\r\nOk:y\r\n\r\n", 0, "/", {}, {{"Ok", "y"}}, ""},
        {"GET /a HTTP/1.1\r\n", -1, "", {}, {}, ""},
        {"no line end", -1, "", {}, {}, ""},
        {"GARBAGE\r\n\r\n", 0, "", {}, {}, ""},
    };
    // Fresh outputs for each row, so one row's leftovers cannot pass as another's result.
    for (const auto& c : cases) {
        std::string path, body;
        HttpFields query, headers;
        EXPECT_EQ(parseHttpRequest(c.raw, path, query, headers, body), c.result) << c.raw;
        EXPECT_EQ(path, c.path) << c.raw;
        EXPECT_EQ(query, c.query) << c.raw;
        EXPECT_EQ(headers, c.headers) << c.raw;
        EXPECT_EQ(body, c.body) << c.raw;
    }
}

// Headers come out in the map's order, Content-Length before Content-Type, whatever order they
// were given in. A status with no known phrase, like 599, reads "Server Error".
TEST(HttpMessage, BuildsResponses)
{
    std::string ok, err;
    buildHttpResponse(ok, 200, {}, "");
    EXPECT_EQ(ok, "HTTP/1.1 200 OK\r\n\r\n");
    buildHttpResponse(err, 500, {{"Content-Type", "text/plain"}, {"Content-Length", "2"}}, "{}");
    EXPECT_EQ(err, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\n{}");
    const std::pair<int, const char*> lines[] = {{400, "HTTP/1.1 400 Bad Request\r\n"},
                                                 {404, "HTTP/1.1 404 Not Found\r\n"},
                                                 {408, "HTTP/1.1 408 Request Timeout\r\n"},
                                                 {413, "HTTP/1.1 413 Content Too Large\r\n"},
                                                 {503, "HTTP/1.1 503 Service Unavailable\r\n"},
                                                 {599, "HTTP/1.1 599 Server Error\r\n"}};
    for (const auto& [status, line] : lines) {
        std::string out;
        buildHttpResponse(out, status, {}, "");
        EXPECT_EQ(out, std::string(line) + "\r\n");
    }
}

// The request target holds what a URI's path and query hold, nothing else: RFC 9112's
// request-target in origin form (absolute form and "*" pass as well; their methods are not served).
TEST(HttpMessage, ARequestTargetIsOfItsGrammarOnly)
{
    using namespace std::string_literals;
    // The asterisk, absolute form and %00 are accepted: a percent escape is judged by form, not by
    // the byte it encodes.
    const std::string good[] = {"/", "/a/b.c", "/a?x=%41+b&y=%4a", "/-._~!$&'()*+,;=:@/?", "*", "http://h:1/p?q",
                                "/%00"};
    for (const std::string& target : good)
        EXPECT_EQ(requestLineFault("GET " + target + " HTTP/1.1"), nullptr) << target;
    // Refused are control bytes, bytes past ASCII, characters outside the grammar, a fragment, and
    // any '%' not followed by two hex digits.
    const std::string bad[] = {"/a\x01", "/a\t", "/a\v", "/a\f", "/a\x1b", "/a\x7f", "/a\x80", "/\xff", "/名",
                               "/a\0"s, "/a\"", "/a<", "/a>", "/a\\", "/a^", "/a`", "/a{", "/a|", "/a}", "/a#f",
                               "/a%", "/a%4", "/a%g1", "/a%%41"};
    for (const std::string& target : bad)
        EXPECT_STREQ(requestLineFault("GET " + target + " HTTP/1.1"), "a request target outside its grammar") << target;
    // A doubled blank, any version but HTTP/1.1, a missing version, a method that is not a token,
    // and an empty method are faults of the line rather than of the target.
    for (const char* line : {"GET  / HTTP/1.1", "GET / HTTP/2.0", "GET /", "G(T / HTTP/1.1", " / HTTP/1.1"})
        EXPECT_STREQ(requestLineFault(line), "a malformed request line") << line;
}

// Concatenates text the given number of times, giving an empty string for zero.
std::string repeated(const std::string& text, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// The reader is built with a 100-byte body limit. Each request is split at every position: the
// first piece must never complete, the second must, and bytes after the body are kept out of
// raw().
TEST(HttpMessageReader, TakesARequestInAnyPieces)
{
    // The length is read however its white space is written.
    for (const char* lengthLine : {"Content-Length: 5", "Content-Length:5", "content-length: \t5 "}) {
        const std::string request = std::string("POST /p HTTP/1.1\r\n") + lengthLine + "\r\n\r\nhello";
        for (size_t cut = 1; cut < request.size(); ++cut) {
            HttpMessageReader reader(100);
            EXPECT_EQ(reader.append(request.data(), cut), HttpMessageReader::State::Reading) << lengthLine << cut;
            std::string rest = request.substr(cut) + "trailing";
            EXPECT_EQ(reader.append(rest.data(), rest.size()), HttpMessageReader::State::Complete) << cut;
            EXPECT_EQ(reader.raw(), request) << lengthLine << cut;
        }
    }
    // Empty lines before it, cut anywhere (between a CR and its LF too), are no part of it.
    const std::string request = "POST /p?a=1 HTTP/1.1\r\nContent-Length: 2\r\n\r\nok";
    const std::string sent = "\r\n\r\n" + request;
    for (size_t cut = 1; cut < sent.size(); ++cut) {
        HttpMessageReader reader(100);
        EXPECT_EQ(reader.append(sent.data(), cut), HttpMessageReader::State::Reading) << cut;
        EXPECT_EQ(reader.append(sent.data() + cut, sent.size() - cut), HttpMessageReader::State::Complete) << cut;
        EXPECT_EQ(reader.raw(), request) << cut;
        EXPECT_EQ(reader.take().path, "/p") << cut;
    }
    // A declared length over the limit is refused from the head alone, before any body arrives. A
    // trailing lone CR still waits, since its LF may follow. A request-line fault is reported as
    // soon as that line ends, even while the head is unfinished.
    const struct {
        std::string raw;
        HttpMessageReader::State state;
    } cases[] = {
        {"POST /p HTTP/1.1\r\nContent-Length: 101\r\n\r\n", HttpMessageReader::State::TooLarge},
        {"POST /p HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HttpMessageReader::State::BadRequest},
        {"GET /" + std::string(70000, 'a'), HttpMessageReader::State::HeadTooLarge},
        {"GET / HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", HttpMessageReader::State::HeadTooLarge},
        {"GET / HTTP/1.1\r\n\r\nbody without length", HttpMessageReader::State::Complete},
        // A head of lone LFs is refused as it comes, not left to run out of time.
        {"GET / HTTP/1.1\nHost: x\n", HttpMessageReader::State::BadRequest},
        {"GET / HTTP/1.1\r", HttpMessageReader::State::Reading},
        {"GET / HTTP/1.1\rHost: x", HttpMessageReader::State::BadRequest},
        {"FOO / HTTP/1.1\r\n\r\n", HttpMessageReader::State::NotImplemented},
        {"PUT / HTTP/1.1\r\n\r\n", HttpMessageReader::State::NotImplemented},
        {"POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", HttpMessageReader::State::Complete},
        // A field value holds no control character but tab; bytes past ASCII are the sender's.
        {"GET / HTTP/1.1\r\nX: a\x01b\r\n\r\n", HttpMessageReader::State::BadRequest},
        {"GET / HTTP/1.1\r\nX: a\x7f\r\n\r\n", HttpMessageReader::State::BadRequest},
        {"GET / HTTP/1.1\r\nX: \x1b[2J\r\n\r\n", HttpMessageReader::State::BadRequest},
        {"GET / HTTP/1.1\r\nX: a\tb \xe5\x90\x8d\r\n\r\n", HttpMessageReader::State::Complete},
        // Empty lines before the request line are skipped, a few; none of another form.
        {"\r\nGET / HTTP/1.1\r\n\r\n", HttpMessageReader::State::Complete},
        {repeated("\r\n", HttpMessageReader::kMaxEmptyLinesBefore) + "GET / HTTP/1.1\r\n\r\n", HttpMessageReader::State::Complete},
        {repeated("\r\n", HttpMessageReader::kMaxEmptyLinesBefore + 1) + "GET / HTTP/1.1\r\n\r\n", HttpMessageReader::State::BadRequest},
        {"\nGET / HTTP/1.1\r\n\r\n", HttpMessageReader::State::BadRequest},
        {"\rGET / HTTP/1.1\r\n\r\n", HttpMessageReader::State::BadRequest},
        {"\r\n \r\nGET / HTTP/1.1\r\n\r\n", HttpMessageReader::State::BadRequest},
        // A request line outside its grammar is refused as soon as it has come, its head unfinished.
        {"GET /a\x0b HTTP/1.1\r\n", HttpMessageReader::State::BadRequest},
        {"GET /a?b=\xe5\x90\x8d HTTP/1.1\r\nHost: x", HttpMessageReader::State::BadRequest},
        {"GET /a?b=%41 HTTP/1.1\r\nHost: x", HttpMessageReader::State::Reading},
    };
    for (const auto& c : cases) {
        HttpMessageReader reader(100);
        EXPECT_EQ(reader.append(c.raw.data(), c.raw.size()), c.state) << c.raw.substr(0, 40);
    }
}

// The body limit is 4 MiB, yet a head past its own limit stops at once. The buffer kept stays
// within twice the piece sent.
TEST(HttpMessageReader, TheHeadHasItsOwnLimitWhateverTheBodyMayBe)
{
    // A head that never ends is refused once it passes its limit, not once it passes the body's too.
    HttpMessageReader reader(4u << 20);
    const std::string piece = "GET / HTTP/1.1\r\nX: " + std::string(65536, 'a');
    HttpMessageReader::State state = reader.append(piece.data(), piece.size());
    EXPECT_EQ(state, HttpMessageReader::State::HeadTooLarge);
    EXPECT_LE(reader.raw().size(), 2 * piece.size());

    // A whole request gives its parts, the head read once.
    HttpMessageReader whole(100);
    const std::string request = "POST /p?a=1 HTTP/1.1\r\nContent-Length: 2\r\nX: y\r\n\r\nokEXTRA";
    ASSERT_EQ(whole.append(request.data(), request.size()), HttpMessageReader::State::Complete);
    const HttpRequest parts = whole.take();
    EXPECT_EQ(parts.path, "/p");
    EXPECT_EQ(parts.query, (HttpFields{{"a", "1"}}));
    EXPECT_EQ(parts.headers, (HttpFields{{"Content-Length", "2"}, {"X", "y"}}));
    EXPECT_EQ(parts.body, "ok");
}

// Echoes the path and body back, so tests see what the handler received; "/hold" waits until
// released, as a print job's request does.
class EchoServer : public MHttpServer {
public:
    // Port 0 lets the system pick a free port, which the tests read back through port().
    EchoServer() : MHttpServer("127.0.0.1", 0) {}
    // Releasing first lets a handler blocked on "/hold" return, so stopAndWait can finish instead
    // of waiting forever.
    ~EchoServer() override
    {
        release();
        stopAndWait();
    }
    // The flag is set under the mutex so a handler checking it in wait cannot miss the notify.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

protected:
    // Blocks "/hold" until release, answers 404 only for "/missing", and echoes "path|body" with
    // its own Content-Length.
    int onRequest(const std::string&, const std::string& path, const HttpFields&, const HttpFields&,
                  const std::string& body, int& status, HttpFields& headers, std::string& response) override
    {
        if (path == "/hold") {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_released; });
        }
        status = path == "/missing" ? 404 : 200;
        response = path + "|" + body;
        headers["Content-Length"] = std::to_string(response.size());
        return 0;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

using Client = fakes::RawConnection;

// Returns the text after the first empty line, or an empty string when the answer has no complete
// head.
std::string bodyOf(const std::string& response)
{
    size_t p = response.find("\r\n\r\n");
    return p == std::string::npos ? "" : response.substr(p + 4);
}

// listening() must already be true after construction. The 500 ms deadline keeps the timeout cases
// short.
struct ServerTest : ::testing::Test {
    EchoServer server;
    void SetUp() override
    {
        ASSERT_TRUE(server.listening());
        server.setRequestDeadline(500);
        ASSERT_TRUE(server.start());
    }
};

TEST_F(ServerTest, ServesARequestAndA404)
{
    Client c(server.port());
    c.send("GET /hello?x=1 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(bodyOf(c.readAll()), "/hello|");
    Client d(server.port());
    d.send("GET /missing HTTP/1.1\r\n\r\n");
    EXPECT_EQ(d.readAll().rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
}

// The server closes after every answer, and every answer says so: served, refused, timed out.
TEST_F(ServerTest, EveryAnswerSaysTheConnectionCloses)
{
    const std::string requests[] = {
        "GET /hello HTTP/1.1\r\nConnection: keep-alive\r\n\r\n",
        "\r\nGET /after-an-empty-line HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nX: \x01\r\n\r\n",
        "POST /p HTTP/1.1\r\nContent-Length: 3000000\r\n\r\n",
        "GET /slow",
    };
    for (const std::string& request : requests) {
        Client c(server.port());
        c.send(request);
        const std::string answer = c.readAll();  // to the end: the server closed
        // Cutting two bytes past the last header's end keeps its CRLF, so "Connection: close"
        // matches even as the last header.
        const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
        EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
        EXPECT_EQ(head.find("keep-alive"), std::string::npos) << answer;
    }
}

// The body arrives in two sends 50 ms apart. The server must wait for all 10 declared bytes before
// calling the handler.
TEST_F(ServerTest, WaitsForALateBodyByContentLength)
{
    Client c(server.port());
    c.send("POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.send("56789");
    EXPECT_EQ(bodyOf(c.readAll()), "/p|0123456789");
}

// With no length announced, the body bytes that came with the head still reach the handler.
TEST_F(ServerTest, KeepsABodySentWithoutContentLength)
{
    Client c(server.port());
    c.send("POST /p HTTP/1.1\r\nHost: x\r\n\r\n{\"k\":1}");
    EXPECT_EQ(bodyOf(c.readAll()), "/p|{\"k\":1}");
}

// 3000000 exceeds the default body limit, so 413 is answered without reading the body. A length
// that is not a number is 400.
TEST_F(ServerTest, RefusesOversizedAndMalformedRequests)
{
    Client big(server.port());
    big.send("POST /p HTTP/1.1\r\nContent-Length: 3000000\r\n\r\nx");
    EXPECT_EQ(big.readAll().rfind("HTTP/1.1 413", 0), 0u);
    Client bad(server.port());
    bad.send("POST /p HTTP/1.1\r\nContent-Length: ten\r\n\r\n");
    EXPECT_EQ(bad.readAll().rfind("HTTP/1.1 400", 0), 0u);
}

// The body "hello\r\n0\r\n\r\n" would read as a chunked body if a coding were honoured. A 200
// answered "/p|hello" therefore shows that a single 5-byte length was used. Any Transfer-Encoding
// gets 411. Conflicting or mixed framing, a blank before the colon, or a folded line gets 400.
TEST_F(ServerTest, ABodyWhoseEndIsNotPlainIsRefusedNeverGuessed)
{
    // Read over raw sockets: no client library would write most of these heads.
    const std::string post = "POST /p HTTP/1.1\r\n";
    const struct {
        const char* what;
        std::string head;
        const char* answer;  // how the status line begins
    } cases[] = {
        {"chunked", "Transfer-Encoding: chunked\r\n", "HTTP/1.1 411"},
        {"another coding", "transfer-encoding: gzip, chunked\r\n", "HTTP/1.1 411"},
        {"two lengths", "Content-Length: 5\r\nContent-Length: 10\r\n", "HTTP/1.1 400"},
        {"two lengths, cases apart", "Content-Length: 10\r\ncontent-length: 5\r\n", "HTTP/1.1 400"},
        {"length and coding", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 400"},
        {"coding and length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "HTTP/1.1 400"},
        {"blank before the colon", "Content-Length : 5\r\n", "HTTP/1.1 400"},
        {"folded coding", "X: 1\r\n Transfer-Encoding: chunked\r\n", "HTTP/1.1 400"},
        {"one length written twice", "Content-Length: 5\r\nContent-Length: 5\r\n", "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        const std::string answer = fakes::exchangeRaw(server.port(), post + c.head + "\r\nhello\r\n0\r\n\r\n");
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.what << ": " << answer;
        if (answer.rfind("HTTP/1.1 200", 0) == 0) {
            EXPECT_EQ(bodyOf(answer), "/p|hello") << c.what;
        }
    }
}

// A head over two million bytes is answered 431. setMaxBodyBytes takes effect on a running server,
// and a declared 11 bytes against a limit of 10 is refused from the head alone.
TEST_F(ServerTest, AHugeHeadIsRefusedEarlyAndASmallerBodyLimitBeforeTheBodyIsSent)
{
    const std::string huge = "GET / HTTP/1.1\r\nX: " + std::string(2100000, 'a');
    EXPECT_EQ(fakes::exchangeRaw(server.port(), huge).rfind("HTTP/1.1 431", 0), 0u);

    server.setMaxBodyBytes(10);
    Client big(server.port());
    big.send("POST /p HTTP/1.1\r\nContent-Length: 11\r\n\r\n");
    EXPECT_EQ(big.readAll().rfind("HTTP/1.1 413", 0), 0u);
    Client fits(server.port());
    fits.send("POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789");
    EXPECT_EQ(bodyOf(fits.readAll()), "/p|0123456789");
}

// The idle client sends nothing and the slow one sends 7 bytes one at a time. The third is still
// answered, and the slow one gets 408 once its 500 ms deadline passes.
TEST_F(ServerTest, AnIdleOrSlowClientHoldsOthersOnlyUntilItsDeadline)
{
    Client idle(server.port());
    Client slow(server.port());
    for (char ch : std::string("GET /sl")) slow.send(std::string(1, ch));
    Client c(server.port());
    c.send("GET /after HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(c.readAll()), "/after|");
    EXPECT_EQ(slow.readAll().rfind("HTTP/1.1 408", 0), 0u);
}

// Twenty idle clients, one sending a byte per second and one blocked in its handler must not delay
// another client. The 30-second bound is half the 60-second deadline, so any waiting on them would
// show.
TEST(MHttpServerConcurrency, IdleAndTrickleClientsAndAWaitingHandlerHoldNobody)
{
    // A deadline far beyond the bounds below: being held by another client would show as a minute's wait.
    EchoServer server;
    server.setRequestDeadline(60000);
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<Client>(server.port()));
    Client trickle(server.port());
    std::atomic<bool> trickling{true};
    std::thread feeder([&] {
        const std::string request = "GET /trickle HTTP/1.1\r\n\r\n";
        for (size_t i = 0; trickling && i < request.size(); ++i) {
            trickle.send(request.substr(i, 1));
            // Checking the flag every 10 ms lets join() return soon after trickling is cleared.
            for (int t = 0; trickling && t < 100; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    Client held(server.port());
    held.send("GET /hold HTTP/1.1\r\n\r\n");

    auto started = std::chrono::steady_clock::now();
    Client good(server.port());
    good.send("POST /good HTTP/1.1\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(bodyOf(good.readAll()), "/good|ok");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    for (const auto& c : idle) EXPECT_TRUE(c->waitingForAnswer());
    EXPECT_TRUE(trickle.waitingForAnswer());
    EXPECT_TRUE(held.waitingForAnswer());

    server.release();
    EXPECT_EQ(bodyOf(held.readAll()), "/hold|");
    trickling = false;
    feeder.join();

    // More idle clients than are read at once: the longest waiting make room.
    for (size_t i = 0; i < MHttpServer::kMaxConnections; ++i) idle.push_back(std::make_unique<Client>(server.port()));
    started = std::chrono::steady_clock::now();
    Client late(server.port());
    late.send("GET /late HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(late.readAll()), "/late|");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(idle.front()->readAll().rfind("HTTP/1.1 503", 0), 0u);
}

// A full server pushes out the client that has held its place longest without a whole head, a
// trickling one as much as an idle one: a client that has just come, its request not read yet,
// is answered however many trickle beside it.
TEST(MHttpServerConcurrency, ANewClientAmidATricklingCrowdIsAnsweredAndTheLongestHeldMakeRoom)
{
    EchoServer server;
    server.setRequestDeadline(60000);
    ASSERT_TRUE(server.start());
    std::vector<std::unique_ptr<Client>> crowd;
    for (size_t i = 0; i < MHttpServer::kMaxConnections; ++i) {
        crowd.push_back(std::make_unique<Client>(server.port()));
        crowd.back()->send("GET /tr");
    }
    // Time for the server to read the crowd's first bytes; it only sharpens the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Client fresh(server.port());
    for (int i = 0; i < 3; ++i) {
        crowd.push_back(std::make_unique<Client>(server.port()));
        crowd.back()->send("GET /tr");
    }
    // The later ones taken in while the fresh one has sent nothing yet; again it only sharpens.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fresh.send("GET /fresh HTTP/1.1\r\n\r\n");
    EXPECT_EQ(bodyOf(fresh.readAll(30000)), "/fresh|");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(crowd[i]->readAll(30000).rfind("HTTP/1.1 503", 0), 0u) << i;
    EXPECT_TRUE(crowd.back()->waitingForAnswer());
}

// A second server on a taken port reports not listening, and its start returns true at once.
// stopAndWait leaves the first server in MThread::kIdle.
TEST(MHttpServerLifecycle, StopWakesAnIdleServerAndABusyPortIsReported)
{
    EchoServer server;
    ASSERT_TRUE(server.start());
    MHttpServer second("127.0.0.1", server.port());
    EXPECT_FALSE(second.listening());
    EXPECT_TRUE(second.start());  // returns at once: nothing to serve
    second.stopAndWait();
    server.stopAndWait();
    EXPECT_EQ(server.state(), MThread::kIdle);
}

// stop() before any start does nothing. Two start and stopAndWait rounds must each serve a
// request, so one server object can be restarted.
TEST(MHttpServerLifecycle, ServesAgainAfterAStop)
{
    EchoServer server;
    server.setRequestDeadline(500);
    server.stop();  // while idle: nothing to stop
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(server.start());
        Client c(server.port());
        c.send("GET /again HTTP/1.1\r\n\r\n");
        EXPECT_EQ(bodyOf(c.readAll()), "/again|") << "round " << round;
        server.stopAndWait();
    }
}

}  // namespace
