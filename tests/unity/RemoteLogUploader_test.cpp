/*
 * Checks that RemoteLogUploader drains the Logger's queue into signed JSON posts on its path, one
 * batch per cycle and in queue order. It also checks the byte limit that splits large queues, that
 * a refused batch is dropped, that records logged mid-post wait for the next cycle, and that
 * stop() returns without waiting out a period.
 */
#include "RemoteLogUploader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FakeHttpServer.h"
#include "TestHome.h"
#include "httpapi.h"

using fakes::FakeHttpServer;
using fakes::Reply;
using namespace std::chrono_literals;

namespace {

constexpr const char* kKey = "k35k35k35k35k35k35k35k35k35k35k35k3";
constexpr const char* kClient = "4C4C4544-0042-3510-8052-B3C04F4A3732";

// Each test gets its own home, a logger whose uploads are switched on, and a fake that accepts
// every post.
struct RemoteLogUploaderTest : ::testing::Test {
    TestHome home;
    Logger log;
    FakeHttpServer server;
    void SetUp() override
    {
        ASSERT_TRUE(log.init((home / "log").string()));
        log.setUploadEnabled(true);
        server.reply(RemoteLogUploader::kPath, Reply::ok());
    }
    std::vector<fakes::RecordedRequest> posts() const { return server.requests(RemoteLogUploader::kPath); }
};

// The signature input spelled out: keys in order, each directly followed by its value, then the key.
std::string expectedSign(const Json::Value& first, unsigned size)
{
    // The signed text joins clientId, the first record's createDate, the batch size and the first
    // record's syslogLevel, keyed with kKey. A batch of 3 whose first record is level 2 signs
    // "clientId" + kClient + "createDate" + its time + "size3syslogLevel2".
    return md5HexOf(std::string("clientId") + kClient + "createDate" + std::to_string(first["createDate"].asInt64()) +
                        "size" + std::to_string(size) + "syslogLevel" + std::to_string(first["syslogLevel"].asInt()),
                    kKey);
}

}  // namespace

TEST_F(RemoteLogUploaderTest, QueuedRecordsGoOutAsOneSignedBatchInQueueOrder)
{
    log.message("[WARNING]", "FILE=%s:%d -- first", "a.cpp", 1);
    log.message("[ERROR]", "second");
    log.message("[INFO]", "third");
    RemoteLogUploader up(server.baseUrl(), kClient, kKey, log);
    // runCycle returns how many records it took off the queue and sent.
    EXPECT_EQ(up.runCycle(), 3u);
    EXPECT_EQ(log.queueSize(), 0u);

    auto got = posts();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].rawQuery, "");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    Json::Value body = got[0].json();
    const Json::Value& list = body["windowsSysLogBos"];
    ASSERT_EQ(list.size(), 3u);
    const char* msgs[] = {"FILE=a.cpp:1 -- first", "second", "third"};
    // WARNING, ERROR and INFO map to levels 2, 3 and 1.
    const int levels[] = {2, 3, 1};
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i]["msg"], msgs[i]);
        EXPECT_EQ(list[i]["syslogLevel"], levels[i]);
        EXPECT_EQ(list[i]["clientId"], kClient);
        // createDate is in seconds and must lie within a minute of now.
        EXPECT_NEAR(list[i]["createDate"].asInt64(), std::time(nullptr), 60);
    }
    EXPECT_EQ(body["sign"], expectedSign(list[0], 3));
    // The body holds only the record list and the signature.
    EXPECT_EQ(body.size(), 2u);
}

TEST_F(RemoteLogUploaderTest, OneBatchCarriesAtMostItsByteLimitAndTheRestGoesNext)
{
    const std::string line(3000, 'l');
    // 200 records of about 3000 bytes each need at least three batches.
    const size_t queued = 200;  // about 600 KB, more than two batches
    for (size_t i = 0; i < queued; ++i) log.message("[INFO]", "%zu %s", i, line.c_str());
    RemoteLogUploader up(server.baseUrl(), kClient, kKey, log);
    size_t sent = 0;
    // Cycles run until one sends nothing, so every queued record is counted once.
    for (size_t n; (n = up.runCycle()) > 0;) sent += n;
    EXPECT_EQ(sent, queued);
    const auto got = posts();
    ASSERT_GE(got.size(), 3u);
    for (const auto& post : got) {
        size_t bytes = 0;
        for (const Json::Value& e : post.json()["windowsSysLogBos"]) bytes += e["msg"].asString().size();
        EXPECT_LE(bytes, RemoteLogUploader::kMaxBatchBytes);
    }
    // Each record starts with its index, so the last batch's first record must be number queued
    // minus that batch's size; a last batch of 20 starts with "180 ".
    EXPECT_EQ(got.back().json()["windowsSysLogBos"][0]["msg"].asString().substr(0, 4),
              std::to_string(queued - got.back().json()["windowsSysLogBos"].size()) + " ");
}

TEST_F(RemoteLogUploaderTest, NothingQueuedSendsNothingAndARefusedPostLosesItsBatch)
{
    RemoteLogUploader up(server.baseUrl(), kClient, kKey, log);
    EXPECT_EQ(up.runCycle(), 0u);
    EXPECT_TRUE(posts().empty());

    server.reply(RemoteLogUploader::kPath, Reply::refused(1, "bad sign"));
    log.message("[INFO]", "lost");
    // A refused batch still counts as sent and is not queued again, so the next cycle finds
    // nothing.
    EXPECT_EQ(up.runCycle(), 1u);
    EXPECT_EQ(log.queueSize(), 0u);
    EXPECT_EQ(up.runCycle(), 0u);
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(RemoteLogUploaderTest, RecordsQueuedDuringAPostGoInTheNextCycleAndStopEndsTheWait)
{
    // The first post is answered only once both records were queued during it.
    std::atomic<bool> queued{false};
    std::atomic<int> answered{0};
    server.handle(RemoteLogUploader::kPath, [&](const fakes::RecordedRequest&) {
        // Only the first post waits, for at most 6000 × 10 ms, until the test has queued both
        // records; later posts are answered at once.
        for (int i = 0; i < 6000 && answered == 0 && !queued; ++i) std::this_thread::sleep_for(10ms);
        ++answered;
        return Reply::ok();
    });
    log.message("[INFO]", "before");
    RemoteLogUploader up(server.baseUrl(), kClient, kKey, log);
    up.start(50ms);
    ASSERT_TRUE(server.waitForRequests(RemoteLogUploader::kPath, 1, 60s));
    log.message("[INFO]", "during 1");
    log.message("[INFO]", "during 2");
    queued = true;
    ASSERT_TRUE(server.waitForRequests(RemoteLogUploader::kPath, 2, 60s));
    auto got = posts();
    // The first post carried only the record queued before start.
    EXPECT_EQ(got[0].json()["windowsSysLogBos"].size(), 1u);
    Json::Value second = got[1].json();
    ASSERT_EQ(second["windowsSysLogBos"].size(), 2u);
    EXPECT_EQ(second["windowsSysLogBos"][0]["msg"], "during 1");
    // The second batch is signed with its own first record and its size of 2.
    EXPECT_EQ(second["sign"], expectedSign(second["windowsSysLogBos"][0], 2));

    // A long period: stop() must not wait for it.
    RemoteLogUploader slow(server.baseUrl(), kClient, kKey, log);
    // Started with the default period, which the check below puts at over 60 seconds.
    slow.start();
    auto begun = std::chrono::steady_clock::now();
    slow.stop();
    up.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s);  // wide, yet half the period
}
