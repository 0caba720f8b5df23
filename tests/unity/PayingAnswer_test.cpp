// Every way an answer to a paying request can end, through both HTTP clients on a loopback fake
// that cuts, stalls and garbles real transfers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "FakeHttpServer.h"
#include "LoopbackListener.h"
#include "PayingAnswer.h"
#include "httpapi.h"
#include "HttpClient.h"

using fakes::FakeHttpServer;
using fakes::Reply;
using Outcome = PayingAnswer::Outcome;
using namespace std::chrono_literals;

namespace {

// The one path the fake answers on and the clients post to; every case counts its requests there.
constexpr const char* kPath = "/c3/cloud_order/creatOrderwithfiles";
// Whole answers get all the time a busy machine needs; stalled ones outlast a short time-out.
constexpr int kPatientMs = 20000;
// Stalled cases use this time-out, so the 3000 ms stall below always runs past it.
constexpr int kShortMs = 500;
constexpr auto kStall = 3000ms;

// The data object of a successful order, naming order CO-1.
Json::Value created()
{
    Json::Value data;
    data["order_id"] = "CO-1";
    return data;
}

// The same success as raw text, so a reply can be cut at a byte offset inside it.
std::string createdText()
{
    return R"({"code":0,"msg":"ok","data":{"order_id":"CO-1"}})";
}

// One row of the table; stalls selects the short time-out so the client gives up mid-transfer.
struct Case {
    const char* name;
    Reply reply;
    Outcome expected;
    bool stalls = false;
};

// Done needs code 0, a 2xx status and a usable order_id. Refused needs the service's own no, in a
// nonzero code or a 4xx. Anything that leaves open whether an order was made is Unknown, including
// 5xx pages, bodies that are not JSON, cut or stalled transfers and a missing, empty or zero id.
std::vector<Case> cases()
{
    Json::Value noId;
    noId["other"] = 1;
    Json::Value badToken;
    badToken["code"] = 1;
    badToken["msg"] = "bad token";
    Json::Value codeZeroOn500;
    codeZeroOn500["code"] = 0;
    codeZeroOn500["data"] = created();
    return {
        {"created", Reply::ok(created()), Outcome::Done},
        {"created, id as number", Reply::text(R"({"code":0,"data":{"order_id":17}})"), Outcome::Done},
        {"refused in its own words", Reply::refused(3, "余额不足"), Outcome::Refused},
        {"a 4xx page", Reply::text("<html>forbidden</html>", 403, "text/html"), Outcome::Refused},
        {"a 4xx with JSON", Reply::json(badToken, 400), Outcome::Refused},
        {"code 0, data null", Reply::nullData(), Outcome::Unknown},
        {"code 0, data {}", Reply::ok(), Outcome::Unknown},
        {"code 0, no order_id", Reply::ok(noId), Outcome::Unknown},
        {"code 0, empty order_id", Reply::text(R"({"code":0,"data":{"order_id":""}})"), Outcome::Unknown},
        // An id of 0 names no order: it may exist all the same.
        {"code 0, order_id 0", Reply::text(R"({"code":0,"data":{"order_id":0}})"), Outcome::Unknown},
        {"code 0, order_id \"000\"", Reply::text(R"({"code":0,"data":{"order_id":"000"}})"), Outcome::Unknown},
        {"code 0, order_id 10", Reply::text(R"({"code":0,"data":{"order_id":10}})"), Outcome::Done},
        {"a 502 gateway page", Reply::text("<html>bad gateway</html>", 502, "text/html"), Outcome::Unknown},
        {"a 500 with code 0", Reply::json(codeZeroOn500, 500), Outcome::Unknown},
        {"a 200 HTML page", Reply::text("<!DOCTYPE html><html></html>", 200, "text/html"), Outcome::Unknown},
        {"an empty 200", Reply::empty(), Outcome::Unknown},
        {"no code", Reply::noCode(), Outcome::Unknown},
        {"cut after the status line", Reply::text(createdText()).cutAfter(0), Outcome::Unknown},
        {"closed mid-JSON", Reply::text(createdText()).cutAfter(20), Outcome::Unknown},
        {"a refusal cut mid-JSON", Reply::text(R"({"code":3,"msg":"no money"})").cutAfter(12), Outcome::Unknown},
        {"stalled after the status line", Reply::text(createdText()).cutAfter(0, kStall), Outcome::Unknown, true},
        {"stalled mid-JSON", Reply::text(createdText()).cutAfter(20, kStall), Outcome::Unknown, true},
        {"no status line in time", Reply::ok(created()).after(kStall), Outcome::Unknown, true},
    };
}

using Transfer = RawReply (*)(const std::string& url, int timeoutMs);

// Sends through the curl-based httpCall with a single token field.
RawReply throughCurl(const std::string& base, int timeoutMs)
{
    return httpCall(base, kPath, {{"token", "t"}}, "post", timeoutMs);
}

// Sends through the Qt client and turns its answer into the same RawReply, so one reader judges
// both clients.
RawReply throughQt(const std::string& base, int timeoutMs)
{
    return HttpClient::request(QStringLiteral("post"), QString::fromStdString(base + kPath), {}, {}, QStringLiteral("{}"),
                               timeoutMs)
        .raw();
}

// Each case gets a fresh fake server, so neither its reply nor its request count carries into the
// next case.
void runTable(Transfer transfer)
{
    for (const Case& c : cases()) {
        FakeHttpServer server;
        server.reply(kPath, c.reply);
        // Stalling cases get the short time-out, and all others get enough time to finish.
        const RawReply raw = transfer(server.baseUrl(), c.stalls ? kShortMs : kPatientMs);
        // needsData("order_id") makes a code-0 answer count as Done only when its data carries an
        // order_id.
        const PayingAnswer answer = PayingAnswer::read(raw, PayingAnswer::needsData("order_id"));
        // Outcomes are compared by name so a failure prints readably, followed by the curl code,
        // HTTP status and the reader's reason.
        EXPECT_EQ(PayingAnswer::name(answer.outcome), std::string(PayingAnswer::name(c.expected)))
            << c.name << " (curl " << raw.curlCode << ", HTTP " << raw.status << ", " << answer.why << ")";
        // Every case, cut and stalled ones included, must have reached the server exactly once, so
        // Unknown is only ever given to a request that was really sent.
        EXPECT_EQ(server.requestCount(kPath), 1u) << c.name << ": the request reached the server";
    }
}

// Gives a URL on which a connection is refused: the listener gets a free port and is closed at
// once.
std::string closedPortUrl()
{
    int port = 0;
    // Port 0 lets the system choose a port, and listenOn writes the chosen port back into port.
    const int fd = fakes::listenOn("127.0.0.1", 0, port);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace

TEST(PayingAnswer, EveryEndingThroughTheCurlClient)
{
    runTable(throughCurl);
}

TEST(PayingAnswer, EveryEndingThroughTheQtClient)
{
    runTable(throughQt);
}

// A request that never reached the server cannot have moved money, so it is Refused and keeps no
// reply.
TEST(PayingAnswer, ATransferThatNeverReachedTheServerIsRefusedAndKeepsNoReply)
{
    for (Transfer transfer : {throughCurl, throughQt}) {
        const PayingAnswer answer =
            PayingAnswer::read(transfer(closedPortUrl(), kPatientMs), PayingAnswer::needsData("order_id"));
        EXPECT_TRUE(answer.refused()) << answer.why;
        EXPECT_TRUE(answer.reply.isNull());
    }
}

TEST(PayingAnswer, ARefusalCarriesTheServiceTextAndACheckMayCallAnAnswerNotYet)
{
    // With no check, a nonzero code is a refusal and msg carries the service's text.
    const PayingAnswer refused = PayingAnswer::read({0, 200, R"({"code":3,"msg":"余额不足"})"}, nullptr);
    EXPECT_TRUE(refused.refused());
    EXPECT_EQ(refused.msg, "余额不足");

    // A pay poll's check: "not paid yet" is the service's own no.
    const auto notPaidYet = [](const Json::Value&) { return Outcome::Refused; };
    // A check may turn a code-0 answer into Refused, as a pay poll does while the payment is still
    // pending.
    EXPECT_TRUE(PayingAnswer::read({0, 200, R"({"code":0,"data":{}})"}, notPaidYet).refused());
    // With no check, code 0 without data is Done.
    EXPECT_TRUE(PayingAnswer::read({0, 200, R"({"code":0})"}, nullptr).done());
}

// An order or trade number that cannot be kept or shown as it stands (a control, a bidi override,
// a space, too long) leaves the outcome open: the money may have moved under a number we cannot use.
TEST(PayingAnswer, AMalformedOrderOrTradeNumberIsUnknown)
{
    struct Number {
        const char* name;
        std::string data;
        Outcome expected;
    };
    // The limit is 64 characters: 64 nines pass and 65 are Unknown. Controls, spaces, a bidi
    // override and non-ASCII letters also leave the outcome open, while an empty out_trade_no
    // counts as no trade and passes.
    const Number numbers[] = {
        {"a sound order", R"({"order_id":"CO-1"})", Outcome::Done},
        {"a sound trade", R"({"order_id":17,"out_trade_no":"T2026~!"})", Outcome::Done},
        {"64 characters", R"({"order_id":")" + std::string(64, '9') + "\"}", Outcome::Done},
        {"65 characters", R"({"order_id":")" + std::string(65, '9') + "\"}", Outcome::Unknown},
        {"RLO in the trade", R"({"order_id":"CO-1","out_trade_no":"T\u202E1"})", Outcome::Unknown},
        {"a line break", R"({"order_id":"CO\n1"})", Outcome::Unknown},
        {"a space", R"({"order_id":"CO 1"})", Outcome::Unknown},
        {"a Chinese letter", R"({"order_id":"CO号"})", Outcome::Unknown},
        {"a charge without a trade", R"({"pay_type":1,"order_id":"CO-1","out_trade_no":""})", Outcome::Done},
    };
    for (const Number& n : numbers) {
        const RawReply raw{0, 200, R"({"code":0,"data":)" + n.data + "}"};
        // The same verdict is expected with needsData and with an empty check, so the numbers are
        // vetted whatever check is given.
        for (const PayingAnswer::SuccessCheck& check : {PayingAnswer::needsData("order_id"), PayingAnswer::SuccessCheck()}) {
            const PayingAnswer answer = PayingAnswer::read(raw, check);
            EXPECT_EQ(PayingAnswer::name(answer.outcome), std::string(PayingAnswer::name(n.expected)))
                << n.name << ": " << answer.why;
        }
    }
}

// A pay poll is about one trade: a "paid" that names another trade says nothing of this one.
TEST(PayingAnswer, APollAnswerNamingAnotherTradeIsNoAnswer)
{
    struct Poll {
        const char* name;
        std::string body;
        Outcome expected;
    };
    // paidTrade("T1") accepts an answer that names T1 or names no trade. A different trade, or a
    // trade given as a number, makes the answer Unknown, and code 1 stays the service's Refused.
    const Poll polls[] = {
        {"names this trade", R"({"code":0,"data":{"out_trade_no":"T1"}})", Outcome::Done},
        {"names no trade", R"({"code":0,"data":{}})", Outcome::Done},
        {"no data", R"({"code":0})", Outcome::Done},
        {"names another trade", R"({"code":0,"data":{"out_trade_no":"T999999"}})", Outcome::Unknown},
        {"names it as a number", R"({"code":0,"data":{"out_trade_no":1}})", Outcome::Unknown},
        {"not paid yet", R"({"code":1,"data":{"out_trade_no":"T1"}})", Outcome::Refused},
    };
    for (const Poll& p : polls) {
        const PayingAnswer answer = PayingAnswer::read({0, 200, p.body}, PayingAnswer::paidTrade("T1"));
        EXPECT_EQ(PayingAnswer::name(answer.outcome), std::string(PayingAnswer::name(p.expected))) << p.name;
    }
}
