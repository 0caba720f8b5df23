/*
 * Exercises the store that takes signed print orders and later matches a caught print job to one
 * of them by recomputing the same signature from the job's fields. The fixture gives the store a
 * fixed key, room for four orders and a clock the tests move by hand, so expiry and eviction are
 * checked without waiting. Orders are found by their signature, which covers the file name and
 * print options but not the orderid.
 */
#include "jobs/ProduceData.h"

#include <gtest/gtest.h>

#include "httpapi.h"
#include "toolkit.h"

namespace {

using namespace std::chrono_literals;
const std::string kKey = "0123456789abcdefghij";

struct ProduceDataTest : ::testing::Test {
    // The clock starts one hour after its epoch, and tests add to now to move it.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // The arguments are the key source, a capacity of 4 orders and the test clock.
    ProduceData store{[] { return kKey; }, 4, [this] { return now; }};

    static Json::Value order(const std::string& file, const std::string& orderid = "A1")
    {
        Json::Value v;
        v["orderid"] = orderid;
        v["file"] = file;
        v["color"] = "1";
        v["copies"] = "2";
        v["size"] = "A4";
        v["range"] = "1-3";
        v["duplex"] = "0";
        // The signed text is the file followed by color "1", copies "2", size "A4", range "1-3"
        // and duplex "0", for example "a12A41-30" for file "a"; the orderid is not part of it.
        v["sign"] = md5HexOf(file + "12A41-30", kKey);
        return v;
    }
    // The caught job that the order above announces, with its name as the print stream carries it.
    static PrintJobPtr job(const std::string& streamName)
    {
        // For a match, the store must derive that same text from these fields: color true as "1",
        // paper size 1 as "A4" and 3 pages as "1-3".
        auto j = std::make_shared<_tagPrintJobInfo>();
        j->strDocumentName = utf8ToWide(streamName);
        j->isColor = true;
        j->nCopies = 2;
        j->nPaperSize = 1;
        j->nPageNums = 3;
        return j;
    }
};

TEST_F(ProduceDataTest, CaughtJobMatchesItsOrderThroughTheEscapedName)
{
    ASSERT_TRUE(store.registerOrder(order("报告(1)")));
    // The stream name carries backslashes before the parentheses; the match only succeeds once
    // they are removed to give the order's file name.
    auto match = store.matchJob(*job("报告\\(1\\)"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->orderid, "A1");
    EXPECT_EQ(match->printer_ip, "");

    auto other = job("报告\\(1\\)");
    other->isDuplex = true;  // another option, another signature
    EXPECT_FALSE(store.matchJob(*other));
    other = job("报告\\(1\\)");
    other->nPaperSize = 6;  // no size an order can name
    EXPECT_FALSE(store.matchJob(*other));
}

TEST_F(ProduceDataTest, MatchWindowIsTenMinutesFromTheLastRegistration)
{
    ASSERT_TRUE(store.registerOrder(order("a")));
    // Exactly 600 s after registration the job still matches; one second more and it no longer
    // does.
    now += 600s;
    EXPECT_TRUE(store.matchJob(*job("a")));
    now += 1s;
    EXPECT_FALSE(store.matchJob(*job("a")));
    EXPECT_TRUE(store.findOrder(order("a")["sign"].asString()));  // still answered

    // Registering again refreshes the window, takes the new orderid and clears the address.
    ASSERT_TRUE(store.setPrinterIp(order("a")["sign"].asString(), "-1"));
    // The signature does not cover the orderid, so this replaces the entry for "a" instead of
    // adding one, which is why the size stays 1.
    ASSERT_TRUE(store.registerOrder(order("a", "B2")));
    auto match = store.matchJob(*job("a"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->orderid, "B2");
    EXPECT_EQ(match->printer_ip, "");
    EXPECT_EQ(store.size(), 1u);
}

TEST_F(ProduceDataTest, RefusedRegistrationsLeaveTheStoreAlone)
{
    Json::Value badSign = order("a");
    badSign["sign"] = std::string(32, '0');
    Json::Value upper = order("a");
    std::string sign = upper["sign"].asString();
    // An upper-case copy of a valid hex signature is refused, so signatures are compared exactly.
    for (auto& c : sign) c = static_cast<char>(toupper(c));
    upper["sign"] = sign;
    Json::Value number = order("a");
    // A JSON number is refused where the other fields use strings.
    number["copies"] = 2;
    Json::Value empty = order("a");
    empty["orderid"] = "";
    Json::Value missing = order("a");
    missing.removeMember("duplex");
    for (const Json::Value& request : {badSign, upper, number, empty, missing, Json::Value("text")})
        EXPECT_FALSE(store.registerOrder(request)) << request.toStyledString();

    // A store whose key source returns empty refuses every order and signs no job.
    ProduceData keyless{[] { return std::string(); }};
    EXPECT_FALSE(keyless.registerOrder(order("a")));
    EXPECT_EQ(keyless.jobSign(*job("a")), "");
    EXPECT_EQ(store.size(), 0u);
}

TEST_F(ProduceDataTest, FullStoreEvictsExpiredOrdersFirstThenTheOldest)
{
    // Orders a and b are registered at the start; after 11 minutes they are past the 10-minute
    // window, then c and d follow one second apart.
    for (const char* name : {"a", "b"}) store.registerOrder(order(name));
    now += 11min;
    for (const char* name : {"c", "d"}) {
        store.registerOrder(order(name));
        now += 1s;
    }
    // The store holds four orders here, and both expired ones are removed, so three remain after e
    // is added.
    ASSERT_TRUE(store.registerOrder(order("e")));  // room made by dropping both expired ones
    EXPECT_EQ(store.size(), 3u);
    EXPECT_FALSE(store.findOrder(order("a")["sign"].asString()));
    EXPECT_FALSE(store.findOrder(order("b")["sign"].asString()));
    store.registerOrder(order("f"));
    // f fills the store to four; with nothing expired, g pushes out c, the earliest registered of
    // those still present.
    ASSERT_TRUE(store.registerOrder(order("g")));  // none expired: the oldest ("c") goes
    EXPECT_EQ(store.size(), 4u);
    EXPECT_FALSE(store.findOrder(order("c")["sign"].asString()));
    EXPECT_TRUE(store.findOrder(order("d")["sign"].asString()));
}

TEST(ProduceDataUnescape, BackslashRunsCollapseOrVanishBeforeParentheses)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"plain", "plain"},     {"a\\(b\\)", "a(b)"}, {"a\\\\\\(b", "a(b"}, {"a\\\\b", "a\\b"},
                 {"a\\\\\\\\", "a\\"},   {"\\)", ")"},         {"a\\b", "a\\b"},   {"", ""},
                 {"(x)", "(x)"}};
    // A backslash run right before a parenthesis vanishes, as in a\\\(b becoming a(b; elsewhere a
    // run shrinks to a single backslash, so four become one and a lone one stays.
    for (const Case& c : cases) EXPECT_EQ(ProduceData::unescapeName(c.in), c.out) << c.in;
}

}  // namespace
